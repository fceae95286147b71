// What one decoded picture costs the client from socket to pane (relay link,
// frame records, dispatch thread, H.264 decode, display upload), in CPU time
// of the whole process, against a bare libavcodec decode of the very access
// units the relay sent. The relay is platform-sim in a child process, so its
// encoding is not counted.
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/camera/BareDecode.h"
#include "bench/camera/BenchSupport.h"
#include "camera/CCameraTcp.h"
#include "camera/CameraReplies.h"
#include "common/TickCount.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "av/LibavHandles.h"
#include "tests/support/SimProcess.h"
#include "wire/ClientBufferPool.h"

namespace {

using namespace std::chrono_literals;

struct Size {
  int width, height;
};
constexpr int kFps = 50;
constexpr int kCapturedFrames = 200;  // two loops of the relay's stream
constexpr auto kMeasureFor = 8s;

SxtParamPtr cameraOn(const mc::test::SimProcess& sim, const std::string& id) {
  auto camera = SxtParam::create(id);
  camera->transpondIp = sim.relay().host;
  camera->transpondPort = sim.relay().portText();
  return camera;
}

struct ClientCost {
  double microsPerPicture = 0;
  double picturesPerSecond = 0;
  std::uint64_t dropped = 0;
  std::string byThread;  // per picture, by thread name
};

ClientCost clientCost(const mc::test::SimProcess& sim, const std::shared_ptr<ClientBufferPool>& pool,
                      const std::shared_ptr<ThreadPool>& callbacks, const std::shared_ptr<ThreadPool>& io) {
  const std::string id = mc::bench::benchCameraId(1);
  auto view = std::make_shared<CCameraLogic>(cameraOn(sim, id), pool, callbacks, io, mc::bench::offscreenPipeline());
  if (!view->Open(id, 1, 0, 0, 0, 0)) throw std::runtime_error("camera not opened");
  while (view->GetPipelineStats().framesDecoded < 2 * kFps) std::this_thread::sleep_for(10ms);

  const auto before = view->GetPipelineStats();
  const auto buffersBefore = view->GetBufferManage()->stats();
  const auto threads0 = mc::bench::cpuByThreadName();
  const double cpu0 = mc::bench::processCpuSeconds(), wall0 = mc::bench::wallSeconds();
  std::this_thread::sleep_for(kMeasureFor);
  const double cpu1 = mc::bench::processCpuSeconds(), wall1 = mc::bench::wallSeconds();
  const auto threads1 = mc::bench::cpuByThreadName();
  const auto after = view->GetPipelineStats();
  const auto buffersAfter = view->GetBufferManage()->stats();
  view->Close();

  const auto pictures = static_cast<double>(after.framesDecoded - before.framesDecoded);
  ClientCost cost;
  cost.byThread = mc::bench::microsByThreadName(threads0, threads1, pictures);
  cost.microsPerPicture = (cpu1 - cpu0) * 1e6 / pictures;
  cost.picturesPerSecond = pictures / (wall1 - wall0);
  cost.dropped = (buffersAfter.videoTrimmed - buffersBefore.videoTrimmed) +
                 (buffersAfter.videoDiscontinuous - buffersBefore.videoDiscontinuous);
  return cost;
}

}  // namespace

int main() {
  FILE* out = mc::bench::takeStandardOutput();
  if (!out) return 1;
  // Logs go to a folder of their own, kept after the run: threads of the
  // process-wide sound output still write while the program exits.
  AppContext::instance().setAppFolder(mc::bench::makeHomeFolder());
  auto pool = ClientBufferPool::create();
  pool->init();
  auto callbacks = ThreadPool::create(5);
  auto io = ThreadPool::create(1);

  std::fprintf(out, "%-10s %14s %14s %8s %16s %8s %10s %8s\n", "picture", "client us/pic", "bare us/pic", "ratio",
               "bare paced us/pic", "ratio", "pictures/s", "dropped");
  for (const Size size : {Size{352, 288}, Size{704, 576}, Size{1280, 720}}) {
    mc::test::SimProcess sim(mc::bench::benchWorld(1, size.width, size.height, kFps));
    const auto units = mc::bench::captureUnits(sim, 1, kCapturedFrames, pool, callbacks, io);
    const double bare = mc::bench::bareDecodeMicros(units, std::chrono::microseconds(0));
    const double paced = mc::bench::bareDecodeMicros(units, std::chrono::microseconds(1000000 / kFps));
    const ClientCost client = clientCost(sim, pool, callbacks, io);
    char label[32];
    std::snprintf(label, sizeof label, "%dx%d", size.width, size.height);
    std::fprintf(out, "%-10s %14.1f %14.1f %8.3f %16.1f %8.3f %10.1f %8llu\n", label, client.microsPerPicture,
                 bare, client.microsPerPicture / bare, paced, client.microsPerPicture / paced,
                 client.picturesPerSecond, static_cast<unsigned long long>(client.dropped));
    std::fprintf(out, "           by thread, us per picture: %s\n", client.byThread.c_str());
    std::fflush(out);
  }
  callbacks->stop();
  return 0;
}
