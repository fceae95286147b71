/*
 * Draws synthetic I420 test frames. The constructor renders the still scene once into scene_:
 * colour bars above grey steps, framed by the PtzView pan, tilt and zoom, brightened by iris and
 * box-blurred by focus. Below it sits a strip carrying the picture number in block digits.
 * render() copies scene_, optionally overlays a moving texture and then draws a block sliding
 * along the strip. Both movements follow swing(), so the last frame of a loop matches the first.
 * drawTimeCode separately writes a binary time code across the top rows.
 */
#include "sim/TestPicture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sim {

const Yuv kBarColours[8] = {
    {235, 128, 128},  // white
    {210, 16, 146},   // yellow
    {170, 166, 16},   // cyan
    {145, 54, 34},    // green
    {106, 202, 222},  // magenta
    {81, 90, 240},    // red
    {41, 240, 110},   // blue
    {16, 128, 128},   // black
};

namespace {

// 3x5 block digits, one row per byte, bit 2 the leftmost cell.
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Wraps into [0, 1) for negative values too, for example -0.25 gives 0.75, so panning tiles the
// scene.
double frac(double x) { return x - std::floor(x); }

// Where the to-and-fro motion of the loop stands at frame `index`: 0 at the
// start and end, 1 half way.
double swing(int index, int loopFrames) {
  // With loopFrames 100, index 25 gives 0.5, index 50 gives 1, index 75 gives 0.5 and index 100
  // gives 0 again; a loopFrames of 0 or less gives 0.
  const double t = loopFrames > 0 ? static_cast<double>(index % loopFrames) / loopFrames : 0;
  return t < 0.5 ? 2 * t : 2 - 2 * t;
}

// The top three quarters of the scene hold eight bars; the rest holds grey steps from
// greyStepLuma. Each iris step adds 16 to luma, clamped to 16..235, and leaves chroma unchanged;
// iris -2 on white gives 203.
Yuv sceneColour(double sx, double sy, int iris) {
  const int column = std::min(7, static_cast<int>(sx * 8));
  Yuv c = sy < 0.75 ? kBarColours[column]
                    : Yuv{static_cast<std::uint8_t>(greyStepLuma(column)), 128, 128};
  c.y = static_cast<std::uint8_t>(std::clamp(c.y + 16 * iris, 16, 235));
  return c;
}

// The origin is rounded down to even and clamped at 0 so the rectangle lines up with 2x2 chroma
// blocks. For example, x0 5 and w 4 become luma columns 4..7 and chroma columns 2..3.
void fillRect(I420Picture& p, int x0, int y0, int w, int h, Yuv c) {
  x0 = std::max(0, x0 & ~1);
  y0 = std::max(0, y0 & ~1);
  const int x1 = std::min(p.width, x0 + w), y1 = std::min(p.height, y0 + h);
  for (int y = y0; y < y1; ++y) std::fill(p.y() + y * p.width + x0, p.y() + y * p.width + x1, c.y);
  const int cw = p.width / 2;
  for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
    std::fill(p.u() + y * cw + x0 / 2, p.u() + y * cw + (x1 + 1) / 2, c.u);
    std::fill(p.v() + y * cw + x0 / 2, p.v() + y * cw + (x1 + 1) / 2, c.v);
  }
}

// Box blur of radius r over the first `rows` rows of one plane.
void blurPlane(std::uint8_t* plane, int width, int rows, int r) {
  // Separable blur, rows first, then columns. Near edges only in-range neighbours are averaged, so
  // x 0 with r 2 averages three values. The buffer is sized for the longer of a row and a column
  // because both passes reuse it.
  if (r <= 0) return;
  std::vector<int> line(std::max(width, rows));
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = plane + y * width;
    for (int x = 0; x < width; ++x) line[x] = row[x];
    for (int x = 0; x < width; ++x) {
      int sum = 0, n = 0;
      for (int k = std::max(0, x - r); k <= std::min(width - 1, x + r); ++k, ++n) sum += line[k];
      row[x] = static_cast<std::uint8_t>(sum / n);
    }
  }
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < rows; ++y) line[y] = plane[y * width + x];
    for (int y = 0; y < rows; ++y) {
      int sum = 0, n = 0;
      for (int k = std::max(0, y - r); k <= std::min(rows - 1, y + r); ++k, ++n) sum += line[k];
      plane[y * width + x] = static_cast<std::uint8_t>(sum / n);
    }
  }
}

}  // namespace

