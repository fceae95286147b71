/*
 * Builds the simulator's test picture by running it through the simulator's encoder and the
 * client's own decoder, and works out the colours a pane should show for it, so tests can compare
 * a grabbed pane pixel by pixel. expectedPicturePixel gets a picture point's colour from the scene
 * model, converts it with bt601ToRgb, and marks it stable only when the colour is the same all
 * around it. checkPanePicture maps a grid of pane pixels back through dest and source into picture
 * coordinates and checks each stable point. countPixelsOff checks flat areas such as trims or an
 * erased pane, and stripShowsNumber reads the digit strip under the picture.
 */
#include "tests/ui/PanePictureSupport.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "media/CDecodeDo.h"
#include "sim/VideoEncoder.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/sim/PictureModel.h"

namespace mc::test {

Yv12Picture decodedSimPicture(int width, int height, int number) {
  const sim::TestPicture scene(width, height, number, sim::PtzView{}, false);
  sim::VideoEncoder encoder(width, height, 25, 3000, 25);
  CDecodeDo decoder(SxtParam::create("picture"), {});
  // The decoder is reset before the first access unit, and stopped once all eight have been fed.
  decoder.Reset();
  sim::I420Picture i420;
  Yv12Picture out;
  // A few pictures of the still scene: the later ones refine the first.
  for (std::uint32_t i = 1; i <= 8; ++i) {
    scene.render(0, 50, i420);
    const sim::EncodedPicture coded = encoder.encode(i420);
    const VideoFramePtr frame = makeVideoFrame(AccessUnit{coded.data, coded.key}, width, height, i);
    VideoDoContext context;
    context.frame = frame.get();
    // Process can return false while it holds no picture yet; that pass is skipped and nothing is
    // copied.
    if (!decoder.Process(&context)) continue;
    out.resize(width, height);
    // out.size() bytes are copied from the decoder's picture, so this relies on the decoder's
    // buffer holding at least that many bytes for width x height.
    std::copy(context.picture, context.picture + out.size(), out.data());
  }
  decoder.Stop();
  // out stays empty only when no pass decoded anything, so an empty result is turned into an
  // exception rather than returned.
  if (out.size() == 0) throw std::runtime_error("the test picture did not decode");
  return out;
}

QColor bt601ToRgb(const sim::Yuv& yuv) {
  // Limited range is stretched to full range: luma 16..235 becomes 0..255 and chroma is centred on
  // 128. For example, Y 235 with U = V = 128 gives y = 255 and u = v = 0, which is white
  // (255,255,255).
  const double y = 255.0 / 219.0 * (yuv.y - 16);
  const double u = 255.0 / 224.0 * (yuv.u - 128);
  const double v = 255.0 / 224.0 * (yuv.v - 128);
  // Each channel is rounded to the nearest integer and then clamped, so values that fall just
  // outside the range, such as -0.98, become 0.
  auto channel = [](double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); };
  // Kr 0.299, Kb 0.114.
  return QColor(channel(y + 1.402 * v), channel(y - 0.344136 * u - 0.714136 * v), channel(y + 1.772 * u));
}

ExpectedPixel expectedPicturePixel(double x, double y, int width, int height, double margin) {
  // The strip rows at the bottom carry the camera number rather than the scene, so they count as
  // outside the picture here.
  const int sceneRows = height - sim::stripHeight(height);
  auto colourAt = [&](double px, double py, sim::Yuv& out) {
    const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
    // Points left of, above, right of, or below the scene rows have no expected colour; in that
    // case the caller gets a default ExpectedPixel, which is not stable.
    if (ix < 0 || iy < 0 || ix >= width || iy >= sceneRows) return false;
    out = simtest::expectedSceneColour(ix, iy, width, height, sim::PtzView{});
    return true;
  };
  sim::Yuv centre{};
  if (!colourAt(x, y, centre)) return {};
  ExpectedPixel expected{bt601ToRgb(centre), true};
  // Nine points are sampled at -margin, 0 and +margin in each direction. If any of them lies
  // outside the scene or differs in Y, U or V from the centre, the pixel is marked unstable and
  // skipped.
  for (const double dx : {-margin, 0.0, margin})
    for (const double dy : {-margin, 0.0, margin}) {
      sim::Yuv around{};
      if (!colourAt(x + dx, y + dy, around) || around.y != centre.y || around.u != centre.u || around.v != centre.v)
        expected.stable = false;
    }
  return expected;
}

