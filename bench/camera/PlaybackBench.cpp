// Playback against live, and the export of a range: the coordinator logged
// into platform-sim over loopback, N CIF cameras (352x288, 25 fps, no sound)
// recorded all day. Measures the processor time of the whole client process
// per decoded picture while the cameras play live, then while the same
// cameras play back their recordings at normal speed, each in an offscreen
// pane, and prints the ratio (playback / live). Then exports a range of each
// camera to MP4 files at once and prints the export speed as a multiple of
// real time (recording seconds written per wall second, per camera and for
// all together) and its processor time per recorded second.
//
//   bench_camera_playback [cameras, default 4] [seconds per phase, default 10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/camera/BenchSupport.h"
#include "camera/CCameraPlayBack.h"
#include "camera/RangeExport.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "media/OffscreenRenderTarget.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace std::chrono_literals;

std::string world(int count) {
  std::string cameras;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) cameras += ",";
    cameras += "{\"id\":\"" + mc::bench::benchCameraId(i) +
               "\",\"width\":352,\"height\":288,\"fps\":25,\"audio\":{\"codec\":\"none\"},"
               "\"recordings\":[{\"day\":0,\"segments\":[[0,1440]]}]}";
  }
  return "{\"users\":[{\"name\":\"bench\",\"password\":\"bench\"}],\"nodes\":[{\"id\":\"benchsite\",\"cameras\":[" +
         cameras + "]}]}";
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

struct Phase {
  double cpuSeconds = 0;
  std::uint64_t decoded = 0;
  double perPicture() const { return decoded > 0 ? cpuSeconds / double(decoded) : 0; }
};

template <typename Views>
std::uint64_t decodedBy(const Views& views) {
  std::uint64_t decoded = 0;
  for (const auto& view : views) decoded += view->GetPipelineStats().framesDecoded;
  return decoded;
}

// Processor time and pictures decoded by `views` over `seconds`, after each
// has shown ten pictures.
template <typename Views>
Phase measure(const Views& views, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (const auto& view : views)
    while (view->GetPipelineStats().framesDecoded < 10 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1s);
  const double cpu0 = mc::bench::processCpuSeconds();
  const std::uint64_t decoded0 = decodedBy(views);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return Phase{mc::bench::processCpuSeconds() - cpu0, decodedBy(views) - decoded0};
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
  const std::string home = mc::bench::makeHomeFolder();
  AppContext& context = AppContext::instance();
  context.setAppFolder(home);
  mc::test::SimProcess sim(world(count));
  std::ofstream(home + "/Config.ini") << "[Server]\nIP=" << sim.dispatcher().host
                                      << ";\nPORT=" << sim.dispatcher().portText() << ";\n";
  std::ofstream(home + "/LockSetConfig.ini") << "[Client]\nVersion=1.0.0\n";
  if (!context.loadConfiguration(home)) throw std::runtime_error("configuration not loaded from " + home);
  context.setAccount({"bench", "bench"});
  auto logic = context.getMainLogic();
  std::string error;
  if (!logic->connectServer(error) || !logic->accountLogin())
    throw std::runtime_error("no login to platform-sim: " + error);
  if (!logic->loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion))
    throw std::runtime_error("no catalogue");
  logic->setRenderTargets([](mc::WindowHandle) { return std::make_unique<OffscreenRenderTarget>(352, 288); });

  std::vector<SxtParamPtr> cameras;
  for (int i = 1; i <= count; ++i) {
    auto camera = std::dynamic_pointer_cast<SxtParam>(logic->findParam(mc::bench::benchCameraId(i)));
    if (!camera) throw std::runtime_error("camera missing: " + mc::bench::benchCameraId(i));
    cameras.push_back(camera);
  }

  // Live.
  std::vector<std::shared_ptr<CCameraLogic>> live;
  for (int i = 0; i < count; ++i) {
    if (logic->openLive(static_cast<mc::WindowHandle>(100 + i), cameras[i], 0, 0) != 1)
      throw std::runtime_error("live not opened: " + cameras[i]->id);
    live.push_back(logic->getLive(cameras[i]));
  }
  const Phase livePhase = measure(live, seconds);
  for (const auto& camera : cameras) logic->closeLive(camera);

  // Playback of the same cameras, at normal speed.
  std::vector<std::shared_ptr<CCameraPlayBack>> playback;
  for (int i = 0; i < count; ++i) {
    if (logic->startPlayback(cameras[i], static_cast<mc::WindowHandle>(200 + i), error) != 1)
      throw std::runtime_error("playback not opened: " + cameras[i]->id + ": " + error);
    playback.push_back(logic->getPlayback(cameras[i]));
  }
  const Phase playbackPhase = measure(playback, seconds);
  for (const auto& camera : cameras) logic->stopPlayback(camera);

  std::printf("%d CIF cameras at 25 fps, %d s each\n", count, seconds);
  std::printf("%-10s %12s %12s %22s\n", "pane", "CPU s", "pictures", "CPU ms per picture");
  std::printf("%-10s %12.2f %12llu %22.3f\n", "live", livePhase.cpuSeconds,
              static_cast<unsigned long long>(livePhase.decoded), 1000 * livePhase.perPicture());
  std::printf("%-10s %12.2f %12llu %22.3f\n", "playback", playbackPhase.cpuSeconds,
              static_cast<unsigned long long>(playbackPhase.decoded), 1000 * playbackPhase.perPicture());
  std::printf("playback / live, CPU per decoded picture: %.3f\n",
              livePhase.perPicture() > 0 ? playbackPhase.perPicture() / livePhase.perPicture() : 0.0);

  // Export of `seconds` from every camera at once.
  const auto from = *mc::playback::parseSearchTime(today() + " 00:10:00");
  const auto to = mc::playback::fromLinearSeconds(mc::playback::linearSeconds(from) + seconds);
  const std::string folder = home + "/exports";
  std::vector<std::unique_ptr<mc::playback::RangeExport>> jobs;
  for (const auto& camera : cameras)
    jobs.push_back(std::make_unique<mc::playback::RangeExport>(
        camera, from, to, folder, [&logic, camera](const PipelineFactory& factory, std::string& why) {
          return logic->openDetachedPlayback(camera, factory, why);
        }));
  std::vector<mc::playback::ExportResult> results(jobs.size());
  const double cpu0 = mc::bench::processCpuSeconds();
  const double wall0 = mc::bench::wallSeconds();
  {
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < jobs.size(); ++i) workers.emplace_back([&, i] { results[i] = jobs[i]->Run(); });
    for (auto& worker : workers) worker.join();
  }
  const double wall = mc::bench::wallSeconds() - wall0;
  const double cpu = mc::bench::processCpuSeconds() - cpu0;
  double recorded = 0, slowest = 0;
  int status = 0;
  for (const auto& result : results) {
    if (result.outcome != mc::playback::ExportOutcome::kDone) {
      std::printf("export failed: %s\n", result.error.c_str());
      status = 1;
      continue;
    }
    recorded += result.recordedSeconds;
    slowest = std::max(slowest, result.wallSeconds);
  }
  std::printf("export of %d s from %d cameras at once: %.2f s wall, %.2f s recorded\n", seconds, count, wall,
              recorded);
  std::printf("export speed: %.2f x real time per camera (slowest), %.2f x for all together; %.1f ms CPU per "
              "recorded second\n",
              slowest > 0 ? seconds / slowest : 0.0, wall > 0 ? recorded / wall : 0.0,
              recorded > 0 ? 1000 * cpu / recorded : 0.0);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  logic->closeServer();
  logic->shutdown();
  return status;
}
