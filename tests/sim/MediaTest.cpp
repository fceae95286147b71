// The simulated cameras' media: coded loops decode with an independent
// decoder to the configured size, the documented picture and the configured
// tone.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/AudioEncoder.h"
#include "sim/MediaLibrary.h"
#include "tests/sim/MediaCheck.h"
#include "tests/sim/PictureModel.h"

using namespace sim;

namespace {

// NAL unit types of one Annex B access unit, in order.
std::vector<int> nalTypes(const std::vector<std::uint8_t>& au) {
  std::vector<int> types;
  // Stops three bytes early so au[i + 3], the byte after a 00 00 01 start code, is always in
  // range. A four-byte start code also contains this pattern, so it is found too.
  for (std::size_t i = 0; i + 3 < au.size(); ++i)
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      // The low five bits of the byte after the start code are the H.264 nal_unit_type.
      types.push_back(au[i + 3] & 0x1F);
      // Together with the loop's ++i, this moves past the three start-code bytes.
      i += 2;
    }
  return types;
}

}  // namespace

TEST(VideoLoop, IsACameraLikeH264StreamOfTheConfiguredSize) {
  struct Case {
    int width, height, fps, kbps;
  };
  const Case cases[] = {{352, 288, 25, 256}, {704, 576, 12, 1024}, {160, 120, 5, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const VideoLoop loop = makeVideoLoop({c.width, c.height, c.fps, c.kbps, 7, {}, false});
    // A loop holds kLoopSeconds of pictures at the configured rate.
    ASSERT_EQ(loop.frames.size(), static_cast<std::size_t>(kLoopSeconds * c.fps));
    simtest::Decoder decoder("h264");
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < loop.frames.size(); ++i) {
      const EncodedPicture& f = loop.frames[i];
      bytes += f.data.size();
      // One key frame every fps pictures, that is one per second: at 25 fps, frames 0, 25, 50 and
      // so on.
      EXPECT_EQ(f.key, i % c.fps == 0) << "frame " << i;
      const std::vector<int> types = nalTypes(f.data);
      int slices = 0;
      // Types 1 and 5 are non-IDR and IDR slices; each picture must carry exactly one.
      for (int t : types) slices += (t == 1 || t == 5);
      EXPECT_EQ(slices, 1) << "frame " << i;
      if (f.key) {
        // SPS and PPS come in front of every IDR picture.
        const auto idr = std::find(types.begin(), types.end(), 5);
        ASSERT_NE(idr, types.end());
        // Type 7 is the SPS and type 8 the PPS; both must come before the IDR slice.
        EXPECT_NE(std::find(types.begin(), idr, 7), idr);
        EXPECT_NE(std::find(types.begin(), idr, 8), idr);
      } else {
        EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
      }
      simtest::Picture picture;
      // No B-frames: every access unit gives its picture at once.
      ASSERT_TRUE(decoder.decodePicture(f.data.data(), f.data.size(), picture)) << "frame " << i;
      EXPECT_EQ(picture.width, c.width);
      EXPECT_EQ(picture.height, c.height);
    }
    // Average bit rate over the whole loop. For the 256 kbps case, 76.8 to 409.6 kbps is accepted.
    const double kbps = bytes * 8.0 / kLoopSeconds / 1000;
    EXPECT_GT(kbps, c.kbps * 0.3);
    EXPECT_LT(kbps, c.kbps * 1.6);
  }
}

