// The conversion of a camera's YV12 picture to the RGB picture of a painter
// pane, checked by pixel value against the simulator's documented test
// picture at the sizes panes of a wall have, odd widths included.
#include <gtest/gtest.h>

#include <QImage>

#include "tests/ui/PanePictureSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/video/PictureScaler.h"

namespace {

using mc::test::checkPanePicture;
using mc::test::decodedSimPicture;
using mc::test::expectedPicturePixel;

constexpr int kWidth = 352, kHeight = 288;

// Points of the last column of `image` (the whole test picture scaled into
// it) whose colour differs from the picture's by more than 3 levels; the
// points checked are counted in `sampled`.
int lastColumnMismatches(const QImage& image, int* sampled) {
  const int x = image.width() - 1;
  const double scaleX = static_cast<double>(kWidth) / image.width(), scaleY = static_cast<double>(kHeight) / image.height();
  int mismatches = 0;
  const double margin = std::max(3.0, 2.5 * scaleY);
  for (int y = 0; y < image.height(); y += 2) {
    // Stable from `margin` left of the column's centre out to the centre
    // (the picture ends just beyond it).
    const auto want =
        expectedPicturePixel((x + 0.5) * scaleX - margin, (y + 0.5) * scaleY, kWidth, kHeight, margin);
    if (!want.stable) continue;
    ++*sampled;
    const QColor got = image.pixelColor(x, y);
    if (std::abs(got.red() - want.rgb.red()) > 3 || std::abs(got.green() - want.rgb.green()) > 3 ||
        std::abs(got.blue() - want.rgb.blue()) > 3)
      ++mismatches;
  }
  return mismatches;
}

// Odd widths go through a wider conversion cropped to the size asked for;
// every size shows the whole picture, out to its last column.
TEST(PictureScaler, ShowsTheWholePictureAtEverySizeOddWidthsIncluded) {
  const Yv12Picture picture = decodedSimPicture(kWidth, kHeight, 7);
  const QSize sizes[] = {{415, 175}, {416, 175}, {207, 61}, {528, 432}, {529, 433}, {kWidth, kHeight}, {351, 288}};
  for (const QSize& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    PictureScaler scaler;
    QImage out;
    const char* error = nullptr;
    ASSERT_TRUE(scaler.convert(picture.view(), {0, 0, kWidth, kHeight}, size, out, &error)) << error;
    ASSERT_EQ(out.size(), size);
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    const auto check = checkPanePicture(out, out.rect(), {0, 0, kWidth, kHeight}, kWidth, kHeight, 3, 3);
    EXPECT_GT(check.sampled, 200);
    EXPECT_EQ(check.mismatches, 0) << check.report.toStdString();
    int sampled = 0;
    EXPECT_EQ(lastColumnMismatches(out, &sampled), 0);
    EXPECT_GT(sampled, 5);
  }
}

// A pane converting picture after picture keeps one libswscale context per
// size (libswscale's own cache made a new one for every picture at an odd
// width) and one image: a new one only when the last is still shared, as
// with a pane still drawing it, and then the shared one is left as it was.
TEST(PictureScaler, KeepsItsContextAndImageAndNeverWritesIntoASharedImage) {
  const Yv12Picture picture = decodedSimPicture(kWidth, kHeight, 7);
  Yv12Picture dark(kWidth, kHeight);
  std::fill(dark.data(), dark.data() + dark.size(), std::uint8_t{16});
  std::fill(dark.data() + dark.view().layout().crOffset(), dark.data() + dark.size(), std::uint8_t{128});
  for (const QSize size : {QSize(415, 175), QSize(416, 175)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    PictureScaler scaler;
    QImage out;
    const char* error = nullptr;
    ASSERT_TRUE(scaler.convert(picture.view(), {0, 0, kWidth, kHeight}, size, out, &error)) << error;
    const uchar* const memory = out.constBits();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(scaler.convert(picture.view(), {0, 0, kWidth, kHeight}, size, out, &error));
    EXPECT_EQ(scaler.contextsMade(), 1u);
    EXPECT_EQ(out.constBits(), memory) << "the image is reused";

    const QImage drawn = out;  // the pane still holds the last picture
    ASSERT_TRUE(scaler.convert(dark.view(), {0, 0, kWidth, kHeight}, size, out, &error)) << error;
    EXPECT_NE(out.constBits(), drawn.constBits());
    EXPECT_EQ(checkPanePicture(drawn, drawn.rect(), {0, 0, kWidth, kHeight}, kWidth, kHeight).mismatches, 0)
        << "the shared picture is left as it was";
    EXPECT_TRUE(mc::test::near(out.pixelColor(size.width() - 1, size.height() - 1), QColor(0, 0, 0), 1));
    EXPECT_EQ(out.size(), size);
    // libswscale writes rows of an even width, and out of the sanitizers' sight.
    EXPECT_GE(out.bytesPerLine(), (size.width() + 1) / 2 * 2 * 4);

    // A new source rectangle is a new shape; going back to the first, too.
    ASSERT_TRUE(scaler.convert(picture.view(), {0, 0, kWidth / 2, kHeight / 2}, size, out, &error));
    ASSERT_TRUE(scaler.convert(picture.view(), {0, 0, kWidth, kHeight}, size, out, &error));
    EXPECT_EQ(scaler.contextsMade(), 3u);
  }
}

}  // namespace
