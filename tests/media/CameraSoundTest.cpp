// Camera sound through the real pipeline: frames in a camera's CBufferManage,
// the dispatch loop's audio step with the real decoders, the recorder's audio
// side and the speakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/AppContext.h"
#include "media/AacDecoder.h"
#include "media/AudioDecoders.h"
#include "media/AudioLogic.h"
#include "media/CMediaPipeline.h"
#include "media/G711Decoder.h"
#include "tests/media/AacToneEncoder.h"
#include "tests/media/FakeSoundOutput.h"
#include "tests/media/SpeakersReady.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/SoundCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToneAnalysis.h"

namespace {

using mc::media::AudioFormat;
using Clock = std::chrono::steady_clock;

// A-law code of a linear sample: the code whose expansion is nearest
// (a search over the decoder's own table keeps the test free of a second
// encoder implementation).
std::uint8_t alawCode(std::int16_t sample) {
  // Ties keep the lower code, because a later code replaces best only when its expansion is
  // strictly closer to the sample; best starts at 0 and the loop starts at 1.
  int best = 0;
  for (int code = 1; code < 256; ++code)
    if (std::abs(alawToLinear(static_cast<std::uint8_t>(code)) - sample) <
        std::abs(alawToLinear(static_cast<std::uint8_t>(best)) - sample))
      best = code;
  return static_cast<std::uint8_t>(best);
}

// Camera frames carrying `seconds` of a tone, as the relay delivers them.
struct CameraSound {
  AudioFormat format;
  std::vector<std::vector<std::uint8_t>> frames;
  // The playing time of one frame. The sound-server test uses it to pace its pushes in real time:
  // 0.02 s for A-law (160 samples at 8000 Hz) and 1024 / 16000 = 0.064 s for AAC.
  double frameSeconds;
};

// Each 8 kHz sample becomes one A-law byte, and the bytes are cut into 160-byte frames of 20 ms
// each. One second gives 8000 bytes, which is 50 frames.
CameraSound g711Camera(double frequency, double seconds) {
  CameraSound sound{AudioFormat{8000, 16, 1, mc::media::kCodecG711A}, {}, 0.02};
  std::vector<std::uint8_t> codes;
  for (const std::int16_t s : mc::test::makeTone(frequency, 8000, 8000, seconds)) codes.push_back(alawCode(s));
  // The min clamps the end of the last frame, so a tail shorter than 160 bytes becomes a shorter
  // last frame instead of reading past the codes.
  for (std::size_t start = 0; start < codes.size(); start += 160)
    sound.frames.emplace_back(codes.begin() + static_cast<std::ptrdiff_t>(start),
                              codes.begin() + static_cast<std::ptrdiff_t>(std::min(start + 160, codes.size())));
  return sound;
}

// The tone is made at 16 kHz mono and encoded into ADTS frames. Each frame holds 1024 samples,
// which is where frameSeconds comes from.
CameraSound aacCamera(double frequency, double seconds) {
  CameraSound sound{AudioFormat{16000, 16, 1, mc::media::kCodecAac}, {}, 1024.0 / 16000};
  sound.frames = mc::test::encodeAdts(mc::test::makeTone(frequency, 8000, 16000, seconds), 16000, 1, 32000);
  return sound;
}

// The recorder's audio face: keeps every block it is given.
class RecorderAudio final : public IAduioDo {
 public:
  RecorderAudio() : IAduioDo(SxtParam::create("1001")) {}
  // The length is in bytes and the data is read as 16-bit samples, so length / 2 samples are kept
  // and an odd last byte is ignored. The lock is needed because the pipeline calls this from its
  // dispatch path while the test reads the results.
  bool Process(const std::uint8_t* pcm, std::uint32_t length, std::uint32_t rate, std::int32_t bits,
               std::int32_t channels) override {
    std::lock_guard guard(mutex_);
    // One format is stored per call, so the test can check that every block arrived in the codec's
    // own rate.
    formats_.push_back({rate, bits, channels});
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm);
    samples_.insert(samples_.end(), samples, samples + length / 2);
    lengths_.push_back(length);
    return true;
  }
  std::vector<std::int16_t> samples() {
    std::lock_guard guard(mutex_);
    return samples_;
  }
  std::vector<PcmFormat> formats() {
    std::lock_guard guard(mutex_);
    return formats_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<std::uint32_t> lengths_;
  std::vector<PcmFormat> formats_;
};

struct Pane : IVideoState {};

struct CameraSoundFixture : ::testing::Test {
  mc::test::TempFolder temp;
  // The test pushes frames into buffers and the pipeline reads them, so both sides hold the same
  // CBufferManage.
  std::shared_ptr<CBufferManage> buffers = std::make_shared<CBufferManage>();
  std::shared_ptr<Pane> pane = std::make_shared<Pane>();
  std::shared_ptr<RecorderAudio> recorder = std::make_shared<RecorderAudio>();

