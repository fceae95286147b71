// Talk-back end to end: a private PulseAudio daemon whose default source hears a
// 440 Hz sine, the capture, the encoders, the camera's relay link, and
// platform-sim's relay decoding what arrives.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "camera/CCameraLogic.h"
#include "camera/TalkBack.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "media/CHI_AENC_ENC.h"
#include "media/SoundDeviceTone.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/SimProcess.h"
#include "wire/ClientBufferPool.h"

namespace {

using namespace std::chrono_literals;
using mc::TalkBack;
using mc::TalkStart;
using mc::test::eventually;

// The relay must find this tone as the dominant frequency, within 2 Hz.
constexpr double kToneHz = 440;

const char* const kWorld = R"({
  "users": [{"name": "op", "password": "pw"}],
  "nodes": [{"id": "site1", "cameras": [
    {"id": "CAMG711", "number": 1, "width": 160, "height": 120, "fps": 5, "audio": {"codec": "g711a"},
     "capabilities": {"speak": true}},
    {"id": "CAMAAC", "number": 2, "width": 160, "height": 120, "fps": 5, "audio": {"codec": "aac"},
     "capabilities": {"speak": true}}
  ]}]
})";

// Parse errors are ignored: a bad reply leaves a null value, whose lookups read as 0 or false in
// the checks.
Json::Value parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// A capture input maker that counts the inputs it made.
struct CountingInputs {
  // Shared so every copy of the factory, wherever the recording keeps it, adds to the count the
  // test reads.
  std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);
  CPCMRecording::InputFactory factory() {
    return [made = made] {
      ++*made;
      return createSoundInput();
    };
  }
};

class TalkBackSim : public ::testing::Test {
 protected:
  void SetUp() override {
    pool->init();
    // Capability replies go to handle 77, which openCamera reads back.
    AppContext::instance().mainHwnd = 77;
  }
  void TearDown() override {
    for (auto& camera : cameras_) EXPECT_TRUE(mc::test::closeAndDrain(*camera));
    cameras_.clear();
    callbacks->stop();
  }

  // A live view of `id`, open and with its capabilities (audio type) known.
  std::shared_ptr<CCameraLogic> openCamera(const std::string& id) {
    auto record = SxtParam::create(id);
    record->transpondIp = sim.relay().host;
    record->transpondPort = sim.relay().portText();
    auto camera = std::make_shared<CCameraLogic>(record, pool, callbacks, io, panes.pipeline());
    cameras_.push_back(camera);
    const auto before = posted.abilities(77).size();
    EXPECT_TRUE(camera->Open(id, static_cast<mc::WindowHandle>(10 + cameras_.size()), 0, 0, 0, 0));
    camera->SendCommand(17);
    EXPECT_TRUE(eventually([&] { return posted.abilities(77).size() > before; }, 10s));
    return camera;
  }

  // The relay reports each camera's talk state as JSON under "talk".
  Json::Value talkState(const std::string& id) { return parse(sim.controlOk("camera " + id))["talk"]; }

  mc::test::SimProcess sim{kWorld};
  mc::test::PostedMessages posted;
  mc::test::OffscreenPanes panes;
  std::shared_ptr<ClientBufferPool> pool = ClientBufferPool::create();
  std::shared_ptr<ThreadPool> callbacks = ThreadPool::create(5);
  std::shared_ptr<ThreadPool> io = ThreadPool::create(1);
  std::vector<std::shared_ptr<CCameraLogic>> cameras_;
};

// The sound server's default source (the null sink's monitor) hears a 440 Hz sine.
class TalkBackWithTone : public TalkBackSim {
 protected:
  void SetUp() override {
    TalkBackSim::SetUp();
    ASSERT_TRUE(pulse.ready()) << pulse.error() << pulse.log();
    // The null sink's monitor becomes the default source, so capture hears the tone the server
    // plays into that sink.
    ASSERT_EQ(mc::test::runProgram("pactl", "set-default-source null.monitor"), 0);
  }
  mc::test::PulseAudioServer pulse{true, 10000, kToneHz};
};

