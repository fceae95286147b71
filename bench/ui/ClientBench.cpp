// The whole client on a private Xvfb: the coordinator logged into
// platform-sim, the main window at 1920 x 1040, its live wall split into 16
// and then 64 panes and filled by "openallBtn" with CIF cameras (352 x 288,
// 25 fps) streaming the simulator's detailed picture (noise and motion at a
// camera's bitrate). Reports, over the measuring time: the processor load of the
// client (all threads, and its UI thread alone), of the X server and of the
// simulator; pictures decoded and pictures shown per second; frames dropped
// by the client's queues, pictures replaced in a pane before it drew them;
// and the client's memory.
//
//   bench_client [seconds per run, default 10]
//
// The panes draw with the surface the client chooses (the painter on a
// software OpenGL such as Xvfb's); MC_VIDEO_SURFACE=opengl forces OpenGL.
//
// Each pane count runs in a child process of its own (the application
// context is process-wide).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>

#include "bench/camera/BareDecode.h"
#include "bench/camera/BenchSupport.h"
#include "bench/ui/ClientSession.h"
#include "camera/CCameraLogic.h"
#include "catalogue/CatalogueParam.h"
#include "coordinator/CMainLogic.h"
#include "core/ThreadPool.h"
#include "tests/support/SimProcess.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/MyVideoPanel.h"

extern char** environ;

namespace {

using mc::bench::click;
using mc::bench::runFor;

constexpr int kFps = 25;
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// Counts the repaints of top-level windows: each paints what changed since
// the last one and hands it to the X server in one go.
class RepaintCounter : public QObject {
 public:
  std::uint64_t repaints = 0;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && target->isWidgetType() && static_cast<QWidget*>(target)->isWindow())
      ++repaints;
    return false;
  }
};

struct Sample {
  double wall = 0, process = 0, uiThread = 0, xServer = 0, sim = 0;
  std::uint64_t decoded = 0, dropped = 0, presented = 0, taken = 0, replaced = 0;
  int playing = 0;
};

Sample sample(CMainWnd& window, CMainLogic& logic, pid_t xServer, pid_t sim) {
  Sample s;
  s.wall = mc::bench::wallSeconds();
  s.process = mc::bench::processCpuSeconds();
  s.uiThread = mc::bench::threadCpuSeconds();
  s.xServer = mc::bench::otherProcessCpuSeconds(xServer);
  s.sim = mc::bench::otherProcessCpuSeconds(sim);
  for (const IParamPtr& node : logic.getNodes())
    for (const IParamPtr& child : node->children()) {
      auto camera = std::dynamic_pointer_cast<SxtParam>(child);
      if (!camera) continue;
      if (auto view = logic.getLive(camera)) {
        const auto pipeline = view->GetPipelineStats();
        const auto buffers = view->GetBufferManage()->stats();
        s.decoded += pipeline.framesDecoded;
        s.dropped += buffers.videoTrimmed + buffers.videoDiscontinuous;
      }
    }
  CVideoPanelHandle* wall = window.liveWall();
  for (int i = 0; i < 64; ++i) {
    MyVideoPanel* pane = wall->pane(i);
    if (!pane || !pane->showsVideo()) continue;
    ++s.playing;
    const PaneVideoStats stats = pane->videoStats();
    s.presented += stats.presented;
    s.taken += stats.taken;
    s.replaced += stats.replaced;
  }
  return s;
}

