// Talk-back latency: from a buffer handed over by the capture (CPCMRecording
// over a private PulseAudio daemon whose default source hears a 440 Hz tone)
// through the queue, "speakThread", the encoder and the camera's relay link
// to its arrival at platform-sim's relay over loopback, for an A-law camera
// (G.711, 20 ms buffers) and an AAC camera (128 ms buffers), during one talk
// each (60 s, or the seconds given as the first argument), while the camera's
// view receives its 25 pictures a second and its sound, as an open view does.
// A second argument names a file for every frame's two stamps.
//
// Each buffer is stamped on the steady clock when the capture hands it over;
// the relay stamps each talk frame on the same clock (CLOCK_MONOTONIC is one
// clock for every process of the machine) and reports the stamps through its
// control port ("talk-arrivals"). Frames go out in capture order, one per
// buffer once the encoder has filled its delay, so frame n is the n-th buffer
// after the buffers that only filled the delay. Stamping at the hand-over
// leaves the buffer's own length (the codec's frame) out; matching each frame
// with the buffer whose encoding let it out leaves the encoder's delay out.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/camera/BenchSupport.h"
#include "camera/CCameraLogic.h"
#include "camera/CCameraTcp.h"
#include "camera/TalkBack.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "media/FAACEncode.h"
#include "media/SoundDevice.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/SimProcess.h"
#include "wire/ClientBufferPool.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mc::test::numbersIn;

constexpr auto kWarmUp = 3s;      // the sound server hands its first second or so over at once
constexpr auto kPollEvery = 250ms;

const char* const kWorld = R"({
  "users": [{"name": "bench", "password": "bench"}],
  "nodes": [{"id": "site1", "cameras": [
    {"id": "CAMG711", "number": 1, "width": 160, "height": 120, "fps": 25, "audio": {"codec": "g711a"},
     "capabilities": {"speak": true}},
    {"id": "CAMAAC", "number": 2, "width": 160, "height": 120, "fps": 25, "audio": {"codec": "aac"},
     "capabilities": {"speak": true}}
  ]}]
})";

std::int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// When the capture handed each buffer over, in order.
class HandOverLog {
 public:
  explicit HandOverLog(std::size_t expected) { stamps_.reserve(expected); }
  void add(std::int64_t micros) {
    std::lock_guard lock(mutex_);
    stamps_.push_back(micros);
  }
  std::vector<std::int64_t> stamps() const {
    std::lock_guard lock(mutex_);
    return stamps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> stamps_;
};

// The program's capture, with every whole buffer stamped as it is handed over.
class StampingInput final : public ISoundInput {
 public:
  StampingInput(std::unique_ptr<ISoundInput> input, HandOverLog& log) : input_(std::move(input)), log_(log) {}
  const char* name() const override { return input_->name(); }
  bool start(const PcmFormat& format, std::size_t bufferBytes, OnPcm onPcm) override {
    return input_->start(format, bufferBytes,
                         [this, bufferBytes, onPcm = std::move(onPcm)](const std::uint8_t* pcm, std::uint32_t length,
                                                                       const PcmFormat& f) {
                           if (length == bufferBytes) log_.add(nowMicros());
                           onPcm(pcm, length, f);
                         });
  }
  void stop() override { input_->stop(); }
  std::string lastError() const override { return input_->lastError(); }

 private:
  std::unique_ptr<ISoundInput> input_;
  HandOverLog& log_;
};

// The relay's talk frames of one camera and when they arrived, read in steps.
class Arrivals {
 public:
  Arrivals(mc::test::SimProcess& sim, std::string cameraId, std::size_t expected)
      : sim_(sim), id_(std::move(cameraId)) {
    stamps_.reserve(expected);
    base_ = static_cast<std::uint64_t>(numbersIn(sim_.controlOk("talk-arrivals " + id_)).at(0));
  }
  // Reads the frames that arrived since the last call.
  void read() {
    const std::uint64_t from = base_ + stamps_.size() + 1;
    const std::string answer = sim_.controlOk("talk-arrivals " + id_ + " " + std::to_string(from));
    const std::vector<std::int64_t> n = numbersIn(answer);  // frames, first, arrivals...
    if (n.size() < 2) throw std::runtime_error("talk-arrivals answered " + answer);
    // Frames that fell out of the relay's log before they were read stay unknown (-1).
    for (auto frame = from; frame < static_cast<std::uint64_t>(n[1]); ++frame) stamps_.push_back(-1);
    stamps_.insert(stamps_.end(), n.begin() + 2, n.end());
  }
  // Arrival of the talk's frame `index` (0-based), -1 when unknown.
  const std::vector<std::int64_t>& stamps() const { return stamps_; }