TEST_F(TalkBackWithTone, AnAlawCameraHearsTheToneIn160ByteMessagesOnItsGrantedChannel) {
  auto camera = openCamera("CAMG711");
  ASSERT_EQ(camera->GetAudioType(), 2);
  TalkBack talk(camera);
  ASSERT_TRUE(talk.StartThread());
  ASSERT_EQ(talk.StartTalk(), TalkStart::Started);
  EXPECT_GT(talk.talkIndex(), 0);
  EXPECT_TRUE(camera->talking);
  EXPECT_EQ(talk.codecName(), "G711A");

  // Two seconds of sound: 100 buffers of 20 ms.
  ASSERT_TRUE(eventually([&] { return talkState("CAMG711")["frames"].asUInt64() >= 100; }, 20s))
      << sim.controlOk("camera CAMG711");
  Json::Value state = talkState("CAMG711");
  EXPECT_TRUE(state["held"].asBool());
  EXPECT_EQ(state["index"].asInt(), talk.talkIndex());
  EXPECT_EQ(state["bytes"].asUInt64(), 160 * state["frames"].asUInt64());  // one 20 ms frame per message
  EXPECT_EQ(state["rejected"].asUInt64(), 0u);
  EXPECT_EQ(state["codec"].asString(), "G711A");
  EXPECT_EQ(state["sampleRate"].asInt(), 8000);
  EXPECT_NEAR(state["dominantHz"].asDouble(), kToneHz, 2.0) << state;
  EXPECT_GT(state["levelDbfs"].asDouble(), -30.0) << state;

  talk.EndTalk();
  // EndTalk clears the camera's talking flag before returning; the relay's hold goes only when
  // command 20 arrives.
  EXPECT_FALSE(camera->talking);
  // The talk end (command 20) frees the camera's speaker.
  EXPECT_TRUE(eventually([&] { return !talkState("CAMG711")["held"].asBool(); }));
  // Every buffer captured was sent, and nothing else: 50 messages per second of sound.
  EXPECT_TRUE(eventually([&] { return talk.queued() == 0; }));
  const TalkBack::Stats stats = talk.stats();
  // With the queue empty, every captured buffer became exactly one 160-byte message and none was
  // dropped.
  EXPECT_EQ(stats.sent, stats.captured);
  EXPECT_EQ(stats.bytesSent, 160 * stats.sent);
  EXPECT_EQ(stats.dropped, 0u);
  EXPECT_TRUE(eventually([&] { return talkState("CAMG711")["frames"].asUInt64() == stats.sent; }));
  talk.StopThread();
}

TEST_F(TalkBackWithTone, AnAacCameraHearsTheToneInAdtsFramesOf128Milliseconds) {
  auto camera = openCamera("CAMAAC");
  ASSERT_NE(camera->GetAudioType(), 2);
  TalkBack talk(camera);
  ASSERT_TRUE(talk.StartThread());
  ASSERT_EQ(talk.StartTalk(), TalkStart::Started);
  // Unlike the A-law camera, the AAC talk runs with index 0.
  EXPECT_EQ(talk.talkIndex(), 0);
  EXPECT_EQ(talk.codecName(), "AAC");

  // The relay decodes the ADTS frames; twenty at 128 ms each is about 2.6 s of sound, given up to
  // 30 s.
  ASSERT_TRUE(eventually([&] { return talkState("CAMAAC")["decodedFrames"].asUInt64() >= 20; }, 30s))
      << sim.controlOk("camera CAMAAC");
  Json::Value state = talkState("CAMAAC");
  EXPECT_EQ(state["codec"].asString(), "AAC");
  EXPECT_EQ(state["rejected"].asUInt64(), 0u);
  EXPECT_EQ(state["decodeErrors"].asUInt64(), 0u);
  EXPECT_EQ(state["sampleRate"].asInt(), 8000);
  EXPECT_EQ(state["channels"].asInt(), 2);
  EXPECT_NEAR(state["dominantHz"].asDouble(), kToneHz, 2.0) << state;
  EXPECT_GT(state["levelDbfs"].asDouble(), -30.0) << state;

  talk.EndTalk();
  EXPECT_TRUE(eventually([&] { return talk.queued() == 0; }));
  // One frame per 4096-byte buffer (1024 stereo samples, 128 ms: 7.8 per
  // second) once the encoder's start-up delay has passed.
  const TalkBack::Stats stats = talk.stats();
  EXPECT_LE(stats.sent, stats.captured);
  // Up to three buffers may be held by the encoder at start-up, so sent trails captured by at most
  // three.
  EXPECT_GE(stats.sent + 3, stats.captured);
  EXPECT_TRUE(eventually([&] { return talkState("CAMAAC")["frames"].asUInt64() == stats.sent; }));
  talk.StopThread();
}

