/*
 * Checks the sound output against a PulseAudio server started for each test, by recording the
 * sink's monitor and measuring what arrived. Each tone test follows the same order. It starts the
 * server and the capture, then creates an AudioLogic and waits in speakersReady until its first
 * silence has played. Only then does it feed synthesized tones at real-time pace and poll the
 * capture until the loud stretches have ended. The resulting samples are cut into channels and
 * loud stretches by the ToneAnalysis helpers, which measure frequency and level. Separate tests
 * cover a format change, losing the server, and the null output used when no server answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/AppContext.h"
#include "media/AudioLogic.h"
#include "media/SoundDevice.h"
#include "media/SoundDevicePulse.h"
#include "tests/media/SpeakersReady.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/SoundCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToneAnalysis.h"

using mc::test::PulseAudioServer;
using mc::test::SoundCapture;
using mc::test::TempFolder;

namespace {

using Clock = std::chrono::steady_clock;

// Two tones, one per channel (the same on both for mono).
std::vector<std::int16_t> twoTones(double left, double right, double amplitude, std::uint32_t rate, double seconds,
                                   int channels) {
  // Frame count is seconds times rate, truncated. For example, 1.5 s at 8000 Hz gives 12000
  // frames: 12000 samples for mono or 24000 interleaved samples for stereo.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Each sample is round(amplitude · sin(2π·f·t)). The left sample is pushed first, so stereo
    // output is interleaved left, right per frame. An amplitude of 8000 stays well inside the
    // int16 range.
    samples.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * left * t))));
    // Any channel count other than 2 gets only the left sample, which is how mono is produced.
    if (channels == 2)
      samples.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * right * t))));
  }
  return samples;
}

// Hands PCM to the output in 20 ms pieces at the pace a camera delivers it.
void feedInRealTime(AudioLogic& logic, const std::vector<std::int16_t>& pcm, std::uint32_t rate, int channels) {
  // A piece holds rate/50 frames (20 ms) of every channel. For example, 48000 Hz stereo gives 960
  // · 2 = 1920 samples, or 3840 bytes. At 8000 Hz mono it is 160 samples.
  const std::size_t piece = rate / 50 * static_cast<std::size_t>(channels);
  // Deadlines advance from this fixed start rather than from the end of each call. Time spent
  // inside EnqueuePcm therefore does not add up to drift. sleep_until returns at once when the
  // loop is behind.
  auto next = Clock::now();
  for (std::size_t start = 0; start < pcm.size(); start += piece) {
    // The last piece may be shorter than 20 ms when the length is not a whole number of pieces.
    const std::size_t count = std::min(piece, pcm.size() - start);
    // The length is passed in bytes, and the sample width is fixed at 16 bits to match the int16
    // samples.
    logic.EnqueuePcm(reinterpret_cast<const std::uint8_t*>(pcm.data() + start),
                     static_cast<std::uint32_t>(count * sizeof(std::int16_t)), rate, 16, channels);
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

// This peak amplitude is also the 0 dB reference for the level check.
constexpr double kAmplitude = 8000;
// A sine of peak 8000 has an RMS of about 5657, far above this threshold. Sink noise stays below
// it.
constexpr double kLoud = 1000;  // RMS threshold between silence and the tone
// Every capture in this file runs at 16000 Hz, so sample counts below convert to time by dividing
// by 16000.
constexpr std::uint32_t kCaptureRate = 16000;

// Records the sink's monitor until `stretches` loud stretches of at least
// `seconds` each have ended (or 8 s have passed), allowing for the sink's
// own latency.
std::vector<std::int16_t> recordUntilTonesEnd(SoundCapture& capture, int channels, double seconds,
                                              std::size_t stretches = 1) {
  // After 8 s the loop gives up and returns whatever was captured, leaving the assertions to fail.
  const auto deadline = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Only channel 0 decides when recording stops.
    const auto left = mc::test::channelOf(capture.samples(), channels, 0);
    // The minimum stretch length is seconds · 16000 samples, so 1.2 s means 19200 samples.
    const auto found = mc::test::loudStretches(left, kCaptureRate, kLoud, static_cast<std::size_t>(seconds * kCaptureRate));
    // The last stretch must be followed by more than a quarter second (4000 samples) of recording.
    // A stretch that merely reaches the end of the samples so far is still playing, so it does not
    // count as ended.
    if (found.size() >= stretches && found.back().end + kCaptureRate / 4 < left.size()) break;
  }
  // Stopping the capture hands back every sample recorded since start.
  return capture.stop();
}

// Each test gets its own temporary application folder through AppContext.
struct SoundFixture : ::testing::Test {
  TempFolder folder;
  void SetUp() override { AppContext::instance().setAppFolder(folder.path()); }
};

// Describes one tone case: its name, the format fed to the output, and the frequency for each
// channel. Mono cases use left only.
struct ToneCase {
  const char* name;
  std::uint32_t rate;
  int channels;
  double left;
  double right;
};
// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

class TonePlayed : public SoundFixture, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(TonePlayed, ReachesTheSinkAtItsFrequencyAndLevel) {
  const ToneCase& c = GetParam();
  PulseAudioServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  // The capture records as many channels as the case feeds, so each channel can be checked on its
  // own.
  SoundCapture capture(kCaptureRate, c.channels);
  ASSERT_TRUE(capture.start()) << capture.error();

  auto logic = AudioLogic::create(createSoundOutput());
  // The stream must be open and playing before the tone starts, otherwise the connection delay
  // would eat its beginning.
  ASSERT_TRUE(mc::test::speakersReady(*logic, c.rate, c.channels));
  // 1.5 s is fed but only 1.2 s is required below. This allows 0.3 s to be lost at the edges.
  feedInRealTime(*logic, twoTones(c.left, c.right, kAmplitude, c.rate, 1.5, c.channels), c.rate, c.channels);
  const auto recorded = recordUntilTonesEnd(capture, c.channels, 1.2);
  // Stats are read before stop so that they describe the playback alone.
  const auto stats = logic->stats();
  logic->stop();

  EXPECT_EQ(stats.droppedQueueFull, 0u) << "sound delivered in real time loses nothing";
  EXPECT_EQ(stats.bytesDroppedRingFull, 0u);
  // A single format means the device is opened exactly once.
  EXPECT_EQ(stats.opens, 1u);
  for (int channel = 0; channel < c.channels; ++channel) {
    const double frequency = channel == 0 ? c.left : c.right;
    const auto samples = mc::test::channelOf(recorded, c.channels, channel);
    const auto stretch = mc::test::loudStretch(samples, kCaptureRate, kLoud);
    // 1.2 · 16000 = 19200 samples of continuous tone are required.
    ASSERT_GE(stretch.size(), 1.2 * kCaptureRate) << "channel " << channel << ": the tone did not reach the sink";
    // The middle skips 1600 samples (0.1 s) at the start and 1600 at the end, keeping fade-in and
    // fade-out out of the measurements.
    const std::span<const std::int16_t> middle(samples.data() + stretch.begin + kCaptureRate / 10,
                                               stretch.size() - kCaptureRate / 5);
    // The measured frequency must lie within 2 Hz of the fed one.
    EXPECT_NEAR(mc::test::dominantFrequency(middle, kCaptureRate), frequency, 2.0) << "channel " << channel;
    // The level is 20·log10(measured/8000) and must lie within ±1 dB. That accepts amplitudes from
    // about 7130 to 8976.
    EXPECT_NEAR(20 * std::log10(mc::test::toneAmplitude(middle, frequency, kCaptureRate) / kAmplitude), 0.0, 1.0)
        << "channel " << channel;
  }
}

// In the stereo case each channel carries a different frequency, so a mixed or swapped channel
// would show the wrong dominant frequency.
INSTANTIATE_TEST_SUITE_P(Cases, TonePlayed,
                         ::testing::Values(ToneCase{"Mono8k", 8000, 1, 440, 440},
                                           ToneCase{"Mono16k", 16000, 1, 1000, 1000},
                                           ToneCase{"Stereo48kKeepsItsChannelsApart", 48000, 2, 600, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundFixture, AFormatChangeReopensTheRealDeviceAndBothTonesAreHeard) {
  PulseAudioServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  SoundCapture capture(kCaptureRate, 1);
  ASSERT_TRUE(capture.start()) << capture.error();

  auto logic = AudioLogic::create(createSoundOutput());
  // The device is first opened for 8000 Hz mono.
  ASSERT_TRUE(mc::test::speakersReady(*logic, 8000, 1));
  feedInRealTime(*logic, twoTones(440, 440, kAmplitude, 8000, 1.5, 1), 8000, 1);
  // Feeding 16000 Hz mono changes the format, which must close the stream and open a second one.
  feedInRealTime(*logic, twoTones(1000, 1000, kAmplitude, 16000, 1.5, 1), 16000, 1);
  // Recording waits for two stretches of at least 1.0 s each.
  const auto recorded = recordUntilTonesEnd(capture, 1, 1.0, 2);
  EXPECT_EQ(logic->stats().opens, 2u);
  logic->stop();

  // The old stream's buffered tail goes with it and the new one buffers
  // before it plays, so the tones may be apart; on a loaded machine a tone
  // may also pause where the stream ran dry. Both must be there, in order.
  const auto stretches = mc::test::loudStretches(recorded, kCaptureRate, kLoud, kCaptureRate / 10);
  std::vector<double> frequencies;
  for (const auto& stretch : stretches) {
    const std::span<const std::int16_t> piece(recorded.data() + stretch.begin, stretch.size());
    // Estimates are rounded to the nearest 10 Hz. For example, 437 becomes 440 and 1003 becomes
    // 1000, so small errors do not look like a new tone.
    const double frequency = std::round(mc::test::dominantFrequency(piece, kCaptureRate) / 10) * 10;
    // Repeats in a row are collapsed, so a tone split by a pause still counts once.
    if (frequencies.empty() || frequencies.back() != frequency) frequencies.push_back(frequency);
  }
  EXPECT_EQ(frequencies, (std::vector<double>{440, 1000})) << "the 440 Hz tone, then the 1000 Hz one";
  // 3 s were fed in total. Requiring 2.5 · 16000 = 40000 loud samples allows 0.5 s to be lost.
  std::size_t heard = 0;
  for (const auto& stretch : stretches) heard += stretch.size();
  EXPECT_GE(heard, 2.5 * kCaptureRate) << "at most half a second lost at the switch";
}

TEST_F(SoundFixture, TheSoundServerGoingAwayNeitherHangsNorStopsThePlayThread) {
  auto server = std::make_unique<PulseAudioServer>();
  ASSERT_TRUE(server->ready()) << server->error();
  auto logic = AudioLogic::create(createSoundOutput());
  // The play thread must have the server's stream before the server goes.
  ASSERT_TRUE(mc::test::speakersReady(*logic, 8000, 1));
  // Counts every record the play thread finished with, whether it was played or dropped.
  auto handled = [&] {
    const auto s = logic->stats();
    return s.played + s.droppedNoDevice + s.droppedQueueFull;
  };
  // The baseline excludes the silence record that speakersReady already handled.
  const auto before = handled();
  // 0.5 s at 8000 Hz is 4000 samples. In pieces of 160 samples that is 25 records per feed, or 75
  // over the three feeds.
  const auto tone = twoTones(440, 440, kAmplitude, 8000, 0.5, 1);
  feedInRealTime(*logic, tone, 8000, 1);
  // The server disappears between the first feed and the second, while the stream is open.
  server.reset();
  feedInRealTime(*logic, tone, 8000, 1);
  feedInRealTime(*logic, tone, 8000, 1);
  // Waits up to 10 s for all 75 records to be handled, so a hanging play thread fails here.
  EXPECT_TRUE(mc::test::eventually([&] { return handled() - before >= 3 * 25u; }, std::chrono::seconds(10)));
  const auto stats = logic->stats();
  logic->stop();
  EXPECT_GE(stats.opens, 2u) << "the output is reopened once the server is gone";
  // Exactly 75 records are expected, so none is counted twice or lost.
  EXPECT_EQ(stats.played + stats.droppedNoDevice + stats.droppedQueueFull - before, 3 * 25u)
      << "every record was handled";
  EXPECT_LE(stats.droppedNoDevice, 1u) << "the null output takes over";
}

TEST_F(SoundFixture, WithoutASoundServerTheNullOutputPlays) {
  TempFolder empty;
  ::setenv("XDG_RUNTIME_DIR", empty.path().c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + empty.file("none")).c_str(), 1);
  // With the runtime folder empty and the server address pointing to a socket that does not exist,
  // no PulseAudio server can be reached.
  auto output = createSoundOutput();
  // Opening still succeeds because the output falls back.
  ASSERT_TRUE(output->open(PcmFormat{8000, 16, 1}, [](std::size_t) {}));
  EXPECT_STREQ(output->name(), "null");

  // A second output is created for the AudioLogic. Its first record needs no speakersReady, since
  // the null output opens at once.
  auto logic = AudioLogic::create(createSoundOutput());
  // 0.2 s at 8000 Hz is 1600 samples, which is 10 records of 160.
  feedInRealTime(*logic, twoTones(440, 440, kAmplitude, 8000, 0.2, 1), 8000, 1);
  // Polls for up to 5 s until all 10 records have played.
  for (const auto deadline = Clock::now() + std::chrono::seconds(5); logic->stats().played < 10 && Clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(logic->stats().played, 10u);
  EXPECT_EQ(logic->stats().droppedNoDevice, 0u);
}

TEST_F(SoundFixture, WithASoundServerPulseAudioComesFirstAndRefusesBadFormats) {
  PulseAudioServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  auto output = createSoundOutput();
  ASSERT_TRUE(output->open(PcmFormat{8000, 16, 1}, [](std::size_t) {}));
  // With a server reachable, the PulseAudio output is chosen over the null one.
  EXPECT_STREQ(output->name(), "pulseaudio");
  output->close();

  // A PulseSoundOutput is tried directly, without the selection logic.
  PulseSoundOutput pulse;
  // The formats are refused in turn for 12-bit samples, zero channels and a zero rate.
  for (const PcmFormat bad : {PcmFormat{8000, 12, 1}, PcmFormat{8000, 16, 0}, PcmFormat{0, 16, 1}})
    EXPECT_FALSE(pulse.open(bad, [](std::size_t) {})) << bad.text();
  // This instance was never opened, so submit must fail.
  EXPECT_FALSE(pulse.submit(0, nullptr, 0)) << "a closed output refuses blocks";
}

}  // namespace
