#include "ui/video/PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

void PictureScaler::Deleter::operator()(SwsContext* context) const { sws_freeContext(context); }

PictureScaler::PictureScaler() = default;
PictureScaler::~PictureScaler() = default;

bool PictureScaler::convert(const Yv12View& picture, const mc::Rect& source, const QSize& size, QImage& out,
                            const char** error) {
  // Chroma is shared by 2 x 2 pixels: the crop starts on even coordinates.
  const int left = source.left & ~1, top = source.top & ~1;
  const int width = source.right - left, height = source.bottom - top;
  const int chromaStride = picture.width / 2;
  const std::size_t chromaOffset = static_cast<std::size_t>(top / 2) * chromaStride + left / 2;
  const std::uint8_t* const planes[4] = {
      picture.luma() + static_cast<std::size_t>(top) * picture.width + left,
      picture.cb() + chromaOffset,
      picture.cr() + chromaOffset,
      nullptr,
  };
  const int strides[4] = {picture.width, chromaStride, chromaStride, 0};

  // Bilinear, chroma interpolated the fast way, which a pane of a few hundred
  // pixels does not show. A scaled picture goes without exact rounding (within
  // three levels of it), so libswscale keeps its vector code: a third less time
  // per picture. At the picture's own size it keeps exact rounding: the fast
  // unscaled converter gives each 2 x 2 pixels their chroma sample as it is,
  // which shows on coloured edges when a picture is seen at full size.
  const bool scaled = width != size.width() || height != size.height();
  SwsContext* kept = scaler_.release();
  scaler_.reset(sws_getCachedContext(kept, width, height, AV_PIX_FMT_YUV420P, size.width(), size.height(),
                                     AV_PIX_FMT_RGB32, scaled ? SWS_BILINEAR : SWS_BILINEAR | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr));
  if (!scaler_) {
    *error = "libswscale cannot scale the picture to the pane";
    return false;
  }
  if (scaler_.get() != kept) {
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler_.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
  }

  if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
  std::uint8_t* const rgb[4] = {out.bits(), nullptr, nullptr, nullptr};
  const int rgbStrides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
  if (sws_scale(scaler_.get(), planes, strides, 0, height, rgb, rgbStrides) <= 0) {
    *error = "libswscale did not convert the picture";
    return false;
  }
  return true;
}