PictureCheck checkPanePicture(const QImage& pane, const QRect& dest, const mc::Rect& source, int width, int height,
                              int tolerance, int step) {
  PictureCheck check;
  // The scale is in picture pixels per pane pixel. Showing the whole 352-wide picture in a
  // 528-wide pane gives 352/528 ≈ 0.667, so the margin stays at its floor of 3.
  const double scaleX = static_cast<double>(source.width()) / dest.width();
  const double scaleY = static_cast<double>(source.height()) / dest.height();
  // Far enough from pattern edges that neither the codec nor the scaling
  // filters mix colours there.
  const double margin = std::max({3.0, 2.5 * scaleX, 2.5 * scaleY});
  for (int py = dest.top(); py <= dest.bottom(); py += step)
    for (int px = dest.left(); px <= dest.right(); px += step) {
      // Each pane pixel's centre (+0.5) is mapped into the picture. With the numbers above, pane x
      // 0 lands on picture x ≈ 0.33.
      const double x = source.left + (px - dest.left() + 0.5) * scaleX;
      const double y = source.top + (py - dest.top() + 0.5) * scaleY;
      const ExpectedPixel want = expectedPicturePixel(x, y, width, height, margin);
      if (!want.stable) continue;
      ++check.sampled;
      const QColor got = pane.pixelColor(px, py);
      if (std::abs(got.red() - want.rgb.red()) <= tolerance && std::abs(got.green() - want.rgb.green()) <= tolerance &&
          std::abs(got.blue() - want.rgb.blue()) <= tolerance)
        continue;
      // All mismatches are counted, but only the first six are written into the report, so the
      // message stays short.
      if (++check.mismatches <= 6)
        check.report += QString("(%1,%2) shows %3 instead of %4; ")
                            .arg(px)
                            .arg(py)
                            .arg(got.name(), want.rgb.name());
    }
  return check;
}

int countPixelsOff(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
  int off = 0;
  // The area is clipped to the image first, so bands that reach past the grab only read pixels
  // that exist.
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A pixel counts as off when any single channel differs by more than the tolerance.
      if (std::abs(c.red() - colour.red()) > tolerance || std::abs(c.green() - colour.green()) > tolerance ||
          std::abs(c.blue() - colour.blue()) > tolerance)
        ++off;
    }
  return off;
}

// Each cell of each digit is yellow where the font fills it and dark
// elsewhere, and no digit follows.
bool stripShowsNumber(const QImage& pane, const QRect& dest, int width, int height, int number, QString* why) {
  const std::string digits = std::to_string(number);
  const int strip = sim::stripHeight(height);
  // Each glyph is 3 x 5 cells, and a cell is at least 2 picture pixels. For a strip of 32 rows,
  // cell = 4 and the glyph is 20 rows tall.
  const int cell = std::max(2, strip / 8);
  // The glyph is centred vertically in the strip. With 288 rows and a strip of 32, top = (256 + 6)
  // & ~1 = 262.
  const int top = (height - strip + (strip - 5 * cell) / 2) & ~1;  // on an even row, like the chroma
  const double sx = static_cast<double>(dest.width()) / width, sy = static_cast<double>(dest.height()) / height;
  // One place more than the number has: no digit there (the moving white
  // square may be), so 1 is not taken for 10.
  for (std::size_t d = 0; d <= digits.size(); ++d) {
    const int digit = d < digits.size() ? digits[d] - '0' : -1;
    // Digit d starts 4 cells further right than the one before: 3 cells of glyph plus 1 cell of
    // gap, after a leading cell of margin.
    const int left = cell + static_cast<int>(d) * 4 * cell;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        // The sample is taken at the centre of a cell in picture coordinates and then scaled into
        // dest. Truncating to int picks the pane pixel that contains that point.
        const double cx = left + col * cell + cell / 2.0, cy = top + row * cell + cell / 2.0;
        const QColor c =
            pane.pixelColor(dest.left() + static_cast<int>(cx * sx), dest.top() + static_cast<int>(cy * sy));
        // The digits' yellow is bright (luma 210), the strip dark (40).
        const int luma = (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
        const bool yellow = luma > 150 && c.blue() < 90;
        // The position after the number only fails on yellow; dark or any other colour there is
        // accepted.
        if (digit < 0) {
          if (yellow) {
            *why = QString("a digit after the number at cell %1,%2").arg(col).arg(row);
            return false;
          }
          continue;
        }
        const bool filled = simtest::fontCellFilled(digit, row, col);
        // A filled cell must read as yellow, and an empty cell must stay dark (luma at most 90). A
        // mid-bright empty cell therefore fails even when it is not yellow.
        if (filled ? !yellow : luma > 90) {
          *why = QString("digit %1, cell %2,%3 is %4").arg(digit).arg(col).arg(row).arg(c.name());
          return false;
        }
      }
  }
  return true;
}

}  // namespace mc::test
