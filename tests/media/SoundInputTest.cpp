/*
 * Tests PulseSoundInput capture against a test PulseAudio server by playing a tone through the
 * sound output and recording the server's monitor source. The Captured receiver collects delivered
 * buffers under a mutex while the test polls for a long enough loud stretch. Afterwards every
 * buffer must have the requested byte length and format, and each channel's dominant frequency
 * must match its tone. A separate test checks that start fails with a message when no server is
 * reachable or the buffer size is not a whole number of samples.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/AppContext.h"
#include "media/AudioLogic.h"
#include "media/SoundDevicePulse.h"
#include "tests/media/SpeakersReady.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToneAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a capture handed over.
struct Captured {
  // Guards all three vectors, since buffers may arrive on another thread while the test calls
  // copy().
  std::mutex mutex;
  std::vector<std::uint32_t> lengths;
  std::vector<PcmFormat> formats;
  std::vector<std::int16_t> samples;

  ISoundInput::OnPcm receiver() {
    return [this](const std::uint8_t* pcm, std::uint32_t length, const PcmFormat& format) {
      std::lock_guard lock(mutex);
      lengths.push_back(length);
      formats.push_back(format);
      const auto* s = reinterpret_cast<const std::int16_t*>(pcm);
      // length is in bytes, so halving it gives the number of 16-bit samples.
      samples.insert(samples.end(), s, s + length / 2);
    };
  }
  // Returns a copy so analysis runs outside the lock.
  std::vector<std::int16_t> copy() {
    std::lock_guard lock(mutex);
    return samples;
  }
};

struct CaptureCase {
  const char* name;
  int channels;
  // 320 bytes mono is 160 samples (20 ms at 8 kHz); 4096 bytes stereo is 1024 frames (128 ms).
  std::size_t bufferBytes;
  double left;
  double right;
};
// Names each case in gtest output.
void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.name; }

class Capture : public ::testing::TestWithParam<CaptureCase> {
 protected:
  mc::test::TempFolder folder;
  void SetUp() override { AppContext::instance().setAppFolder(folder.path()); }
};

// The talk-back formats: 20 ms mono buffers and 128 ms stereo buffers at 8 kHz.
TEST_P(Capture, DeliversWholeBuffersOfWhatIsPlaying) {
  const CaptureCase& c = GetParam();
  mc::test::PulseAudioServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  const PcmFormat format{8000, 16, c.channels};
  PulseSoundInput input(mc::test::PulseAudioServer::kMonitor);
  Captured captured;
  ASSERT_TRUE(input.start(format, c.bufferBytes, captured.receiver())) << input.lastError();

  std::vector<std::int16_t> tone;
  // 12000 frames (1.5 s) at amplitude 8000, with left and right interleaved when stereo.
  for (std::size_t i = 0; i < 8000 * 3 / 2; ++i) {
    const double t = i / 8000.0;
    tone.push_back(static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * M_PI * c.left * t))));
    if (c.channels == 2) tone.push_back(static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * M_PI * c.right * t))));
  }
  auto speakers = AudioLogic::create(createSoundOutput());
  ASSERT_TRUE(mc::test::speakersReady(*speakers, 8000, c.channels));
  // 160 frames per piece is 20 ms at 8 kHz, so 2 * piece bytes go out per step.
  const std::size_t piece = 160 * static_cast<std::size_t>(c.channels);
  auto next = Clock::now();
  for (std::size_t start = 0; start < tone.size(); start += piece) {
    speakers->EnqueuePcm(reinterpret_cast<const std::uint8_t*>(tone.data() + start),
                         static_cast<std::uint32_t>(piece * 2), 8000, 16, c.channels);
    next += std::chrono::milliseconds(20);
    // Sleeping until absolute deadlines keeps the pace from drifting as sleep overshoots add up.
    std::this_thread::sleep_until(next);
  }
  mc::test::Stretch loud;
  for (const auto deadline = Clock::now() + std::chrono::seconds(6); Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto left = mc::test::channelOf(captured.copy(), c.channels, 0);
    loud = mc::test::loudStretch(left, 8000, 1000);
    // Stops once the left channel holds at least 1 s (8000 samples) of loud signal followed by at
    // least 2000 quieter samples, so the whole tone has arrived.
    if (loud.size() >= 8000 && loud.end + 2000 < left.size()) break;
  }
  input.stop();
  speakers->stop();

  std::lock_guard lock(captured.mutex);
  for (std::size_t i = 0; i < captured.lengths.size(); ++i) {
    // Every delivered buffer must be exactly the requested size.
    ASSERT_EQ(captured.lengths[i], c.bufferBytes) << "buffer " << i;
    ASSERT_EQ(captured.formats[i], format);
  }
  for (int channel = 0; channel < c.channels; ++channel) {
    const auto samples = mc::test::channelOf(captured.samples, c.channels, channel);
    const auto stretch = mc::test::loudStretch(samples, 8000, 1000);
    ASSERT_GE(stretch.size(), 8000u) << "channel " << channel << ": the tone was not captured";
    // Trims 800 samples (0.1 s) from each end of the loud stretch; the size check above keeps the
    // span positive.
    const std::span<const std::int16_t> middle(samples.data() + stretch.begin + 800, stretch.size() - 1600);
    // The tone must be found within 2 Hz.
    EXPECT_NEAR(mc::test::dominantFrequency(middle, 8000), channel == 0 ? c.left : c.right, 2) << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Capture,
                         ::testing::Values(CaptureCase{"Mono20ms", 1, 320, 1000, 1000},
                                           CaptureCase{"Stereo128ms", 2, 4096, 500, 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureStart, FailsWithAReasonWhenThereIsNoSoundServerOrTheBuffersDoNotFit) {
  mc::test::TempFolder empty;
  AppContext::instance().setAppFolder(empty.path());
  ::setenv("XDG_RUNTIME_DIR", empty.path().c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + empty.file("none")).c_str(), 1);
  auto input = createSoundInput();
  EXPECT_FALSE(input->start(PcmFormat{8000, 16, 1}, 320, {}));
  EXPECT_FALSE(input->lastError().empty());

  PulseSoundInput odd;
  // 321 bytes is not a whole number of 16-bit samples, and the error must name the size.
  EXPECT_FALSE(odd.start(PcmFormat{8000, 16, 1}, 321, {})) << "a buffer must hold whole samples";
  EXPECT_NE(odd.lastError().find("321"), std::string::npos) << odd.lastError();
}

}  // namespace
