// What a painter pane's picture costs on the camera's thread: a YV12 picture
// with noise (as a camera's view) converted to RGB and scaled to the pane,
// at the picture sizes of the panes of a 16 and a 64 pane wall in the main
// window at 1920 x 1040 (415 x 175 and 207 x 61: odd widths, which libswscale
// converts more slowly than even ones) and at even sizes near them.
#include <benchmark/benchmark.h>

#include <QImage>
#include <random>

#include "media/Yv12Picture.h"
#include "ui/video/PictureScaler.h"

namespace {

void BM_ScaleToPane(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const QSize pane(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  Yv12Picture picture;
  picture.resize(width, height);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < picture.size(); ++i) picture.data()[i] = static_cast<std::uint8_t>(random() % 200 + 28);

  PictureScaler scaler;
  QImage out;
  const char* error = nullptr;
  for (auto _ : state) {
    if (!scaler.convert(picture.view(), mc::Rect{0, 0, width, height}, pane, out, &error)) {
      state.SkipWithError(error);
      break;
    }
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_ScaleToPane)
    ->ArgNames({"w", "h", "paneW", "paneH"})
    ->Args({352, 288, 415, 175})   // CIF in a pane of 16
    ->Args({352, 288, 416, 175})
    ->Args({352, 288, 207, 61})    // CIF in a pane of 64
    ->Args({352, 288, 208, 61})
    ->Args({704, 576, 207, 61})    // D1 in a pane of 64
    ->Args({1280, 720, 415, 175})  // 720p in a pane of 16
    ->Args({352, 288, 352, 288})   // CIF at its own size
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
