#pragma once
#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>

#include "common/Rect.h"
#include "media/Yv12Picture.h"

struct SwsContext;

// Converts the source rectangle of YV12 pictures (BT.601, limited range) to
// RGB32 at a given size with libswscale, keeping its scaler between pictures
// of the same sizes. One thread at a time.
//
// libswscale's vector output to RGB needs an even width: at an odd one it
// switches to its per-pixel C path (three to four times slower), and its
// cached context no longer matches the flags asked for, so it would be made
// again for every picture. An odd width is therefore converted one pixel
// wider into rows with room for it, and the image shows the requested width:
// its last source column is a fraction of a pixel narrower than scaled exactly.
class PictureScaler {
 public:
  PictureScaler();
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Makes `out` the `source` part of `picture` scaled to `size`, reusing its
  // memory when it has that size already. False when libswscale cannot, with
  // the reason in `error` (a constant text).
  bool convert(const Yv12View& picture, const mc::Rect& source, const QSize& size, QImage& out, const char** error);

  // libswscale contexts made so far: one per change of sizes.
  std::uint64_t contextsMade() const { return contextsMade_; }

 private:
  struct Deleter {
    void operator()(SwsContext* context) const;
  };
  // What the kept context was made for.
  struct Shape {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0, flags = 0;
    bool operator==(const Shape&) const = default;
  };
  std::unique_ptr<SwsContext, Deleter> scaler_;
  Shape shape_;
  std::uint64_t contextsMade_ = 0;
};