 private:
  mc::test::SimProcess& sim_;
  const std::string id_;
  std::uint64_t base_ = 0;  // the relay's frame count before the talk
  std::vector<std::int64_t> stamps_;
};

long residentKiB(const std::string& statusFile) {
  std::ifstream status(statusFile);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Depths {
  std::size_t captured = 0;       // TalkBack's queue of captured buffers
  std::uint64_t recordsMade = 0;  // records allocated so far
  std::int32_t linkBuffers = 0;   // frames waiting in the relay link's send queue
  std::int64_t linkBytes = 0;
  long clientKiB = 0;
  long simKiB = 0;
};

Depths depths(const mc::TalkBack& talk, const CCameraLogic& camera, pid_t sim) {
  Depths d;
  d.captured = talk.queued();
  d.recordsMade = talk.stats().recordsMade;
  if (const auto link = camera.GetLink()) {
    d.linkBuffers = link->queuedBuffers();
    d.linkBytes = link->queuedBytes();
  }
  d.clientKiB = residentKiB("/proc/self/status");
  d.simKiB = residentKiB("/proc/" + std::to_string(sim) + "/status");
  return d;
}

// Buffers the AAC encoder takes before its first frame comes out (its delay),
// measured on an encoder of the talk's format, and that delay in samples.
std::pair<int, std::int64_t> aacDelay() {
  FAACEncode encoder;
  if (!encoder.Init(8000, 16, 2)) throw std::runtime_error("the AAC encoder does not open for 8000 Hz stereo");
  std::vector<std::uint8_t> silence(encoder.inputBytes());
  const std::uint8_t* out = nullptr;
  std::size_t length = 0;
  int buffers = 0;
  while (!encoder.Encode(silence.data(), silence.size(), out, length))
    if (++buffers > 16) throw std::runtime_error("the AAC encoder gives nothing for 16 frames");
  return {buffers, encoder.samplesBehind()};
}

// How late a plain thread of this process wakes from 10 ms sleeps, for
// comparison: what the machine's scheduler adds to any thread, the talk's
// included.
class WakeLateness {
 public:
  explicit WakeLateness(std::size_t expected) {
    late_.reserve(expected);
    thread_ = std::thread([this] { run(); });
  }
  ~WakeLateness() { stop(); }
  // The lateness of every wake-up in ms, sorted.
  std::vector<double> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::sort(late_.begin(), late_.end());
    return late_;
  }

 private:
  void run() {
    while (!stop_) {
      const auto before = Clock::now();
      std::this_thread::sleep_for(10ms);
      late_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before - 10ms).count());
    }
  }
  std::atomic<bool> stop_{false};
  std::vector<double> late_;
  std::thread thread_;
};

double percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

struct Run {
  const char* codec;
  const char* cameraId;
  double goalMs;
  int delayBuffers;  // buffers taken before the first frame comes out
};

