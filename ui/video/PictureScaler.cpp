#include "ui/video/PictureScaler.h"

#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

void PictureScaler::Deleter::operator()(SwsContext* context) const { sws_freeContext(context); }

namespace {

// An RGB32 image of `size` whose rows hold `rowPixels` pixels (at least its
// width), aligned for libswscale's vector code.
QImage rgbImage(const QSize& size, int rowPixels) {
  if (rowPixels == size.width()) return QImage(size, QImage::Format_RGB32);
  const std::size_t rowBytes = (static_cast<std::size_t>(rowPixels) * 4 + 63) & ~std::size_t{63};
  void* memory = std::aligned_alloc(64, rowBytes * static_cast<std::size_t>(size.height()));
  if (!memory) return QImage();
  QImage image(static_cast<uchar*>(memory), size.width(), size.height(), static_cast<qsizetype>(rowBytes),
               QImage::Format_RGB32, [](void* block) { std::free(block); }, memory);
  if (image.isNull()) std::free(memory);  // the cleanup runs only for an image that was made
  return image;
}

}  // namespace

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
  const int rowPixels = (size.width() + 1) & ~1;
  const bool scaled = width != rowPixels || height != size.height();
  const Shape shape{width, height, rowPixels, size.height(),
                    scaled ? SWS_BILINEAR : SWS_BILINEAR | SWS_ACCURATE_RND};
  if (!scaler_ || shape != shape_) {
    scaler_.reset(sws_getContext(width, height, AV_PIX_FMT_YUV420P, rowPixels, size.height(), AV_PIX_FMT_RGB32,
                                 shape.flags, nullptr, nullptr, nullptr));
    if (!scaler_) {
      *error = "libswscale cannot scale the picture to the pane";
      return false;
    }
    ++contextsMade_;
    shape_ = shape;
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler_.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
  }

  // The image is reused when it has the size and its rows the room; bits()
  // first, because an image still shared (with the pane drawing it) is
  // copied there, and a copy has rows of the requested width only.
  std::uint8_t* bits = out.size() == size && out.format() == QImage::Format_RGB32 ? out.bits() : nullptr;
  if (!bits || out.bytesPerLine() < static_cast<qsizetype>(rowPixels) * 4) {
    out = rgbImage(size, rowPixels);
    bits = out.bits();
    if (!bits) {
      *error = "no memory for the pane's picture";
      return false;
    }
  }
  std::uint8_t* const rgb[4] = {bits, nullptr, nullptr, nullptr};
  const int rgbStrides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
  if (sws_scale(scaler_.get(), planes, strides, 0, height, rgb, rgbStrides) <= 0) {
    *error = "libswscale did not convert the picture";
    return false;
  }
  return true;
}