  // Each test points the application folder at its own temporary folder.
  void SetUp() override { AppContext::instance().setAppFolder(temp.path()); }

  // The recorder handlers have no video side (nullptr) and share the fixture's RecorderAudio. The
  // real createAudioDecoder is used, so the codec is decoded for real, and the speakers are
  // whatever the test passes in.
  PipelineFactory factory(std::shared_ptr<IPcmOutput> speakers) {
    PipelineFactory f;
    f.makeRecorder = [this](const HandlerContext&) { return RecorderHandlers{nullptr, recorder}; };
    f.makeAudioDecoder = createAudioDecoder;
    f.soundOutput = std::move(speakers);
    f.captureFolder = [this] { return temp.path(); };
    return f;
  }

  // Builds a frame as the relay delivers it: word 0 carries the live-audio tag in its upper 16
  // bits, word 2 the payload length and word 3 the packed audio format. An ASSERT failure here
  // returns from push only, not from the test.
  void push(const CameraSound& sound, std::size_t index) {
    const auto& payload = sound.frames[index];
    AudioFramePtr frame = buffers->AcquireAudioFrame(static_cast<std::int32_t>(payload.size()));
    ASSERT_TRUE(frame);
    frame->header[0] = mc::media::kTagLiveAudio << 16;
    frame->header[2] = static_cast<std::uint32_t>(payload.size());
    frame->header[3] = mc::media::makeAudioFormatWord(sound.format);
    std::memcpy(frame->payload.data(), payload.data(), payload.size());
    buffers->PushAudioFrame(std::move(frame));
  }
};

// rate is the PCM rate the decoder must deliver. blockBytes is the PCM size of one camera frame:
// 160 samples × 2 bytes = 320 for A-law, 1024 × 2 = 2048 for AAC.
struct CodecCase {
  const char* name;
  CameraSound (*make)(double, double);
  std::uint32_t rate;
  std::uint32_t blockBytes;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

class CameraCodec : public CameraSoundFixture, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CameraCodec, IsDecodedForTheRecorderAndReachesTheSpeakersOnlyWhileSoundIsOn) {
  const CodecCase& c = GetParam();
  const CameraSound sound = c.make(1000, 1.0);
  auto device = std::make_shared<mc::test::FakeSoundState>();
  device->completeAtOnce = true;
  auto speakers = AudioLogic::create(std::make_unique<mc::test::FakeSoundOutput>(device));
  CMediaPipeline pipeline(SxtParam::create("1001"), buffers, factory(speakers));
  // With Manual dispatch nothing runs until DispatchPass, so each pushed frame is handled inside
  // the loop before the next one is pushed.
  pipeline.BuildPipeline(pane, 9, {}, CMediaPipeline::Dispatch::Manual);

  // Holds once every queued block has been either played or dropped for lack of a device.
  const auto allPlayed = [&] {
    const auto s = speakers->stats();
    return s.played + s.droppedNoDevice >= s.queued;
  };
  const std::size_t half = sound.frames.size() / 2;
  for (std::size_t i = 0; i < sound.frames.size(); ++i) {
    // Sound is switched on at the middle frame. The first half is decoded for the recorder only,
    // the second half for both the recorder and the speakers.
    if (i == half) pipeline.soundOn = true;
    push(sound, i);
    pipeline.DispatchPass();
    // A camera delivers in real time; let the play thread keep up.
    ASSERT_TRUE(mc::test::eventually(allPlayed, std::chrono::seconds(10)));
  }
  // The statistics are taken before StopPipeline.
  const auto stats = pipeline.stats();
  pipeline.StopPipeline();
  ASSERT_TRUE(mc::test::eventually(allPlayed, std::chrono::seconds(10)));
  speakers->stop();

  EXPECT_EQ(stats.audioFramesHandled, sound.frames.size());
  EXPECT_EQ(stats.audioExceptions, 0u);
  for (const PcmFormat& f : recorder->formats()) ASSERT_EQ(f, (PcmFormat{c.rate, 16, 1}));
  const auto recorded = recorder->samples();
  // Samples divided by rate gives seconds. For A-law, one second is 8000 samples.
  const double heardSeconds = static_cast<double>(recorded.size()) / c.rate;
  EXPECT_NEAR(heardSeconds, 1.0, 0.15) << "the recorder gets the whole stream";
  // Only the middle half of the recording is analysed, so the start and end of the stream do not
  // affect the frequency.
  const std::span<const std::int16_t> middle(recorded.data() + recorded.size() / 4, recorded.size() / 2);
  EXPECT_NEAR(mc::test::dominantFrequency(middle, c.rate), 1000, 2);