bool runTalk(const Run& run, mc::test::SimProcess& sim, const std::shared_ptr<ClientBufferPool>& pool,
             const std::shared_ptr<ThreadPool>& callbacks, const std::shared_ptr<ThreadPool>& io,
             std::chrono::seconds length, std::FILE* trace) {
  auto record = SxtParam::create(run.cameraId);
  record->transpondIp = sim.relay().host;
  record->transpondPort = sim.relay().portText();
  auto camera = std::make_shared<CCameraLogic>(record, pool, callbacks, io, mc::bench::offscreenPipeline());
  if (!camera->Open(run.cameraId, static_cast<mc::WindowHandle>(1), 0, 0, 0, 0))
    throw std::runtime_error(std::string("not opened: ") + run.cameraId);
  camera->SendCommand(17);  // the settings say whether the camera speaks A-law
  const bool alaw = std::string(run.codec) == "G711A";
  for (const auto deadline = Clock::now() + 20s; alaw && camera->GetAudioType() != 2;) {
    if (Clock::now() > deadline) throw std::runtime_error(std::string("no A-law settings from ") + run.cameraId);
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(500ms);

  HandOverLog handedOver(static_cast<std::size_t>(length.count() + 30) * 60);
  mc::TalkBack talk(camera, [&handedOver] { return std::make_unique<StampingInput>(createSoundInput(), handedOver); });
  Arrivals arrivals(sim, run.cameraId, static_cast<std::size_t>(length.count() + 30) * 60);
  if (!talk.StartThread()) throw std::runtime_error("speakThread does not start");
  if (talk.codecName() != run.codec) throw std::runtime_error(std::string("the talk encodes ") + talk.codecName());
  if (talk.StartTalk() != mc::TalkStart::Started)
    throw std::runtime_error("the talk does not start: " + talk.captureError());

  const auto started = Clock::now();
  for (; Clock::now() - started < kWarmUp; std::this_thread::sleep_for(kPollEvery)) arrivals.read();
  const Depths first = depths(talk, *camera, sim.pid());
  const std::int64_t measureFrom = nowMicros();
  const std::uint64_t capturedFrom = talk.stats().captured;
  Depths worst = first;
  WakeLateness reference(static_cast<std::size_t>(length.count()) * 110);
  for (const auto end = Clock::now() + length; Clock::now() < end; std::this_thread::sleep_for(kPollEvery)) {
    arrivals.read();
    const Depths d = depths(talk, *camera, sim.pid());
    worst.captured = std::max(worst.captured, d.captured);
    worst.linkBuffers = std::max(worst.linkBuffers, d.linkBuffers);
    worst.linkBytes = std::max(worst.linkBytes, d.linkBytes);
  }
  const Depths last = depths(talk, *camera, sim.pid());
  const std::vector<double> late = reference.stop();
  const std::int64_t measureTo = nowMicros();
  const std::uint64_t capturedTo = talk.stats().captured;
  talk.EndTalk();
  talk.StopThread();
  // Everything sent has arrived once the relay counts it.
  const mc::TalkBack::Stats stats = talk.stats();
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
    arrivals.read();
    if (arrivals.stamps().size() >= stats.sent) break;
  }
  camera->Close();

  // Frame n left the client when buffer n + delayBuffers was encoded.
  const std::vector<std::int64_t> captured = handedOver.stamps();
  const std::vector<std::int64_t>& arrived = arrivals.stamps();
  std::vector<double> latencies;
  std::size_t unknown = 0;
  for (std::size_t n = 0; n < arrived.size(); ++n) {
    const std::size_t buffer = n + static_cast<std::size_t>(run.delayBuffers);
    if (buffer >= captured.size()) break;
    if (captured[buffer] < measureFrom || captured[buffer] > measureTo) continue;
    if (arrived[n] < 0) {
      ++unknown;
      continue;
    }
    latencies.push_back(static_cast<double>(arrived[n] - captured[buffer]) / 1000.0);
  }
  if (trace) {
    for (std::size_t n = 0; n < arrived.size(); ++n) {
      const std::size_t buffer = n + static_cast<std::size_t>(run.delayBuffers);
      if (buffer >= captured.size()) break;
      std::fprintf(trace, "%s %zu %lld %lld\n", run.codec, n, static_cast<long long>(captured[buffer]),
                   static_cast<long long>(arrived[n]));
    }
  }
  std::sort(latencies.begin(), latencies.end());
  // (A buffer handed over while the capture stops is stamped but not taken.)
  const bool matched = stats.dropped == 0 && arrived.size() == stats.sent && captured.size() >= stats.captured &&
                       captured.size() <= stats.captured + 1 &&
                       stats.captured == stats.sent + static_cast<std::uint64_t>(run.delayBuffers);
  const double seconds = static_cast<double>(measureTo - measureFrom) / 1e6;
  const double p50 = percentile(latencies, 0.50), p95 = percentile(latencies, 0.95),
               p99 = percentile(latencies, 0.99), worstMs = latencies.empty() ? 0 : latencies.back();

  std::printf("%-6s %7zu %8.1f %8.1f %8.1f %8.1f %8.0f %9.2f %9.2f %9.2f   %s\n", run.codec, latencies.size(), p50,
              p95, p99, worstMs, run.goalMs, p50 / run.goalMs, p99 / run.goalMs, worstMs / run.goalMs,
              matched ? (worstMs <= run.goalMs ? "goal met" : "GOAL MISSED") : "NOT MATCHED");
  std::printf("       buffers captured %llu (%.2f/s while measured), frames sent %llu, arrived %zu, dropped %llu, "
              "unknown %zu\n",
              static_cast<unsigned long long>(stats.captured),
              static_cast<double>(capturedTo - capturedFrom) / seconds, static_cast<unsigned long long>(stats.sent),
              arrived.size(), static_cast<unsigned long long>(stats.dropped), unknown);
  std::printf("       meanwhile a plain thread's 10 ms sleeps woke late by p50 %.1f, p99 %.1f, max %.1f ms\n",
              percentile(late, 0.5), percentile(late, 0.99), late.empty() ? 0 : late.back());
  std::printf("       start -> end of %.0f s: captured queue %zu -> %zu (most %zu), records made %llu -> %llu, "
              "link send queue %d -> %d buffers (most %d, %lld bytes), client RSS %ld -> %ld KiB, "
              "platform-sim RSS %ld -> %ld KiB\n",
              seconds, first.captured, last.captured, worst.captured,
              static_cast<unsigned long long>(first.recordsMade), static_cast<unsigned long long>(last.recordsMade),
              first.linkBuffers, last.linkBuffers, worst.linkBuffers, static_cast<long long>(worst.linkBytes),
              first.clientKiB, last.clientKiB, first.simKiB, last.simKiB);
  std::fflush(stdout);
  return matched && !latencies.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const long talkSeconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  if (talkSeconds < 1 || argc > 3) {
    std::fprintf(stderr, "usage: %s [SECONDS of each talk, default 60 [TRACE_FILE]]\n", argv[0]);
    return 2;
  }
  // The trace: "codec frame handedOverUs arrivedUs" per frame.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(argc > 2 ? std::fopen(argv[2], "w") : nullptr, &std::fclose);
  if (argc > 2 && !trace) {
    std::fprintf(stderr, "the trace file %s cannot be written\n", argv[2]);
    return 2;
  }
  AppContext::instance().setAppFolder(mc::bench::makeHomeFolder());
  mc::test::PulseAudioServer pulse(true, 10000, 440);
  if (!pulse.ready()) {
    std::fprintf(stderr, "the private PulseAudio daemon does not start: %s\n%s\n", pulse.error().c_str(),
                 pulse.log().c_str());
    return 1;
  }
  if (mc::test::runProgram("pactl", "set-default-source null.monitor") != 0) {
    std::fprintf(stderr, "pactl set-default-source null.monitor fails on the private PulseAudio daemon\n");
    return 1;
  }
  mc::test::SimProcess sim(kWorld);
  auto pool = ClientBufferPool::create();
  pool->init();
  auto callbacks = ThreadPool::create(5);
  auto io = ThreadPool::create(1);

  const auto [aacBuffers, aacDelaySamples] = aacDelay();
  const double aacDelayMs = static_cast<double>(aacDelaySamples) * 1000.0 / 8000.0;
  std::printf("talk-back latency: buffer handed over by the capture -> frame at platform-sim's relay (loopback), "
              "%ld s talk per codec\n",
              talkSeconds);
  std::printf("left out (the codec's own): G711A 20 ms frame; AAC 128 ms frame + %lld samples (%.0f ms) encoder "
              "delay, %d buffer(s) before its first frame\n",
              static_cast<long long>(aacDelaySamples), aacDelayMs, aacBuffers);
  std::printf("%-6s %7s %8s %8s %8s %8s %8s %9s %9s %9s\n", "codec", "frames", "p50 ms", "p95 ms", "p99 ms", "max ms",
              "goal ms", "p50/goal", "p99/goal", "max/goal");
  // A missed goal is a figure to look into; only a measurement that could
  // not be made fails the run.
  bool measured = true;
  measured &= runTalk({"G711A", "CAMG711", 60, 0}, sim, pool, callbacks, io, std::chrono::seconds(talkSeconds), trace.get());
  measured &= runTalk({"AAC", "CAMAAC", 300, aacBuffers}, sim, pool, callbacks, io, std::chrono::seconds(talkSeconds),
                      trace.get());
  callbacks->stop();
  return measured ? 0 : 1;
}
