/*
 * Tests the AAC and G.711 A-law decoders through a sink that copies every PCM block it is handed.
 * AAC tests encode tones with encodeAdts and check block counts, block format, frequency and
 * level. They then check recovery from corrupt, truncated, garbage and refused input. They also
 * check that long runs of refused or undecodable frames leave heap growth small and log a single
 * line. G.711 tests compare all 256 codes with a table derived from the standard, check
 * g711aDecode's return values and bounds, and check how frames are split into blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Set for Clang's feature test or GCC's predefined macros, so allocatedBytes reads the sanitizer
// allocator's count instead of mallinfo2.
#define MC_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MC_SANITIZER_ALLOCATOR 1
#endif
#ifdef MC_SANITIZER_ALLOCATOR
// The sanitizer runtimes' allocator statistics (<sanitizer/allocator_interface.h>,
// which GCC does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "core/OLog.h"
#include "media/AacDecoder.h"
#include "media/G711Decoder.h"
#include "tests/media/AacToneEncoder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToneAnalysis.h"

using mc::test::encodeAdts;
using mc::test::makeTone;

namespace {

// One copied block: length is in bytes, and samples holds length / 2 values since 16-bit PCM is
// assumed.
struct Block {
  std::vector<std::int16_t> samples;
  std::uint32_t length;
  std::uint32_t rate;
  std::int32_t bits;
  std::int32_t channels;
};

// Collects what a decoder hands on.
struct Collected final : IPcmSink {
  std::vector<Block> blocks;
  // Copies the bytes into owned storage so later checks do not rely on the decoder's buffer.
  void OnPcm(const PcmBlock& pcm) override {
    Block block{std::vector<std::int16_t>(pcm.length / 2), pcm.length, pcm.sampleRate, pcm.bitsPerSample,
                pcm.channels};
    std::memcpy(block.samples.data(), pcm.data, pcm.length);
    blocks.push_back(std::move(block));
  }
  // Concatenates all blocks in arrival order into one interleaved stream.
  std::vector<std::int16_t> all() const {
    std::vector<std::int16_t> samples;
    for (const auto& b : blocks) samples.insert(samples.end(), b.samples.begin(), b.samples.end());
    return samples;
  }
};

std::uint32_t size32(const std::vector<std::uint8_t>& bytes) { return static_cast<std::uint32_t>(bytes.size()); }

// What an AAC frame announces; the AAC decoder reads the stream's own headers.
const mc::media::AudioFormat kAac{16000, 16, 1, mc::media::kCodecAac};

// Converts an amplitude ratio to dB; 0.9 gives about -0.92, inside the 1 dB tolerance used below.
double decibels(double ratio) { return 20 * std::log10(ratio); }

// ---- AAC ------------------------------------------------------------------

struct AacCase {
  const char* name;
  std::uint32_t rate;
  int channels;
  double frequency;
  long bitRate;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const AacCase& c, std::ostream* out) { *out << c.name; }

class AacTone : public ::testing::TestWithParam<AacCase> {};

TEST_P(AacTone, DecodesToTheToneAtItsRateLevelAndChannelCount) {
  const AacCase& c = GetParam();
  constexpr double kAmplitude = 10000;
  // One second of tone at the case's rate and channel count.
  const auto pcm = makeTone(c.frequency, kAmplitude, c.rate, 1.0, c.channels);
  const auto frames = encodeAdts(pcm, c.rate, c.channels, c.bitRate);
  ASSERT_GT(frames.size(), 5u);

  auto decoder = AacDecoder::create(c.rate);
  ASSERT_TRUE(decoder);
  Collected out;
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(decoder->Decode(frames[i].data(), size32(frames[i]), kAac, out)) << "frame " << i;

  EXPECT_EQ(decoder->sampleRate(), c.rate) << "dontUpSampleImplicitSBR must keep the real rate";
  // With a one-second tone, frames.size() - 1 blocks are expected because the first frame hands
  // nothing on.
  ASSERT_EQ(out.blocks.size(), frames.size() - 1) << "every frame but the first yields one block";
  for (const auto& block : out.blocks) {
    // 1024 samples per channel at 2 bytes each: 2048 bytes for mono, 4096 for stereo.
    ASSERT_EQ(block.length, 1024u * 2 * static_cast<unsigned>(c.channels));
    ASSERT_EQ(block.rate, c.rate);
    ASSERT_EQ(block.bits, 16);
    ASSERT_EQ(block.channels, c.channels);
  }
  const auto decoded = out.all();
  for (int channel = 0; channel < c.channels; ++channel) {
    const auto samples = mc::test::channelOf(decoded, c.channels, channel);
    // The steady middle, away from the encoder's start-up and tail.
    const std::span<const std::int16_t> middle(samples.data() + samples.size() / 4, samples.size() / 2);
    // Frequency must lie within 2 Hz, and the level within 1 dB of the encoded amplitude.
    EXPECT_NEAR(mc::test::dominantFrequency(middle, c.rate), c.frequency, 2.0) << "channel " << channel;
    EXPECT_NEAR(decibels(mc::test::toneAmplitude(middle, c.frequency, c.rate) / kAmplitude), 0.0, 1.0)
        << "channel " << channel;
  }
}

// Covers mono and stereo at four ADTS rates; the lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Cases, AacTone,
                         ::testing::Values(AacCase{"Mono8k", 8000, 1, 440, 24000},
                                           AacCase{"Mono16k", 16000, 1, 1000, 32000},
                                           AacCase{"Stereo44k", 44100, 2, 1000, 128000},
                                           AacCase{"Stereo48k", 48000, 2, 3000, 128000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each test gets a fresh decoder and the frames of a one-second 1000 Hz tone at 16 kHz mono.
struct AacStream : ::testing::Test {
  std::vector<std::vector<std::uint8_t>> frames = encodeAdts(makeTone(1000, 8000, 16000, 1.0), 16000, 1, 32000);
  std::unique_ptr<AacDecoder> decoder = AacDecoder::create(16000);
  Collected out;

  bool decode(const std::vector<std::uint8_t>& payload) {
    return decoder->Decode(payload.data(), size32(payload), kAac, out);
  }
};

// Three whole frames in one payload must each be decoded, not only the first.
TEST_F(AacStream, APayloadOfSeveralFramesDecodesThemAll) {
  std::vector<std::uint8_t> three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), frames[static_cast<std::size_t>(i)].begin(), frames[static_cast<std::size_t>(i)].end());
  ASSERT_TRUE(decode(three));
  EXPECT_EQ(out.blocks.size(), 2u) << "three frames, the first without output";
  ASSERT_TRUE(decode(frames[3]));
  EXPECT_EQ(out.blocks.size(), 3u);
}

TEST_F(AacStream, ACorruptFrameIsLostAloneAndTheStreamGoesOn) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(decode(frames[static_cast<std::size_t>(i)]));
  const std::size_t before = out.blocks.size();

  auto broken = frames[4];
  // Overwrites only the payload after the 7-byte header, so the header still parses while the
  // audio data is damaged.
  for (std::size_t i = 7; i < broken.size(); ++i) broken[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
  decode(broken);  // may or may not be detected; must not crash or poison the decoder
  // Five bytes are fewer than the 7-byte header, so this decode must fail.
  std::vector<std::uint8_t> truncated(frames[5].begin(), frames[5].begin() + 5);
  EXPECT_FALSE(decode(truncated)) << "a frame shorter than its header";

  const std::size_t afterDamage = out.blocks.size();
  for (std::size_t i = 6; i < 12; ++i) EXPECT_TRUE(decode(frames[i])) << "frame " << i;
  // Six good frames must yield at least five blocks after the damage.
  EXPECT_GE(out.blocks.size() - afterDamage, 5u) << "the decoder must recover after damaged frames";
  EXPECT_GE(afterDamage, before);
}

// 300 bytes of 0x42 carry no sync word; the decoder must stay uninitialised and start cleanly on
// the real frames.
TEST_F(AacStream, AFirstPayloadWithoutADTSHeaderDoesNotLockTheDecoder) {
  const std::vector<std::uint8_t> garbage(300, 0x42);
  EXPECT_FALSE(decode(garbage));
  EXPECT_FALSE(decoder->initialised());
  for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(decode(frames[i])) << "frame " << i;
  EXPECT_EQ(out.blocks.size(), 4u);
  EXPECT_EQ(out.blocks.back().channels, 1);
  // Five frames yield four blocks, the first frame giving none.
  EXPECT_EQ(out.blocks.back().length, 2048u) << "a mono frame of 1024 samples is handed on as 2048 bytes";
}

// A zero length with a valid pointer succeeds with no output; a null pointer with a nonzero length
// fails.
TEST_F(AacStream, EmptyAndNullPayloadsYieldNothing) {
  EXPECT_TRUE(decoder->Decode(frames[0].data(), 0, kAac, out));
  EXPECT_FALSE(decoder->Decode(nullptr, 10, kAac, out));
  EXPECT_TRUE(out.blocks.empty());
}

// Bytes the process holds on the heap: the sanitizer allocator's count in the
// sanitizer builds, the C library's otherwise.
long long allocatedBytes() {
#ifdef MC_SANITIZER_ALLOCATOR
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  // uordblks is glibc's count of bytes in allocated chunks.
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// ADTS frames whose stream header FAAD2 refuses: object type SSR (after it
// has set part of the decoder up; the first of these is a fuzz finding's) and
// a reserved sampling frequency index.
const std::vector<std::vector<std::uint8_t>> kRefusedFrames = {
    {0xFF, 0xFF, 0x8B, 0xE2, 0x80, 0x00, 0x10, 0xF7},        // SSR, 64 kHz
    {0xFF, 0xF1, 0xAC, 0x40, 0x01, 0x1F, 0xFC, 0x00, 0x00},  // SSR, 8 kHz mono
    {0xFF, 0xF1, 0x7C, 0x40, 0x01, 0x1F, 0xFC, 0x00},        // LC, frequency index 15
};

// The 50 warm-up rounds are excluded from the heap measurement. The 2000 measured rounds refuse
// 6000 frames, and refusedHeaders must count all 6150.
TEST(AacRefusedHeaders, ALongRunNeitherGrowsMemoryNorFillsTheLog) {
  mc::test::TempFolder temp;
  OLog::install(std::make_unique<OLog>("audio.txt", temp.path()));
  auto decoder = AacDecoder::create(8000);
  ASSERT_TRUE(decoder);
  Collected out;
  auto refuseRounds = [&](int rounds) {
    for (int round = 0; round < rounds; ++round)
      for (const auto& frame : kRefusedFrames) ASSERT_FALSE(decoder->Decode(frame.data(), size32(frame), kAac, out));
  };
  constexpr int kWarmUp = 50, kRounds = 2000;
  refuseRounds(kWarmUp);  // first-use allocations of the library and the log file
  const long long before = allocatedBytes();
  refuseRounds(kRounds);
  // Measured before the log is uninstalled, so tearing the log down cannot hide growth.
  const long long grown = allocatedBytes() - before;
  OLog::install(nullptr);

  const auto frames = static_cast<std::uint32_t>((kWarmUp + kRounds) * kRefusedFrames.size());
  EXPECT_FALSE(decoder->initialised());
  EXPECT_EQ(decoder->refusedHeaders(), frames);
  // Stores the growth in gtest's report so it can be tracked across runs.
  RecordProperty("heap_growth_bytes", std::to_string(grown));
  // On one handle, FAAD2 lost about 13.6 KB at each initialisation after an
  // SSR refusal.
  EXPECT_LT(grown, 4096) << "heap grew by " << grown << " bytes over " << kRounds * kRefusedFrames.size()
                         << " refused frames";

  const std::string log = mc::test::readFile(temp.path() + "/Log/audio.txt");
  std::size_t lines = 0;
  // Counts every "AAC " occurrence: across all refusals exactly one line is expected, and it must
  // contain the searched text.
  for (std::size_t at = log.find("AAC "); at != std::string::npos; at = log.find("AAC ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("object type 3, sampling frequency index 2"), std::string::npos) << log;
}

// 200 failures on a header FAAD2 accepts must leave the decoder initialised and produce only one
// "AAC decode" line.
TEST(AacUndecodable, ARunOfUndecodableFramesIsLoggedOnce) {
  mc::test::TempFolder temp;
  OLog::install(std::make_unique<OLog>("audio.txt", temp.path()));
  auto decoder = AacDecoder::create(8000);
  Collected out;
  // A header FAAD2 accepts (Main, 8 kHz, 8 channels) on a frame it cannot decode.
  const std::vector<std::uint8_t> frame{0xFF, 0xFF, 0x2D, 0xDC, 0xCC, 0x00, 0x00, 0x00};
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(decoder->Decode(frame.data(), size32(frame), kAac, out));
  OLog::install(nullptr);
  EXPECT_TRUE(decoder->initialised());
  const std::string log = mc::test::readFile(temp.path() + "/Log/audio.txt");
  std::size_t lines = 0;
  for (std::size_t at = log.find("AAC decode"); at != std::string::npos; at = log.find("AAC decode", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

// 60 refused frames first, then 10 valid ones, which must give the same 9 blocks as a fresh
// decoder.
TEST_F(AacStream, RefusedHeadersFirstThenAValidStreamDecodesAsIfAlone) {
  for (int round = 0; round < 20; ++round)
    for (const auto& frame : kRefusedFrames) ASSERT_FALSE(decode(frame));
  for (std::size_t i = 0; i < 10; ++i) ASSERT_TRUE(decode(frames[i])) << "frame " << i;
  EXPECT_TRUE(decoder->initialised());
  EXPECT_EQ(decoder->sampleRate(), 16000u) << "nothing of the refused 64 kHz header may stay";

  // The same frames through a decoder that never saw a refused header.
  auto alone = AacDecoder::create(16000);
  Collected reference;
  for (std::size_t i = 0; i < 10; ++i) ASSERT_TRUE(alone->Decode(frames[i].data(), size32(frames[i]), kAac, reference));
  ASSERT_EQ(out.blocks.size(), 9u);
  EXPECT_EQ(out.all(), reference.all());
  EXPECT_EQ(out.blocks.back().channels, 1);
}

// Sizes run from 7 to 306 bytes, filled from a linear congruential generator's top byte. The sync
// bytes are forced so the decoder gets past the header search. Results are ignored; only crashes,
// hangs and odd block lengths fail.
TEST(AacNoise, RandomBytesBehindAnADTSHeaderNeverCrashOrHang) {
  auto decoder = AacDecoder::create(8000);
  Collected out;
  std::uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(7 + round % 400));
    for (auto& b : payload) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    payload[0] = 0xFF;
    payload[1] = 0xF1;
    decoder->Decode(payload.data(), size32(payload), kAac, out);
  }
  for (const auto& block : out.blocks) EXPECT_EQ(block.length % 2, 0u);
}

// ---- G.711 A-law ------------------------------------------------------------

// The A-law decoder table of ITU-T G.711, written from its definition: the
// line code's even bits are inverted; bit 7 = sign (1 positive), bits 6-4 =
// segment s, bits 3-0 = step q. Segment 0 decodes to 2q + 1, segment s >= 1
// to 2^s * (q + 16) + 2^(s - 1), in units of the 13-bit scale; 16-bit output
// is that value times 8.
std::int16_t referenceAlaw(std::uint8_t line) {
  const int code = line ^ 0x55;
  const int s = (code >> 4) & 7;
  const int q = code & 15;
  const int magnitude = s == 0 ? 2 * q + 1 : (1 << s) * (q + 16) + (1 << (s - 1));
  return static_cast<std::int16_t>((code & 0x80 ? 1 : -1) * magnitude * 8);
}

TEST(G711, EveryCodeExpandsAsTheStandardDefinesIt) {
  for (int code = 0; code < 256; ++code)
    ASSERT_EQ(alawToLinear(static_cast<std::uint8_t>(code)), referenceAlaw(static_cast<std::uint8_t>(code))) << code;
  // Fixed points of the standard's table.
  EXPECT_EQ(alawToLinear(0xD5), 8);
  EXPECT_EQ(alawToLinear(0x55), -8);
  EXPECT_EQ(alawToLinear(0xAA), 32256);
  EXPECT_EQ(alawToLinear(0x2A), -32256);
}

// count is input bytes, capacity is output bytes, and result is the expected return value.
struct G711Case {
  const char* name;
  bool nullInput;
  bool nullOutput;
  std::size_t count;
  std::size_t capacity;
  int result;
};
void PrintTo(const G711Case& c, std::ostream* out) { *out << c.name; }

class G711Call : public ::testing::TestWithParam<G711Case> {};

TEST_P(G711Call, ReturnsTheOutputSizeOrMinusOne) {
  const G711Case& c = GetParam();
  // Both buffers get one extra byte, and 0xEE sentinels detect writes on failure or past capacity.
  std::vector<std::uint8_t> in(c.count + 1, 0xD5), out(c.capacity + 1, 0xEE);
  EXPECT_EQ(g711aDecode(c.nullInput ? nullptr : in.data(), c.count, c.nullOutput ? nullptr : out.data(), c.capacity),
            c.result);
  if (c.result < 0) {
    EXPECT_EQ(out[0], 0xEE) << "nothing written on failure";
  }
  EXPECT_EQ(out[c.capacity], 0xEE) << "never past the output's capacity";
}

// Each input byte needs two output bytes: 5120 bytes fill 10240 exactly, while 5121 would need
// 10242 and fail. Null buffers fail even when count is 0.
INSTANTIATE_TEST_SUITE_P(Cases, G711Call,
                         ::testing::Values(G711Case{"OneFrame", false, false, 160, 10240, 320},
                                           G711Case{"FillsTheBuffer", false, false, 5120, 10240, 10240},
                                           G711Case{"OneByteTooMany", false, false, 5121, 10240, -1},
                                           G711Case{"AllEmpty", true, true, 0, 0, -1},
                                           G711Case{"NothingToDecode", false, false, 0, 10240, 0},
                                           G711Case{"NullInput", true, false, 160, 10240, -1},
                                           G711Case{"NullOutput", false, true, 160, 10240, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(G711, DecodesIntoNativeSixteenBitSamples) {
  const std::uint8_t in[] = {0xD5, 0x2A, 0xAA};
  std::int16_t out[3] = {};
  // Read back through int16_t, so the bytes must be in native order.
  ASSERT_EQ(g711aDecode(in, 3, reinterpret_cast<std::uint8_t*>(out), sizeof out), 6);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], -32256);
  EXPECT_EQ(out[2], 32256);
}

// blockLengths lists each handed block's bytes; handedRate and handedChannels are what the sink
// must receive.
struct G711FrameCase {
  const char* name;
  std::size_t length;
  std::uint32_t rate;
  int channels;
  std::vector<std::uint32_t> blockLengths;
  std::uint32_t handedRate;
  int handedChannels;
};
void PrintTo(const G711FrameCase& c, std::ostream* out) { *out << c.name; }

class G711Frame : public ::testing::TestWithParam<G711FrameCase> {};

TEST_P(G711Frame, IsHandedOnWholeAsSixteenBitPcm) {
  const G711FrameCase& c = GetParam();
  std::vector<std::uint8_t> payload(c.length);
  // Stepping by 7 modulo 256 reaches every byte value across the longer payloads.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  G711Decoder decoder;
  Collected out;
  const mc::media::AudioFormat format{c.rate, 16, c.channels, mc::media::kCodecG711A};
  ASSERT_TRUE(decoder.Decode(payload.data(), size32(payload), format, out));
  std::vector<std::uint32_t> lengths;
  for (const auto& b : out.blocks) {
    lengths.push_back(b.length);
    EXPECT_EQ(b.rate, c.handedRate);
    EXPECT_EQ(b.bits, 16);
    EXPECT_EQ(b.channels, c.handedChannels);
  }
  EXPECT_EQ(lengths, c.blockLengths);
  const auto samples = out.all();
  ASSERT_EQ(samples.size(), payload.size());
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], referenceAlaw(payload[i])) << i;
}

// 6000 bytes decode to 12000 and are split at 10240. With 3 channels the cut falls on a multiple
// of 6 bytes, at 10236, leaving 1764. A rate and channel count of 0 are handed on as 8000 Hz mono,
// and an empty frame succeeds with no blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, G711Frame,
    ::testing::Values(G711FrameCase{"TwentyMilliseconds", 160, 8000, 1, {320}, 8000, 1},
                      G711FrameCase{"LargerThanThePcmBufferIsSplit", 6000, 8000, 1, {10240, 1760}, 8000, 1},
                      G711FrameCase{"SplitOnWholeSampleFrames", 6000, 8000, 3, {10236, 1764}, 8000, 3},
                      G711FrameCase{"UnknownRateAndChannelsReadAs8kMono", 320, 0, 0, {640}, 8000, 1},
                      G711FrameCase{"EmptyFrame", 0, 8000, 1, {}, 8000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
