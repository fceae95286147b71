// The whole client past its limit, on a private Xvfb: the main window's live
// wall of 64 panes filled with D1 cameras (704 x 576, 25 fps, the simulator's
// detailed picture at 2 Mbit/s): 1 600 D1 pictures a second, more than two
// cores decode in software. The decode governor must then let the smallest
// panes fall back to key frames (one a second) instead of building latency,
// growing memory or dropping pictures at random.
//
//   bench_client_overload [seconds, default 60] [cameras, default 64] [aligned]
//
// The cameras' key frames are spread over the second, as independent cameras'
// are; "aligned" makes all of them come at the same moment (the worst case:
// every pane decodes its key frame at once).
//
// After every pane plays and 10 s more to settle, it measures for `seconds`
// and prints each pane's pictures shown per second, its worst time from a
// frame's arrival to its display, and how long it decoded key frames only;
// then the client's memory at the start and the end of the measuring time
// and the panes degraded at the end.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/camera/BenchSupport.h"
#include "bench/ui/ClientSession.h"
#include "camera/CCameraLogic.h"
#include "coordinator/CMainLogic.h"
#include "media/DecodeGovernor.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/MyVideoPanel.h"

namespace {

using mc::bench::click;
using mc::bench::runFor;

constexpr int kFps = 25;
constexpr int kWidth = 704, kHeight = 576;
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kSettleMs = 10000;

struct PaneFigures {
  std::string camera;
  std::uint64_t shownAtStart = 0, shown = 0;
  std::uint32_t worstLatencyMs = 0;
  int degradedSamples = 0;
  bool degradedAtEnd = false;
};

std::shared_ptr<CCameraLogic> viewOf(CMainLogic& logic, MyVideoPanel* pane) {
  if (!pane) return nullptr;
  const SxtParamPtr camera = pane->camera();
  return camera ? logic.getLive(camera) : nullptr;
}

int playing(CVideoPanelHandle& wall, int panes) {
  int count = 0;
  for (int i = 0; i < panes; ++i)
    if (MyVideoPanel* pane = wall.pane(i); pane && pane->showsVideo()) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const int panes = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 64) : 64;
  const bool aligned = argc > 3 && std::string(argv[3]) == "aligned";
  const int wallSize = panes <= 1 ? 1 : panes <= 4 ? 4 : panes <= 9 ? 9 : panes <= 16 ? 16 : 64;

  FILE* out = mc::bench::takeStandardOutput();
  if (!out) return 1;
  std::fprintf(out,
               "%d D1 cameras %dx%d at %d fps (detailed picture, %d kbit/s, key frames %s), wall of %d, %d s after %d s "
               "to settle\n",
               panes, kWidth, kHeight, kFps, mc::bench::cameraBitrateKbps(kWidth, kHeight),
               aligned ? "all at the same moment" : "spread over the second", wallSize, seconds, kSettleMs / 1000);
  std::fflush(out);

  mc::bench::ClientSession session(kScreenWidth, kScreenHeight);
  if (!session.startSim(mc::bench::benchWorld(panes, kWidth, kHeight, kFps, true, aligned))) return 1;
  if (!session.openClient(argc, argv)) return 1;
  CMainLogic& logic = session.logic();
  CMainWnd& window = session.window();
  CVideoPanelHandle& wall = *window.liveWall();
  if (!click(window, std::to_string(wallSize).c_str()) || !click(window, "openallBtn")) return 1;

  const double startedAt = mc::bench::wallSeconds();
  for (int waited = 0; waited < 60000 && playing(wall, panes) < panes; waited += 100) runFor(100);
  const double allPlayingAfter = mc::bench::wallSeconds() - startedAt;
  runFor(kSettleMs);

  std::vector<PaneFigures> figures(static_cast<std::size_t>(panes));
  for (int i = 0; i < panes; ++i) {
    MyVideoPanel* pane = wall.pane(i);
    if (pane && pane->camera()) figures[i].camera = pane->camera()->id;
    if (pane) figures[i].shownAtStart = pane->videoStats().taken;
    if (auto view = viewOf(logic, pane)) view->TakeWorstLatencyMs();
  }
  const long rssAtStart = mc::bench::residentMiB();
  const double measureStart = mc::bench::wallSeconds();
  const double cpuStart = mc::bench::processCpuSeconds();
  int samples = 0;
  std::size_t mostDegraded = 0;
  while (mc::bench::wallSeconds() - measureStart < seconds) {
    runFor(1000);
    ++samples;
    for (int i = 0; i < panes; ++i) {
      auto view = viewOf(logic, wall.pane(i));
      if (!view) continue;
      figures[i].worstLatencyMs = std::max(figures[i].worstLatencyMs, view->TakeWorstLatencyMs());
      figures[i].degradedSamples += view->GetPipelineStats().keyFramesOnly ? 1 : 0;
    }
    mostDegraded = std::max(mostDegraded, logic.decodeGovernor()->degradedCount());
  }
  const double measured = mc::bench::wallSeconds() - measureStart;
  const double cpu = mc::bench::processCpuSeconds() - cpuStart;
  const long rssAtEnd = mc::bench::residentMiB();

  std::fprintf(out, "%-5s %-12s %9s %12s %10s %s\n", "pane", "camera", "shown/s", "worst ms", "key-only", "at end");
  double slowest = 1e9;
  std::uint32_t worstLatency = 0;
  std::string degradedAtEnd;
  std::uint64_t trimmed = 0;
  for (int i = 0; i < panes; ++i) {
    PaneFigures& f = figures[i];
    MyVideoPanel* pane = wall.pane(i);
    if (pane) f.shown = pane->videoStats().taken - f.shownAtStart;
    auto view = viewOf(logic, pane);
    if (view) {
      f.degradedAtEnd = view->GetPipelineStats().keyFramesOnly;
      trimmed += view->GetBufferManage()->stats().videoTrimmed;
    }
    const double rate = static_cast<double>(f.shown) / measured;
    slowest = std::min(slowest, rate);
    worstLatency = std::max(worstLatency, f.worstLatencyMs);
    if (f.degradedAtEnd) {
      if (!degradedAtEnd.empty()) degradedAtEnd += ' ';
      degradedAtEnd += std::to_string(i + 1);
    }
    std::fprintf(out, "%-5d %-12s %9.1f %12u %9.0f%% %s\n", i + 1, f.camera.c_str(), rate, f.worstLatencyMs,
                 samples ? 100.0 * f.degradedSamples / samples : 0.0, f.degradedAtEnd ? "key frames only" : "all");
  }
  std::fprintf(out, "all %d panes playing after %.1f s; client CPU %.0f%% of one core\n", panes, allPlayingAfter,
               cpu / measured * 100);
  std::fprintf(out, "slowest pane %.1f pictures/s (goal >= 1), worst arrival-to-display %u ms (goal <= 1000)\n",
               slowest, worstLatency);
  std::fprintf(out, "memory %ld MiB at the start, %ld MiB at the end; frames trimmed from full queues %llu\n",
               rssAtStart, rssAtEnd, static_cast<unsigned long long>(trimmed));
  std::fprintf(out, "degraded at the end (%zu of %d, at most %zu): %s\n",
               static_cast<std::size_t>(std::count_if(figures.begin(), figures.end(),
                                                      [](const PaneFigures& f) { return f.degradedAtEnd; })),
               panes, mostDegraded, degradedAtEnd.empty() ? "none" : degradedAtEnd.c_str());
  std::fflush(out);
  session.close();
  return 0;
}