// One run in this process: `panes` cameras into a wall of `panes` panes.
int runPanes(int panes, int seconds, int argc, char** argv) {
  FILE* out = mc::bench::takeStandardOutput();
  if (!out) return 1;
  mc::bench::ClientSession session(kScreenWidth, kScreenHeight);
  if (!session.startSim(mc::bench::benchWorld(panes, 352, 288, kFps))) return 1;
  mc::test::SimProcess& sim = session.sim();

  // What the pictures cost to decode alone, paced as the stream comes.
  double bareMicros = 0;
  {
    auto pool = ClientBufferPool::create();
    pool->init();
    auto callbacks = ThreadPool::create(1, "bench_callbacks");
    auto io = ThreadPool::create(1, "bench_io");
    const auto units = mc::bench::captureUnits(sim, 1, 2 * kFps, pool, callbacks, io);
    bareMicros = mc::bench::bareDecodeMicros(units, std::chrono::microseconds(1000000 / kFps));
    callbacks->stop();
    io->stop();
  }

  if (!session.openClient(argc, argv)) return 1;
  CMainLogic* logic = &session.logic();
  const pid_t xServer = session.xServerPid();
  int status = 0;
  {
    CMainWnd& window = session.window();
    if (!click(window, std::to_string(panes).c_str()) || !click(window, "openallBtn")) return 1;

    // Warm up until every pane shows pictures (or 30 s went by), then a second more.
    for (int waited = 0; waited < 30000; waited += 100) {
      if (sample(window, *logic, xServer, sim.pid()).playing >= panes) break;
      runFor(100);
    }
    runFor(1000);

    RepaintCounter counter;
    qApp->installEventFilter(&counter);
    const auto threads0 = mc::bench::cpuByThreadName();
    const std::uint64_t repaints0 = counter.repaints;
    const Sample a = sample(window, *logic, xServer, sim.pid());
    runFor(seconds * 1000);
    const Sample b = sample(window, *logic, xServer, sim.pid());
    const auto threads1 = mc::bench::cpuByThreadName();
    const std::uint64_t repaints1 = counter.repaints;
    qApp->removeEventFilter(&counter);
    const double t = b.wall - a.wall;
    auto percent = [t](double from, double to) { return (to - from) / t * 100; };
    const double shown = static_cast<double>(b.taken - a.taken);
    const double overhead =
        shown > 0 ? ((b.process - a.process) * 1e6 - static_cast<double>(b.decoded - a.decoded) * bareMicros) / shown
                  : 0.0;
    std::fprintf(out, "%-6d %8d %9.0f%% %8.0f%% %8.0f%% %6.0f%% %11.0f %11.0f %9llu %9.1f%% %8ld %9.0f %9.0f\n", panes,
                b.playing, percent(a.process, b.process), percent(a.uiThread, b.uiThread), percent(a.xServer, b.xServer),
                percent(a.sim, b.sim), static_cast<double>(b.decoded - a.decoded) / t,
                static_cast<double>(b.taken - a.taken) / t, static_cast<unsigned long long>(b.dropped - a.dropped),
                b.presented > a.presented
                    ? static_cast<double>(b.replaced - a.replaced) / static_cast<double>(b.presented - a.presented) * 100
                    : 0.0,
                mc::bench::residentMiB(), bareMicros, overhead);
    // Where the client's time goes, by thread name (threads that share a name added up).
    std::fprintf(out, "       us per shown picture by thread: %s\n",
                 mc::bench::microsByThreadName(threads0, threads1, shown).c_str());
    std::fprintf(out, "       window repaints per second: %.0f\n", static_cast<double>(repaints1 - repaints0) / t);
    status = b.playing >= panes ? 0 : 2;
    if (MyVideoPanel* first = window.liveWall()->pane(0))
      std::fprintf(out, "       (panes draw with %s)\n",
                   first->surfaceKind() == VideoSurfaceKind::OpenGL ? "OpenGL" : "the painter");
    std::fflush(out);
  }
  session.close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--panes") return runPanes(std::atoi(argv[2]), std::atoi(argv[3]), argc, argv);

  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::printf("CIF 352x288 at %d fps per camera (detailed picture, %d kbit/s), %d s per run, main window %dx%d on Xvfb\n",
              kFps, mc::bench::cameraBitrateKbps(352, 288), seconds, kScreenWidth, kScreenHeight - 40);
  std::printf("%-6s %8s %10s %9s %9s %7s %11s %11s %9s %10s %8s %9s %9s\n", "panes", "playing", "client", "UI", "X", "sim",
              "decoded/s", "shown/s", "q-drops", "replaced", "RSS MiB", "bare us", "over us");
  std::printf("(bare us: a one-thread decode of one picture at the stream's pace; over us: client time per shown\n"
              " picture beyond that decode)\n");
  std::fflush(stdout);
  int status = 0;
  for (const int panes : {16, 64}) {
    const std::string count = std::to_string(panes), time = std::to_string(seconds);
    char* childArgv[] = {argv[0], const_cast<char*>("--panes"), const_cast<char*>(count.c_str()),
                         const_cast<char*>(time.c_str()), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, childArgv, environ) != 0) return 1;
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
  }
  return status;
}