  // Only what was decoded after sound was switched on was queued for the speakers.
  const auto expectedBytes = static_cast<double>(sound.frames.size() - half) * c.blockBytes;
  // For A-law: 50 frames, with half = 25, gives 25 × 320 = 8000 bytes expected. The tolerance is
  // one block plus 1024 bytes.
  EXPECT_NEAR(static_cast<double>(speakers->stats().bytesWritten), expectedBytes, c.blockBytes + 1024.0);
  EXPECT_EQ(speakers->stats().droppedQueueFull, 0u);
  std::lock_guard lock(device->mutex);
  ASSERT_FALSE(device->opened.empty());
  // The first format the fake device was opened with must be the codec's rate, mono, 16-bit.
  EXPECT_EQ(device->opened.front(), (PcmFormat{c.rate, 16, 1}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraCodec,
                         ::testing::Values(CodecCase{"G711", g711Camera, 8000, 320},
                                           CodecCase{"AacMono", aacCamera, 16000, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDecoders, AreChosenByTheCodecOfTheFirstFrame) {
  EXPECT_NE(dynamic_cast<AacDecoder*>(createAudioDecoder({16000, 16, 1, mc::media::kCodecAac}).get()), nullptr);
  EXPECT_NE(dynamic_cast<G711Decoder*>(createAudioDecoder({8000, 16, 1, mc::media::kCodecG711A}).get()), nullptr);
  // Only the AAC and A-law codec values get a decoder; every other value here yields nullptr.
  for (const int codec : {1, 2, 4, 7, -1}) EXPECT_EQ(createAudioDecoder({8000, 16, 1, codec}), nullptr) << codec;
}

// The camera's tone from the dispatch thread through the program's sound
// output to a real sound server.
TEST_P(CameraCodec, IsHeardOnTheSoundServer) {
  const CodecCase& c = GetParam();
  mc::test::PulseAudioServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  // Capture is always 16 kHz mono, whatever the codec's rate, so the analysis below works in 16000
  // samples per second.
  mc::test::SoundCapture capture(16000, 1);
  ASSERT_TRUE(capture.start()) << capture.error();
  auto speakers = AudioLogic::create(createSoundOutput());
  ASSERT_TRUE(mc::test::speakersReady(*speakers, c.rate, 1));
  CMediaPipeline pipeline(SxtParam::create("1001"), buffers, factory(speakers));
  // Thread dispatch runs the pipeline's own loop, so frames are handled while the test sleeps
  // between pushes.
  pipeline.BuildPipeline(pane, 9, {}, CMediaPipeline::Dispatch::Thread);
  pipeline.soundOn = true;

  const CameraSound sound = c.make(700, 2.0);
  // Advancing next by one frame's duration and sleeping until it keeps the pushes in step with the
  // clock without drift. For A-law that is 20000 µs per frame, or 100 frames for two seconds.
  auto next = Clock::now();
  for (std::size_t i = 0; i < sound.frames.size(); ++i) {
    push(sound, i);
    next += std::chrono::microseconds(static_cast<long>(sound.frameSeconds * 1e6));
    std::this_thread::sleep_until(next);
  }
  // A loaded machine may starve the sound server or the play thread for a
  // moment: the tone may then arrive in pieces (underruns), but all of it arrives.
  std::vector<std::int16_t> heard;
  std::vector<mc::test::Stretch> pieces;
  std::size_t loud = 0;
  // Polls every 250 ms for up to 6 s. It stops once at least 1.5 s of loud sound (24000 samples)
  // was heard and the last loud stretch ended more than 4000 samples (0.25 s) before the capture's
  // end. pieces.back() is reached only after loud ≥ 24000, which needs at least one stretch.
  for (const auto deadline = Clock::now() + std::chrono::seconds(6); Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    heard = capture.samples();
    pieces = mc::test::loudStretches(heard, 16000, 1000, 800);
    loud = 0;
    for (const auto& piece : pieces) loud += piece.size();
    if (loud >= 16000 * 1.5 && pieces.back().end + 4000 < heard.size()) break;
  }
  capture.stop();
  pipeline.StopPipeline();
  speakers->stop();

  ASSERT_GE(loud, 16000 * 1.5) << "the camera's tone did not reach the sound server (" << pieces.size() << " pieces)";
  const auto longest = *std::max_element(pieces.begin(), pieces.end(),
                                         [](const auto& a, const auto& b) { return a.size() < b.size(); });
  // 4800 samples is 0.3 s at 16 kHz.
  ASSERT_GE(longest.size(), 4800u);
  // 800 samples (50 ms) are cut from each end of the longest stretch. At the minimum of 4800, that
  // leaves 3200 samples for the frequency check.
  const std::span<const std::int16_t> middle(heard.data() + longest.begin + 800, longest.size() - 1600);
  EXPECT_NEAR(mc::test::dominantFrequency(middle, 16000), 700, 2);
}

}  // namespace