TEST(VideoLoop, ShowsTheDocumentedPictureForEveryPtzPosition) {
  const PtzView views[] = {{}, {1, 0, 0, 0, 0}, {0, 4, 0, 0, 0}, {3, 2, 2, 0, 0}, {0, 0, 0, 0, 3}, {0, 0, 0, 0, -2}};
  for (const PtzView& ptz : views) {
    SCOPED_TRACE("pan " + std::to_string(ptz.pan) + " tilt " + std::to_string(ptz.tilt) + " zoom " +
                 std::to_string(ptz.zoom) + " iris " + std::to_string(ptz.iris));
    const VideoKey key{352, 288, 25, 512, 42, ptz, false};
    const VideoLoop loop = makeVideoLoop(key);
    simtest::Decoder decoder("h264");
    simtest::Picture picture;
    // Frame 0 is a key frame by the first test's rule, so a fresh decoder can decode it alone.
    ASSERT_TRUE(decoder.decodePicture(loop.frames[0].data.data(), loop.frames[0].data.size(), picture));
    const int mismatches = simtest::countSceneMismatches(picture, ptz);
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(VideoLoop, FocusBlursTheEdgesOfTheBars) {
  auto edgeSteepness = [](int focus) {
    const VideoLoop loop = makeVideoLoop({352, 288, 25, 1024, 1, {0, 0, 0, focus, 0}, false});
    simtest::Decoder decoder("h264");
    simtest::Picture p;
    EXPECT_TRUE(decoder.decodePicture(loop.frames[0].data.data(), loop.frames[0].data.size(), p));
    // Largest luma step between neighbours across the cyan/green edge (x = 132).
    int steepest = 0;
    // Scans row 60 from x = 120 to 143 for the largest step between neighbouring luma values.
    for (int x = 120; x < 144; ++x) steepest = std::max(steepest, std::abs(p.lumaAt(x + 1, 60) - p.lumaAt(x, 60)));
    return steepest;
  };
  const int sharp = edgeSteepness(0);
  EXPECT_GT(sharp, 18);
  // Focus of either sign must at least halve the sharp edge's steepness.
  EXPECT_LT(edgeSteepness(3), sharp / 2);
  EXPECT_LT(edgeSteepness(-3), sharp / 2);
}

TEST(VideoLoop, StripShowsTheNumberAndABlockThatMoves) {
  // The fifth field, 8, is the number stripShowsNumber expects to read in the strip.
  const VideoLoop live = makeVideoLoop({352, 288, 25, 512, 8, {}, false});
  const VideoLoop playback = makeVideoLoop({352, 288, 25, 512, 8, {}, true});
  simtest::Decoder decoder("h264");
  std::vector<int> blockX;
  for (int i = 0; i < 50; ++i) {
    simtest::Picture p;
    ASSERT_TRUE(decoder.decodePicture(live.frames[i].data.data(), live.frames[i].data.size(), p));
    if (i == 0) {
      EXPECT_TRUE(simtest::stripShowsNumber(p, 8));
      EXPECT_FALSE(simtest::stripShowsNumber(p, 3));
      // Row 284 lies in the bottom strip. uAt halves both coordinates, so this reads the chroma
      // sample at (150, 142).
      EXPECT_NEAR(p.uAt(300, 288 - 4), kStripLive.u, 6);
    }
    blockX.push_back(simtest::blockPosition(p));
  }
  // To the right over the first half of the loop, back over the second.
  EXPECT_LT(blockX[0], blockX[12]);
  EXPECT_LT(blockX[12], blockX[24]);
  EXPECT_GT(blockX[24], blockX[37]);
  EXPECT_GT(blockX[37], blockX[49]);
  // After 50 pictures the block must be within 16 pixels of where it started.
  EXPECT_LE(std::abs(blockX[0] - blockX[49]), 16);

  // A separate decoder is used because the playback loop is its own stream with its own parameter
  // sets.
  simtest::Decoder other("h264");
  simtest::Picture p;
  ASSERT_TRUE(other.decodePicture(playback.frames[0].data.data(), playback.frames[0].data.size(), p));
  EXPECT_NEAR(p.uAt(300, 288 - 4), kStripPlayback.u, 6);
  EXPECT_TRUE(simtest::stripShowsNumber(p, 8));
}

// The detailed picture: texture everywhere in the scene that moves to and
// fro, so the loop's last picture stands where its second does, and the
// strip still readable.
TEST(VideoLoop, DetailedPictureHasMovingTextureAndLoopsWithoutASeam) {
  const VideoLoop detailed = makeVideoLoop({352, 288, 25, 2048, 5, {}, false, true});
  simtest::Decoder decoder("h264");
  // Pictures are decoded in order, since each non-key picture depends on earlier ones.
  std::vector<simtest::Picture> pictures(detailed.frames.size());
  for (std::size_t i = 0; i < detailed.frames.size(); ++i)
    ASSERT_TRUE(decoder.decodePicture(detailed.frames[i].data.data(), detailed.frames[i].data.size(), pictures[i]))
        << "frame " << i;
  // Neighbouring pixels within one bar differ (texture), and the same pixel
  // differs between the start and the middle of the loop (motion).
  int textured = 0, moved = 0;
  // The grid is 19 rows (10..190) by 33 columns (10..330), 627 points. A third of that, 209, is
  // the threshold below.
  for (int y = 10; y < 200; y += 10)
    for (int x = 10; x < 340; x += 10) {
      textured += std::abs(pictures[0].lumaAt(x + 1, y) - pictures[0].lumaAt(x, y)) > 4;
      moved += std::abs(pictures[25].lumaAt(x, y) - pictures[0].lumaAt(x, y)) > 8;
    }
  EXPECT_GT(textured, 19 * 33 / 3);
  EXPECT_GT(moved, 19 * 33 / 3);
  // The last picture shows what the second does: the texture has panned back.
  int seam = 0;
  for (int y = 10; y < 200; y += 10)
    for (int x = 10; x < 340; x += 10) seam += std::abs(pictures.back().lumaAt(x, y) - pictures[1].lumaAt(x, y)) > 24;
  EXPECT_LT(seam, 19 * 33 / 10);
  EXPECT_TRUE(simtest::stripShowsNumber(pictures[0], 5));
}

TEST(AudioLoop, DecodesToTheConfiguredToneAcrossTheSeam) {
  struct Case {
    AudioCodec codec;
    const char* decoder;
    int sampleRate, channels, toneHz;
    std::uint32_t formatWord;
  };
  const Case cases[] = {
      {AudioCodec::Aac, "aac", 8000, 1, 1000, 0x01101F40},
      {AudioCodec::Aac, "aac", 16000, 1, 440, 0x01103E80},
      {AudioCodec::Aac, "aac", 44100, 2, 997, 0x0210AC44},
      {AudioCodec::G711a, "pcm_alaw", 8000, 1, 800, 0x31101F40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decoder) + " " + std::to_string(c.sampleRate) + " Hz tone " + std::to_string(c.toneHz));
    AudioSpec spec;
    spec.codec = c.codec;
    spec.sampleRate = c.sampleRate;
    spec.channels = c.channels;
    spec.toneHz = c.toneHz;
    const AudioLoop loop = makeAudioLoop(spec);
    EXPECT_EQ(loop.formatWord, c.formatWord);
    EXPECT_NEAR(loop.toneHz, c.toneHz, 0.5);
    ASSERT_FALSE(loop.frames.empty());
    // A loop lasts about one second of audio, within 0.1 s.
    EXPECT_NEAR(loop.frames.size() * loop.frameSeconds(), 1.0, 0.1);
    simtest::Decoder decoder(c.decoder, c.sampleRate, c.channels);
    std::vector<float> samples;
    // Three rounds put the loop's end-to-start seam twice into the decoded stream.
    for (int round = 0; round < 3; ++round)
      for (const auto& frame : loop.frames) {
        if (c.codec == AudioCodec::Aac) {
          ASSERT_GE(frame.size(), 7u);
          ASSERT_EQ(frame[0], 0xFF);
          ASSERT_EQ(frame[1] & 0xF0, 0xF0);
          // The ADTS frame length is 13 bits: the low 2 bits of byte 3, all of byte 4 and the top
          // 3 bits of byte 5. It counts the header too, so it must equal the whole frame.
          const int adtsLength = ((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5);
          ASSERT_EQ(adtsLength, static_cast<int>(frame.size()));
        }
        // The result is not checked per frame; the sample count asserted after the loop covers it.
        decoder.decodeAudio(frame.data(), frame.size(), samples);
      }
    EXPECT_EQ(decoder.sampleRate(), c.sampleRate);
    EXPECT_EQ(decoder.channels(), c.channels);
    // Leave out the decoder's start-up; then every stretch, seams included,
    // carries the tone at its level.
    const std::size_t skip = 2048;
    ASSERT_GT(samples.size(), skip + c.sampleRate);
    const std::vector<float> steady(samples.begin() + skip, samples.end());
    EXPECT_NEAR(simtest::toneFrequency(steady, c.sampleRate), loop.toneHz, loop.toneHz * 0.005);
    // Windows of 20 ms, 160 samples at 8000 Hz. Each must have the RMS of a sine of
    // kToneAmplitude, the amplitude over √2, within 0.06.
    const std::size_t window = c.sampleRate / 50;
    for (std::size_t at = 0; at + window <= steady.size(); at += window) {
      const std::vector<float> part(steady.begin() + at, steady.begin() + at + window);
      ASSERT_NEAR(simtest::rms(part), kToneAmplitude / std::sqrt(2.0), 0.06) << "at sample " << skip + at;
    }
  }
}

TEST(AudioLoop, ALawCompressionMatchesTheStandardTable) {
  struct Case {
    std::int16_t linear;
    std::uint8_t alaw;
  };
  const Case cases[] = {{0, 0xD5}, {-1, 0x55}, {16, 0xD4}, {32767, 0xAA}, {-32768, 0x2A}, {1000, 0xFA}, {-1000, 0x7A}};
  // alawFromLinear must give exactly these bytes, covering zero, -1, both extremes and a value of
  // each sign.
  for (const Case& c : cases) EXPECT_EQ(alawFromLinear(c.linear), c.alaw) << c.linear;
}
