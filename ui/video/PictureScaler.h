#pragma once
#include <QImage>
#include <QSize>
#include <memory>

#include "common/Rect.h"
#include "media/Yv12Picture.h"

struct SwsContext;

// Converts the source rectangle of YV12 pictures (BT.601, limited range) to
// RGB32 at a given size with libswscale, keeping its scaler between pictures
// of the same sizes. One thread at a time.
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

 private:
  struct Deleter {
    void operator()(SwsContext* context) const;
  };
  std::unique_ptr<SwsContext, Deleter> scaler_;
};
