// The bare decode the client benchmarks compare with.
#include "bench/camera/BareDecode.h"

#include <stdexcept>
#include <string>
#include <thread>

#include "bench/camera/BenchSupport.h"
#include "bench/media/BareDecoder.h"
#include "camera/CCameraTcp.h"
#include "camera/CameraReplies.h"
#include "common/TickCount.h"
#include "core/ThreadPool.h"
#include "tests/support/SimProcess.h"
#include "wire/ClientBufferPool.h"

namespace mc::bench {

using namespace std::chrono_literals;

// The access units the relay sends, from a key frame on, as received.
std::vector<std::vector<std::uint8_t>> captureUnits(const mc::test::SimProcess& sim, int cameraIndex, std::size_t count,
                                                    const std::shared_ptr<ClientBufferPool>& pool,
                                                    const std::shared_ptr<ThreadPool>& callbacks,
                                                    const std::shared_ptr<ThreadPool>& io) {
  auto buffers = std::make_shared<CBufferManage>([] { return mc::tickCount() + 100000; });  // all due at once
  const std::string id = benchCameraId(cameraIndex);
  auto camera = SxtParam::create(id);
  camera->transpondIp = sim.relay().host;
  camera->transpondPort = sim.relay().portText();
  auto link = std::make_shared<CCameraTcp>(camera, pool, callbacks, io, buffers);
  if (!link->Connect(id)) throw std::runtime_error("relay not reached");
  MessageEnvelope login;
  login.msgType = mc::relay::kLogin;
  login.params = {{"SxtId", id}, {"PWD", mc::relay::loginDigest(id)}};
  link->SendEnvelope(login);

  std::vector<std::vector<std::uint8_t>> units;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (units.size() < count && std::chrono::steady_clock::now() < deadline) {
    VideoFramePtr frame = buffers->PopVideoFrame();
    if (!frame) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (!units.empty() || frame->isKeyFrame())
      units.emplace_back(frame->payload.begin(), frame->payload.begin() + frame->payloadLength());
    buffers->ReleaseVideoFrame(std::move(frame));
  }
  link->Close();
  if (units.size() < count) throw std::runtime_error("too few frames from the relay");
  return units;
}

// CPU microseconds per picture of a one-thread libavcodec decode: back to
// back (`pace` 0), or one unit per `pace` as the stream delivers them, which
// lets the caches go cold between pictures as they do in the client.
double bareDecodeMicros(const std::vector<std::vector<std::uint8_t>>& units, std::chrono::microseconds pace) {
  BareDecoder decoder;
  for (const auto& unit : units) decoder.add(unit);
  const int passes = pace.count() ? 1 : 5;
  long pictures = 0;
  double spent = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (pace.count()) std::this_thread::sleep_for(pace);
      const double start = threadCpuSeconds();
      const int decoded = decoder.decode(i);
      if (decoded < 0) throw std::runtime_error("decode failed");
      pictures += decoded;
      spent += threadCpuSeconds() - start;
    }
  }
  return spent * 1e6 / static_cast<double>(pictures);
}

}  // namespace mc::bench