struct RefusalCase {
  const char* name;
  const char* control;  // the relay's behaviour for talk requests
  bool secondClient;    // another view holds the talk first
  TalkStart expected;
};
// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class TalkRefused : public TalkBackSim, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TalkRefused, OpensNoCapture) {
  const RefusalCase& c = GetParam();
  auto camera = openCamera("CAMG711");
  // An empty control string leaves the relay answering talk requests normally.
  if (c.control[0]) sim.controlOk(c.control);
  std::shared_ptr<CCameraLogic> holder;
  if (c.secondClient) {
    holder = openCamera("CAMG711");
    std::int32_t index = 0;
    // The holder takes the talk first, so the view under test meets a busy camera.
    ASSERT_EQ(holder->RequestTalk(index), 1);
  }
  CountingInputs inputs;
  TalkBack talk(camera, inputs.factory());
  EXPECT_EQ(talk.StartTalk(), c.expected);
  // A refused start must not create a capture input at all.
  EXPECT_EQ(*inputs.made, 0);
  EXPECT_FALSE(talk.talking());
  EXPECT_FALSE(camera->talking);
}

INSTANTIATE_TEST_SUITE_P(Answers, TalkRefused,
                         ::testing::Values(RefusalCase{"refused", "override relay1 19 status -1", false,
                                                       TalkStart::Refused},
                                           RefusalCase{"unanswered", "withhold relay1 19", false, TalkStart::Refused},
                                           RefusalCase{"busy", "", true, TalkStart::Busy}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TalkBackSim, ASoundServerWithoutInputGivesNoMicrophoneAndReturnsTheSpeaker) {
  mc::test::PulseAudioServer pulse(false);
  ASSERT_TRUE(pulse.ready()) << pulse.error();
  // The null sink (and with it its monitor, the only source) goes.
  ASSERT_EQ(mc::test::runProgram("pactl", "unload-module module-null-sink"), 0);
  auto camera = openCamera("CAMG711");
  TalkBack talk(camera);
  EXPECT_EQ(talk.StartTalk(), TalkStart::NoMicrophone);
  EXPECT_FALSE(talk.captureError().empty());
  EXPECT_FALSE(camera->talking);
  EXPECT_TRUE(eventually([&] { return !talkState("CAMG711")["held"].asBool(); }));
}

// ---- without the sound server ------------------------------------------------

TEST(TalkBackQueue, KeepsAtMost51BuffersAndDropsTheRest) {
  TalkBack talk(nullptr);  // no thread: nothing takes the records
  std::vector<std::uint8_t> pcm(320, 1);
  // 60 buffers with nothing consuming: kQueueLimit + 1 stay queued and the other 60 - (kQueueLimit
  // + 1) count as dropped.
  for (int i = 0; i < 60; ++i) talk.OnCapturedPcm(pcm.data(), 320, 8000, 16, 1);
  EXPECT_EQ(talk.queued(), TalkBack::kQueueLimit + 1);
  EXPECT_EQ(talk.stats().dropped, 60 - (TalkBack::kQueueLimit + 1));
}

TEST(TalkBackQueue, TheSpeakThreadEmptiesTheQueueWithoutACamera) {
  TalkBack talk(nullptr);
  ASSERT_TRUE(talk.StartThread());
  std::vector<std::uint8_t> pcm(320, 1);
  for (int i = 0; i < 20; ++i) talk.OnCapturedPcm(pcm.data(), 320, 8000, 16, 1);
  // Without a camera the speak thread still takes each record off the queue, though nothing is
  // sent.
  EXPECT_TRUE(eventually([&] { return talk.queued() == 0; }));
  EXPECT_EQ(talk.stats().sent, 0u);  // nothing to send to
  talk.StopThread();
}

TEST(PcmRecording, HandsOverWholeBuffersOfTheTalkFormats) {
  struct Case {
    bool mono;
    std::uint32_t bytes;
    std::int32_t channels;
  };
  // Mono gives 320-byte buffers (160 samples, 20 ms), stereo 4096 bytes (1024 sample pairs, 128
  // ms); each callback must carry one whole buffer.
  for (const Case c : {Case{true, 320, 1}, Case{false, 4096, 2}}) {
    SCOPED_TRACE(c.bytes);
    // ToneSoundInput feeds the sine directly, without a sound server.
    CPCMRecording recording([] { return std::make_unique<ToneSoundInput>(kToneHz); });
    std::mutex mutex;
    std::vector<std::uint32_t> lengths;
    std::int32_t seenChannels = 0;
    auto receiver = [&](const std::uint8_t*, std::uint32_t length, std::uint32_t rate, std::int32_t bits,
                        std::int32_t channels) {
      std::lock_guard lock(mutex);
      lengths.push_back(length);
      seenChannels = channels;
      EXPECT_EQ(rate, 8000u);
      EXPECT_EQ(bits, 16);
    };
    if (c.mono) recording.SetupMono8k(10, receiver);
    else recording.SetupStereo8k(8, receiver);
    EXPECT_EQ(recording.bufferSize(), c.bytes);
    ASSERT_TRUE(recording.StartCapture());
    EXPECT_FALSE(recording.StartCapture());  // one capture at a time
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return lengths.size() >= 3;
    }));
    // Lengths are checked after StopCapture, under the same mutex the callback takes.
    recording.StopCapture();
    std::lock_guard lock(mutex);
    const std::size_t seen = lengths.size();
    for (std::uint32_t length : lengths) EXPECT_EQ(length, c.bytes);
    EXPECT_EQ(seenChannels, c.channels);
    EXPECT_EQ(lengths.size(), seen);
  }
}