// Zoom scales by 1.25 per step, so zoom 2 shows 64% of the scene around the view centre. Sixteen
// pan or tilt units move one whole scene. Chroma samples the top-left luma position of each 2x2
// block, and blurring covers only the scene rows, so the strip drawn afterwards stays sharp.
TestPicture::TestPicture(int width, int height, int number, const PtzView& ptz, bool playback, bool detailed)
    : width_(width), height_(height), number_(number), detailed_(detailed) {
  scene_.width = width;
  scene_.height = height;
  scene_.data.resize(static_cast<std::size_t>(width) * height * 3 / 2);
  const int sceneRows = height - stripHeight(height);
  const double zoom = std::pow(1.25, ptz.zoom);
  auto sceneAt = [&](int x, int y) {
    const double u = (x + 0.5) / width, v = (y + 0.5) / sceneRows;
    const double sx = frac(ptz.pan / 16.0 + 0.5 + (u - 0.5) / zoom);
    const double sy = frac(ptz.tilt / 16.0 + 0.5 + (v - 0.5) / zoom);
    return sceneColour(sx, sy, ptz.iris);
  };
  for (int y = 0; y < sceneRows; ++y)
    for (int x = 0; x < width; ++x) scene_.y()[y * width + x] = sceneAt(x, y).y;
  const int cw = width / 2;
  for (int y = 0; y < sceneRows / 2; ++y)
    for (int x = 0; x < cw; ++x) {
      const Yuv c = sceneAt(2 * x, 2 * y);
      scene_.u()[y * cw + x] = c.u;
      scene_.v()[y * cw + x] = c.v;
    }
  const int radius = 2 * std::abs(ptz.focus);
  blurPlane(scene_.y(), width, sceneRows, radius);
  blurPlane(scene_.u(), cw, sceneRows / 2, radius / 2);
  blurPlane(scene_.v(), cw, sceneRows / 2, radius / 2);

  // The strip and the number; only the moving block changes between frames.
  const int strip = stripHeight(height);
  fillRect(scene_, 0, sceneRows, width, strip, playback ? kStripPlayback : kStripLive);
  // A strip of 64 rows gives 8-pixel cells, digits 40 rows tall starting 12 rows into the strip,
  // and a 4-cell advance that leaves a one-cell gap.
  const int cell = std::max(2, strip / 8);
  const int top = sceneRows + (strip - 5 * cell) / 2;
  const std::string digits = std::to_string(number);
  int x = cell;
  for (char ch : digits) {
    const auto& glyph = kDigits[ch - '0'];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (glyph[row] & (4 >> col)) fillRect(scene_, x + col * cell, top + row * cell, cell, cell, kDigitColour);
    x += 4 * cell;
  }
}

// Luma and chroma of the top kTimeCodeRows rows are set to black, then each set bit is drawn
// white, most significant bit at the left; columns beyond kTimeCodeBits cells stay black.
void drawTimeCode(I420Picture& picture, std::uint32_t centisecondOfDay) {
  const int cell = picture.width / kTimeCodeBits;
  fillRect(picture, 0, 0, picture.width, kTimeCodeRows, kBarColours[7]);
  for (int bit = 0; bit < kTimeCodeBits; ++bit)
    if ((centisecondOfDay >> (kTimeCodeBits - 1 - bit)) & 1u)
      fillRect(picture, bit * cell, 0, cell, kTimeCodeRows, kBarColours[0]);
}

// Each call starts from a fresh copy of scene_, so render() is const and one TestPicture serves
// every frame of a loop.
void TestPicture::render(int index, int loopFrames, I420Picture& out) const {
  out = scene_;
  if (detailed_) drawDetail(index, loopFrames, out);
  drawStrip(index, loopFrames, out);
}

void TestPicture::drawDetail(int index, int loopFrames, I420Picture& out) const {
  // A coordinate hash giving 0..63; the same coordinates always give the same value, so the
  // texture moves rigidly with shift.
  auto noise = [](std::uint32_t x, std::uint32_t y) {
    std::uint32_t v = x * 374761393u + y * 668265263u;
    v = (v ^ (v >> 13)) * 1274126177u;
    return static_cast<int>((v ^ (v >> 16)) & 63u);
  };
  // The texture pans by up to a quarter of the width and back, so the loop
  // still ends where it started.
  const int shift = static_cast<int>(std::lround(swing(index, loopFrames) * (width_ / 4)));
  const int sceneRows = height_ - stripHeight(height_);
  for (int y = 0; y < sceneRows; ++y) {
    std::uint8_t* row = out.y() + y * width_;
    for (int x = 0; x < width_; ++x) {
      const auto u = static_cast<std::uint32_t>(x + shift);
      // Alternating 24-pixel squares add -20 or +20 to luma and noise adds -32..31; luma is
      // clamped to 16..235 and chroma to 16..240.
      const int checker = ((u / 24 + static_cast<std::uint32_t>(y) / 24) % 2) * 40 - 20;
      row[x] = static_cast<std::uint8_t>(std::clamp(row[x] + checker + noise(u, y) - 32, 16, 235));
    }
  }
  const int cw = width_ / 2;
  for (int y = 0; y < sceneRows / 2; ++y)
    for (int x = 0; x < cw; ++x) {
      // Chroma is half width, so it moves by half the luma shift; swapping the hash arguments
      // gives Cr a pattern different from Cb.
      const auto u = static_cast<std::uint32_t>(x + shift / 2);
      std::uint8_t& cb = out.u()[y * cw + x];
      std::uint8_t& cr = out.v()[y * cw + x];
      cb = static_cast<std::uint8_t>(std::clamp(cb + noise(u, y) / 8 - 4, 16, 240));
      cr = static_cast<std::uint8_t>(std::clamp(cr + noise(y, u) / 8 - 4, 16, 240));
    }
}

// At width 640, a 64-row strip and number 7: cell 8, side 48, x0 48 and travel 544. Half way
// through the loop the block sits at 592, ending flush at 640, and it is centred vertically in the
// strip.
void TestPicture::drawStrip(int index, int loopFrames, I420Picture& out) const {
  const int strip = stripHeight(height_);
  const int sceneRows = height_ - strip;
  const int cell = std::max(2, strip / 8);
  const int side = ((strip * 3) / 4) & ~1;
  const int digitsEnd = cell + 4 * cell * static_cast<int>(std::to_string(number_).size());
  const int x0 = (digitsEnd + cell) & ~1;
  const int travel = std::max(0, width_ - side - x0);
  const double along = swing(index, loopFrames);
  const int x = x0 + static_cast<int>(std::lround(along * travel));
  fillRect(out, x, sceneRows + (strip - side) / 2, side, side, kBlockColour);
}

}  // namespace sim