TEST(AencEncoder, CodesAlawFramesAndRefusesWhatItCannotCode) {
  CHI_AENC_ENC encoder;
  const std::uint8_t* out = nullptr;
  std::size_t outLength = 99;
  std::vector<std::uint8_t> pcm(7681, 0);
  EXPECT_FALSE(encoder.Encode(pcm.data(), 320, out, outLength));  // before Init

  const AencSettings talk{1, 8000, 16, 64000, {2, 1, 0, 0, 0}};
  ASSERT_TRUE(encoder.Init(&talk));
  // 320 bytes of 16-bit silence are 160 samples, coded to 160 A-law bytes.
  ASSERT_TRUE(encoder.Encode(pcm.data(), 320, out, outLength));
  EXPECT_EQ(outLength, 160u);  // one A-law byte per sample, the 4-byte frame header left off
  EXPECT_EQ(out[0], 0xD5);     // A-law silence

  // 7680 bytes reach the codec, which refuses 3840 samples and clears the
  // output length; 7681 bytes never reach it, so the length stays as it was.
  outLength = 99;
  EXPECT_FALSE(encoder.Encode(pcm.data(), 7680, out, outLength));
  EXPECT_EQ(outLength, 0u);
  outLength = 99;
  EXPECT_FALSE(encoder.Encode(pcm.data(), 7681, out, outLength));
  EXPECT_EQ(outLength, 99u);
  EXPECT_FALSE(encoder.Encode(nullptr, 320, out, outLength));
  EXPECT_FALSE(encoder.Encode(pcm.data(), 0, out, outLength));
}

TEST(AencEncoder, ChoosesTheModeByTypeAndBitRate) {
  struct Case {
    std::int32_t type;
    std::int32_t bitRate;
    int mode;  // 0: Init fails
  };
  // Init succeeds only for the rows with a non-zero mode, which mode() then reports; type 4 maps
  // each of four bit rates to its own mode, and any other pairing leaves mode 0.
  for (const Case c : {Case{1, 64000, 1}, Case{2, 64000, 2}, Case{4, 16000, 36}, Case{4, 24000, 37},
                       Case{4, 32000, 38}, Case{4, 40000, 39}, Case{4, 64000, 0}, Case{3, 32000, 0}}) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.bitRate);
    CHI_AENC_ENC encoder;
    const AencSettings settings{c.type, 8000, 16, c.bitRate, {}};
    EXPECT_EQ(encoder.Init(&settings), c.mode != 0);
    EXPECT_EQ(encoder.mode(), c.mode);
  }
  CHI_AENC_ENC encoder;
  EXPECT_FALSE(encoder.Init(nullptr));
}

}  // namespace
