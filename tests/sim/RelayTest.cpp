// The relays of platform-sim, seen by a raw loopback client: the login
// check, real H.264 and sound that decode to the configured picture and tone,
// every live command, notices, and relay restarts.
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <thread>

#include "common/TickCount.h"
#include "tests/sim/LinkFixture.h"
#include "tests/sim/MediaCheck.h"
#include "tests/sim/PictureModel.h"
#include "tests/sim/RelayViewer.h"
#include "tests/support/Eventually.h"

using mc::test::eventually;
using mc::test::numbersIn;
using simtest::Media;
using simtest::RelayViewer;

namespace {

// Camera entries that leave out fields get the simulator's defaults, and cameraDefaults turns
// sound off unless a camera sets its own audio. cam-now and cam-later differ only in keyPhase, and
// cam-far is placed on relay2. The test cases below depend on these values: numbers, sizes, rates,
// tones, capability flags and the preset and cruise lists.
const char* const kCatalogue = R"({
  "relays": [{"name": "relay1"}, {"name": "relay2"}],
  "cameraDefaults": {"audio": {"codec": "none"}},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Site", "cameras": [
    {"id": "cam-aac-0001", "name": "Gate", "number": 7, "width": 352, "height": 288, "fps": 25, "bitrate": 384,
     "audio": {"codec": "aac", "sampleRate": 8000, "toneHz": 1000},
     "capabilities": {"qp": true, "ptz": true, "speak": false, "setTime": true},
     "presets": [{"id": "1", "name": "门口"}, {"id": "2", "name": "车库"}],
     "cruises": [{"id": "11", "name": "白天"}, {"id": "12", "name": "夜间"}]},
    {"id": "g711", "name": "Desk", "number": 12, "width": 176, "height": 144, "fps": 10, "bitrate": 128,
     "audio": {"codec": "g711a", "toneHz": 800},
     "capabilities": {"qp": false, "ptz": false, "speak": true, "setTime": false}},
    {"id": "cam-hd", "number": 3, "width": 704, "height": 576, "fps": 12, "bitrate": 1024,
     "audio": {"codec": "aac", "sampleRate": 16000, "channels": 2, "toneHz": 440}},
    {"id": "cam-off", "online": false},
    {"id": "cam-old", "expires": "2020-01-01"},
    {"id": "cam-far", "relay": "relay2"},
    {"id": "cam-fast", "fps": 50, "bitrate": 8000},
    {"id": "cam-now", "number": 30},
    {"id": "cam-later", "number": 30, "keyPhase": 800}
  ]}]
})";

// Each test runs against a simulator started with kCatalogue; sim() gives its relays and its
// control channel.
class RelayTest : public simtest::SimLinkTest {
 protected:
  std::string config() const override { return kCatalogue; }

  // Opens a new connection to the given relay, which is not logged in yet; the RelayViewer
  // constructor throws when nothing listens.
  std::unique_ptr<RelayViewer> viewer(std::size_t relay = 0) {
    return std::make_unique<RelayViewer>(sim().relay(relay).host, sim().relay(relay).port);
  }
  // A viewer logged in to camera and expected to be accepted; a failed login is reported but the
  // viewer is still returned.
  std::unique_ptr<RelayViewer> watching(const std::string& camera) {
    auto v = viewer();
    EXPECT_EQ(v->loginStatus(camera), "1") << camera;
    return v;
  }
  // A field of the camera's device state (control "camera ID"), as raw JSON text.
  std::string cameraField(const std::string& camera, const std::string& field) {
    // Reads a value by text, without parsing the JSON. The value starts after the first "field":
    // found and ends at a comma or closing bracket at depth 0. A nested object or array ends just
    // after its own closing bracket. For example, with {"viewers":2,"ptz":{"focus":1}}, viewers
    // gives 2 and ptz gives {"focus":1}. String values keep their quotes, so a cruise reads as
    // "12".
    const std::string state = sim().controlOk("camera " + camera);
    const std::string key = "\"" + field + "\":";
    const auto at = state.find(key);
    // A missing field gives an empty string, which never equals an expected value.
    if (at == std::string::npos) return {};
    std::size_t end = at + key.size();
    int depth = 0;
    for (; end < state.size(); ++end) {
      const char c = state[end];
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (depth == 0) break;
        if (--depth == 0) {
          ++end;
          break;
        }
      }
      if (c == ',' && depth == 0) break;
    }
    return state.substr(at + key.size(), end - at - key.size());
  }
};

// Keeps the video frames in arrival order and drops sound frames.
std::vector<Media> videoOf(const std::vector<Media>& frames) {
  std::vector<Media> out;
  for (const Media& m : frames)
    if (m.video()) out.push_back(m);
  return out;
}

// For collectUntil: at least `count` pictures have arrived. A camera's first
// pictures come once its loop is coded, which takes longer on a busy machine.
auto pictures(std::size_t count) {
  return [count](const std::vector<Media>& frames) { return videoOf(frames).size() >= count; };
}
// The wait for pictures is generous because the first pictures arrive only after the camera's loop
// has been coded.
constexpr int kPicturesLimitMs = 20000;

// Tests compare this string with the ptz field of the device state, so the key order and the lack
// of spaces must match that text.
std::string ptzJson(const sim::PtzView& v) {
  return "{\"focus\":" + std::to_string(v.focus) + ",\"iris\":" + std::to_string(v.iris) +
         ",\"pan\":" + std::to_string(v.pan) + ",\"tilt\":" + std::to_string(v.tilt) +
         ",\"zoom\":" + std::to_string(v.zoom) + "}";
}

// Each password is the uppercase MD5 of the key's last five characters. For "cam-aac-0001" that is
// "-0001"; "g711" is shorter than five characters, so the whole key is used. Every refused case is
// checked first against its exact error text.
TEST_F(RelayTest, LoginNeedsTheDigestOfTheLastFiveCharacters) {
  struct Case {
    const char* key;
    std::string pwd;
    const char* status;
    const char* errorMsg;
  };
  // These cases cover a wrong digest, a digest of the right length with one character changed, a
  // digest of too few characters, and correct digests for a camera that does not exist, one that
  // is off line and one that has expired. They also cover a camera served by the other relay and a
  // missing key.
  const Case cases[] = {
      {"cam-aac-0001", mc::md5Upper("cam-aac-0001"), "0", "密码错误"},
      {"cam-aac-0001", mc::md5Upper("-0001").substr(1) + "0", "0", "密码错误"},
      {"g711", mc::md5Upper("711"), "0", "密码错误"},
      {"ghost-camera", mc::md5Upper("amera"), "0", "设备不存在"},
      {"cam-off", mc::md5Upper("m-off"), "0", "设备不在线"},
      {"cam-old", mc::md5Upper("m-old"), "0", "服务已过期"},
      {"cam-far", mc::md5Upper("m-far"), "0", "设备不存在"},  // served by relay2
      {"", mc::md5Upper(""), "0", "缺少参数：SxtId"},
      {"cam-aac-0001", mc::md5Upper("-0001"), "1", ""},
      {"g711", mc::md5Upper("g711"), "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.pwd);
    auto v = viewer();
    MessageEnvelope reply;
    // Message 1 is the login, and 77 is the TimeSep that the reply must echo.
    ASSERT_TRUE(v->request(1, {{"SxtId", c.key}, {"PWD", c.pwd}}, reply, 77));
    EXPECT_EQ(reply.TimeSep, 77);
    EXPECT_EQ(reply.param("status"), c.status);
    EXPECT_EQ(reply.param("errorMsg"), c.errorMsg);
    if (std::string(c.status) == "1") {
      EXPECT_FALSE(videoOf(v->collectUntil(pictures(1), kPicturesLimitMs)).empty());
    } else {
      // After a refusal the link stays open: no frames arrive, and a later capability request (17)
      // is turned away.
      EXPECT_TRUE(v->silentFor(700)) << "a refused login gets no frames";
      MessageEnvelope refused;
      ASSERT_TRUE(v->request(17, {}, refused));
      EXPECT_EQ(refused.param("errorMsg"), "请先登录");
    }
  }
  // The camera that relay1 does not know is accepted by relay2.
  auto far = viewer(1);
  EXPECT_EQ(far->loginStatus("cam-far"), "1");
}

TEST_F(RelayTest, LiveFramesDecodeToTheConfiguredPictureAndTone) {
  struct Case {
    const char* camera;
    int number, width, height, fps, kbps;
    const char* audioDecoder;
    int sampleRate, channels;
    double toneHz;
    std::uint32_t formatWord;
  };
  // The format word holds the sample rate in its low 16 bits, 16 at bit 16, the channel count at
  // bit 24 and a codec code at bit 28. The code is 0 for the AAC cameras and 3 for g711, the same
  // layout talkFrame builds. For example, 0x02103E80 is 16000 Hz with two channels.
  const Case cases[] = {
      {"cam-aac-0001", 7, 352, 288, 25, 384, "aac", 8000, 1, 1000, 0x01101F40},
      {"g711", 12, 176, 144, 10, 128, "pcm_alaw", 8000, 1, 800, 0x31101F40},
      {"cam-hd", 3, 704, 576, 12, 1024, "aac", 16000, 2, 440.43, 0x02103E80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    auto v = watching(c.camera);
    // Three seconds of pictures and two of sound (AAC frames of 1024 samples, G.711 of 320).
    const std::size_t soundFrames = 2 * c.sampleRate / (std::string(c.audioDecoder) == "aac" ? 1024 : 320);
    // Stops at three seconds of pictures and at least soundFrames sound frames. For cam-aac-0001
    // that is 75 pictures and 2*8000/1024 = 15 sound frames (integer division); for g711 it is 30
    // pictures and 50 sound frames.
    const auto frames = v->collectUntil(
        [&](const std::vector<Media>& f) {
          const std::size_t pictureCount = videoOf(f).size();
          return pictureCount >= static_cast<std::size_t>(c.fps * 3) && f.size() - pictureCount >= soundFrames;
        },
        kPicturesLimitMs);
    const auto video = videoOf(frames);
    ASSERT_GE(video.size(), static_cast<std::size_t>(c.fps * 3));
    // The pace, by the pictures' capture stamps (a busy machine may send late):
    // most pictures are one frame period after the one before.
    std::vector<std::uint32_t> steps;
    for (std::size_t i = 1; i < video.size(); ++i) steps.push_back(video[i].timestamp() - video[i - 1].timestamp());
    // nth_element moves the median step into the middle slot. At 25 fps it must be 40 ms ±1; at 12
    // fps 1000/12 is 83.3, so 83 or 84 passes.
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], 1000.0 / c.fps, 1.0) << "median milliseconds between pictures";

    // Pictures: a key frame first and at least every two seconds, sequence
    // +1 each, the size in the header, the documented picture once decoded.
    EXPECT_TRUE(video.front().key());
    simtest::Decoder h264("h264");
    std::size_t sinceKey = 0, payloadBytes = 0;
    bool checkedPicture = false;
    for (std::size_t i = 0; i < video.size(); ++i) {
      const Media& m = video[i];
      EXPECT_EQ(m.tag, static_cast<std::uint32_t>('V'));
      EXPECT_EQ(m.width(), c.width);
      EXPECT_EQ(m.height(), c.height);
      if (i) {
        EXPECT_EQ(m.sequence(), video[i - 1].sequence() + 1);
        // Each step must be at least half a frame period in integer milliseconds: 20 at 25 fps and
        // 41 at 12 fps. The unsigned subtraction still holds when the stamp wraps.
        EXPECT_GE(m.timestamp() - video[i - 1].timestamp(), 1000u / c.fps / 2);
      }
      // Counts the pictures since the last key frame. Staying under 2*fps means a key frame comes
      // at least every two seconds.
      sinceKey = m.key() ? 0 : sinceKey + 1;
      EXPECT_LT(sinceKey, static_cast<std::size_t>(2 * c.fps));
      payloadBytes += m.payload.size();
      simtest::Picture picture;
      ASSERT_TRUE(h264.decodePicture(m.payload.data(), m.payload.size(), picture)) << "frame " << i;
      EXPECT_EQ(picture.width, c.width);
      EXPECT_EQ(picture.height, c.height);
      if (!checkedPicture) {
        // {} is the default PTZ position, so the first decoded picture must match the unmoved
        // scene and show the camera's number in its strip.
        EXPECT_EQ(simtest::countSceneMismatches(picture, {}), 0);
        EXPECT_TRUE(simtest::stripShowsNumber(picture, c.number));
        checkedPicture = true;
      }
    }
    const double seconds = static_cast<double>(video.size()) / c.fps;
    // Payload bits over the seconds that the picture count stands for, in kbit/s. For example, 75
    // pictures at 25 fps are 3 s, and 144000 bytes give 384 kbit/s; a 35% margin is allowed.
    EXPECT_NEAR(payloadBytes * 8 / seconds / 1000, c.kbps, c.kbps * 0.35);

    // Sound: the configured codec in the format word, the tone once decoded.
    simtest::Decoder audio(c.audioDecoder, c.sampleRate, c.channels);
    std::vector<float> samples;
    int audioFrames = 0;
    for (const Media& m : frames) {
      if (m.video()) continue;
      ++audioFrames;
      EXPECT_EQ(m.tag, static_cast<std::uint32_t>('A'));
      EXPECT_EQ(m.words[3], c.formatWord);
      // The low 25 bits of the third header word carry the payload length.
      EXPECT_EQ(m.words[2] & 0x1FFFFFF, m.payload.size());
      audio.decodeAudio(m.payload.data(), m.payload.size(), samples);
    }
    EXPECT_GT(audioFrames, 10);
    ASSERT_GT(samples.size(), static_cast<std::size_t>(c.sampleRate));
    // The first 2048 decoded samples are left out, so only the later part of the tone is measured.
    const std::vector<float> steady(samples.begin() + 2048, samples.end());
    EXPECT_NEAR(simtest::toneFrequency(steady, c.sampleRate), c.toneHz, c.toneHz * 0.01);
    // A sine wave of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354; up to 0.07 either way is allowed.
    EXPECT_NEAR(simtest::rms(steady), 0.5 / std::sqrt(2.0), 0.07);
    EXPECT_EQ(audio.channels(), c.channels);
  }
}

TEST_F(RelayTest, ViewersOfACameraShareOneStreamCodedOnce) {
  auto a = watching("cam-aac-0001");
  auto b = watching("cam-aac-0001");
  std::map<std::uint32_t, std::vector<std::uint8_t>> seenByA;
  // Pictures are keyed by sequence number, so b's pictures can be matched byte for byte with those
  // that a saw under the same number.
  for (const Media& m : videoOf(a->collectUntil(pictures(30), kPicturesLimitMs))) seenByA[m.sequence()] = m.payload;
  int common = 0;
  for (const Media& m : videoOf(b->collectUntil(pictures(30), kPicturesLimitMs))) {
    const auto it = seenByA.find(m.sequence());
    if (it == seenByA.end()) continue;
    EXPECT_EQ(it->second, m.payload) << "sequence " << m.sequence();
    ++common;
  }
  EXPECT_GT(common, 10);
  // Both links count as viewers of the camera, and the stats report a single coded video loop.
  EXPECT_EQ(cameraField("cam-aac-0001", "viewers"), "2");
  EXPECT_NE(sim().controlOk("stats").find("\"videoLoopsCoded\":1"), std::string::npos);
}

// Two cameras share one coded loop; the second opens its stream with a key
// frame 800 ms after it starts, as a camera further on in its group of
// pictures would, so the two do not send their key frames together.
TEST_F(RelayTest, AKeyPhaseOpensTheStreamThatMuchLaterOnTheCamerasClock) {
  auto now = watching("cam-now");
  const auto first = videoOf(now->collectUntil(pictures(1), kPicturesLimitMs));  // the loop is coded by now
  ASSERT_FALSE(first.empty());
  // The relay's stamps are compared with this process's tick count taken before the second login.
  const std::uint32_t before = mc::tickCount();
  auto later = watching("cam-later");
  const auto frames = videoOf(later->collectUntil(pictures(3), kPicturesLimitMs));
  ASSERT_GE(frames.size(), 3u);
  EXPECT_TRUE(frames[0].key());
  // The signed cast makes a stamp from before `before` negative, so it fails instead of wrapping
  // to a large unsigned value.
  EXPECT_GE(static_cast<std::int32_t>(frames[0].timestamp() - before), 800);
  // 40 ms is one frame period at 25 pictures a second.
  EXPECT_EQ(frames[1].timestamp() - frames[0].timestamp(), 40u) << "then 25 pictures a second as before";
  EXPECT_NE(sim().controlOk("stats").find("\"videoLoopsCoded\":1"), std::string::npos);
}

TEST_F(RelayTest, CapabilitiesAndQualityLevelsFollowTheConfiguration) {
  struct Case {
    const char* camera;
    std::map<std::string, std::string> expected;
  };
  // Expected reply params for message 17. AudioType and Speak follow each camera's audio codec and
  // capabilities, and ViedoQP is the level in force, 3 for both cameras.
  const Case cases[] = {
      {"cam-aac-0001",
       {{"status", "1"}, {"EnableQP", "1"}, {"PTZ", "1"}, {"Audio", "1"}, {"AudioType", "1"}, {"Speak", "0"},
        {"SetTime", "1"}, {"ViedoQP", "3"}}},
      {"g711",
       {{"status", "1"}, {"EnableQP", "0"}, {"PTZ", "0"}, {"Audio", "1"}, {"AudioType", "2"}, {"Speak", "1"},
        {"SetTime", "0"}, {"ViedoQP", "3"}}},
  };
  for (const Case& c : cases) {
    auto v = watching(c.camera);
    MessageEnvelope reply;
    ASSERT_TRUE(v->request(17, {}, reply, 4242));
    EXPECT_EQ(reply.TimeSep, 4242);
    for (const auto& [name, value] : c.expected) EXPECT_EQ(reply.param(name), value) << c.camera << " " << name;
  }

  auto v = watching("cam-aac-0001");
  auto loopsCoded = [&] {
    const std::string stats = sim().controlOk("stats");
    const auto at = stats.find("\"videoLoopsCoded\":");
    // 18 is the length of "videoLoopsCoded" with its quotes and colon. A missing key gives -1, so
    // eventually keeps waiting.
    return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + 18);
  };
  // `loops`: the video loops coded in this test once the level's own is (the
  // configured level of both cameras, then one per new level).
  auto rateAt = [&](const char* level, int loops) {
    MessageEnvelope reply;
    EXPECT_TRUE(v->request(16, {{"ViedoQP", level}}, reply));
    EXPECT_EQ(reply.param("status"), "1");
    EXPECT_EQ(reply.param("ViedoQP"), level);
    EXPECT_TRUE(eventually([&] { return loopsCoded() >= loops; }, std::chrono::seconds(20)));
    // The pictures read now may still be at the old level, so they are thrown away before the rate
    // is measured.
    v->collect(2500);  // the new pictures start at the next key frame, within a second
    std::size_t bytes = 0;
    const auto shown = videoOf(v->collectUntil(pictures(50), kPicturesLimitMs));
    for (const Media& m : shown) bytes += m.payload.size();
    // kbit per second of stream (25 pictures), whatever the pace on a busy machine
    return shown.empty() ? 0.0 : bytes * 8.0 * 25 / shown.size() / 1000;
  };
  // The two calls run in order, so level 5 expects one more coded loop than level 1.
  const double low = rateAt("1", 3), high = rateAt("5", 4);
  EXPECT_NEAR(low, 96, 40);
  EXPECT_NEAR(high, 768, 250);
  MessageEnvelope capabilities;
  ASSERT_TRUE(v->request(17, {}, capabilities));
  EXPECT_EQ(capabilities.param("ViedoQP"), "5");

  MessageEnvelope refused;
  // An out-of-range level is refused with status 0, and the reply still names the level in force.
  ASSERT_TRUE(v->request(16, {{"ViedoQP", "9"}}, refused));
  EXPECT_EQ(refused.param("status"), "0");
  EXPECT_EQ(refused.param("ViedoQP"), "5") << "the level in force";
  auto desk = watching("g711");
  // A camera without qp refuses any level, and its own level stays at 3.
  ASSERT_TRUE(desk->request(16, {{"ViedoQP", "2"}}, refused));
  EXPECT_EQ(refused.param("errorMsg"), "设备不支持画质调节");
  EXPECT_EQ(refused.param("ViedoQP"), "3");
}

TEST_F(RelayTest, PtzCodesMoveZoomAndBrightenThePicture) {
  auto v = watching("cam-aac-0001");
  simtest::Decoder h264("h264");
  simtest::Picture picture;
  // Each step: a code, and the camera position it leads to.
  struct Step {
    const char* code;
    sim::PtzView after;
  };
  // Each position is cumulative from the step before. The second code 4 raises the same field from
  // 1 to 2, and code 3 lowers it back to 1.
  const Step steps[] = {
      {"4", {1, 0, 0, 0, 0}},  {"4", {2, 0, 0, 0, 0}}, {"2", {2, 1, 0, 0, 0}}, {"1", {2, 0, 0, 0, 0}},
      {"3", {1, 0, 0, 0, 0}},  {"5", {1, 0, 1, 0, 0}}, {"5", {1, 0, 2, 0, 0}}, {"6", {1, 0, 1, 0, 0}},
      {"9", {1, 0, 1, 0, 1}},  {"10", {1, 0, 1, 0, 0}}, {"10", {1, 0, 1, 0, -1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string("code ") + s.code + " -> " + ptzJson(s.after));
    ASSERT_TRUE(v->send(9, {{"PTZCommand", s.code}}));
    // Waits until the device state's ptz text is exactly ptzJson of the expected position; on
    // failure the actual text is printed.
    ASSERT_TRUE(eventually([&] { return cameraField("cam-aac-0001", "ptz") == ptzJson(s.after); }))
        << cameraField("cam-aac-0001", "ptz");
    // The picture shows the new position from a key frame once its loop is coded.
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPicturesLimitMs);
    while (!shown && std::chrono::steady_clock::now() < deadline)
      for (const Media& m : videoOf(v->collect(200)))
        if (h264.decodePicture(m.payload.data(), m.payload.size(), picture) && m.key() && !shown)
          shown = simtest::countSceneMismatches(picture, s.after) == 0;
    EXPECT_TRUE(shown);
  }
  // Focus far twice: the bars' edges soften.
  ASSERT_TRUE(v->send(9, {{"PTZCommand", "7"}}));
  ASSERT_TRUE(v->send(9, {{"PTZCommand", "7"}}));
  // A new decoder starts from whatever picture arrives next.
  simtest::Decoder fresh("h264");
  int steepest = 255;
  const auto blurredBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPicturesLimitMs);
  // Each decoded picture resets steepest to the largest luma jump between neighbouring pixels on
  // row 40. The loop ends once the latest picture is below 15, or when time runs out; the start
  // value of 255 makes sure the loop is entered.
  while (steepest >= 15 && std::chrono::steady_clock::now() < blurredBy)
    for (const Media& m : videoOf(v->collect(200)))
      if (fresh.decodePicture(m.payload.data(), m.payload.size(), picture)) {
        steepest = 0;
        for (int x = 1; x < picture.width; ++x)
          steepest = std::max(steepest, std::abs(picture.lumaAt(x, 40) - picture.lumaAt(x - 1, 40)));
      }
  EXPECT_LT(steepest, 15) << "blurred edges";
  // 13 = the 11 codes of the steps plus the two focus codes.
  EXPECT_EQ(cameraField("cam-aac-0001", "ptzCommands"), "13");

  // A camera without PTZ ignores the codes; unknown codes are ignored too.
  auto desk = watching("g711");
  ASSERT_TRUE(desk->send(9, {{"PTZCommand", "4"}}));
  ASSERT_TRUE(v->send(9, {{"PTZCommand", "11"}}));
  ASSERT_TRUE(v->send(9, {{"PTZCommand", "up"}}));
  // The desk camera refuses its one code because it has no PTZ. cam-aac-0001 refuses both "11" and
  // "up", which gives 2.
  EXPECT_TRUE(eventually([&] { return cameraField("g711", "refusedCommands") == "1"; }))
      << cameraField("g711", "refusedCommands");
  EXPECT_TRUE(eventually([&] { return cameraField("cam-aac-0001", "refusedCommands") == "2"; }))
      << cameraField("cam-aac-0001", "refusedCommands");
  EXPECT_EQ(cameraField("g711", "ptz"), ptzJson({}));
}

TEST_F(RelayTest, PresetCruiseAndClockCommandsUseTheConfiguredLists) {
  auto v = watching("cam-aac-0001");
  MessageEnvelope reply;
  // Message 10 lists the presets and message 12 lists cruises and presets together, each joined by
  // ';' in the configured order.
  ASSERT_TRUE(v->request(10, {}, reply, 5));
  EXPECT_EQ(reply.TimeSep, 5);
  EXPECT_EQ(reply.param("status"), "1");
  EXPECT_EQ(reply.param("presetIdList"), "1;2");
  EXPECT_EQ(reply.param("presetNameList"), "门口;车库");
  ASSERT_TRUE(v->request(12, {}, reply));
  EXPECT_EQ(reply.param("cruiseIdList"), "11;12");
  EXPECT_EQ(reply.param("cruiseNameList"), "白天;夜间");
  EXPECT_EQ(reply.param("presetIdList"), "1;2");
  EXPECT_EQ(reply.param("presetNameList"), "门口;车库");

  ASSERT_TRUE(v->send(13, {{"cruiseId", "12"}}));
  // Cruise 99 and the time "yesterday" are refused; these two make up the refusedCommands count of
  // 2 checked below.
  ASSERT_TRUE(v->send(13, {{"cruiseId", "99"}}));  // no such cruise
  ASSERT_TRUE(v->send(18, {{"Time", "2024-05-01 08:30:00"}}));
  ASSERT_TRUE(v->send(18, {{"Time", "yesterday"}}));
  ASSERT_TRUE(v->request(17, {}, reply));  // the commands above are handled by now
  EXPECT_EQ(cameraField("cam-aac-0001", "cruise"), "\"12\"");
  EXPECT_EQ(cameraField("cam-aac-0001", "clock"), "\"2024-05-01 08:30:00\"");
  EXPECT_EQ(cameraField("cam-aac-0001", "refusedCommands"), "2");
  // Message 14 with the running cruise stops it, and the cruise field becomes an empty string.
  ASSERT_TRUE(v->send(14, {{"cruiseId", "12"}}));
  ASSERT_TRUE(v->request(17, {}, reply));
  EXPECT_EQ(cameraField("cam-aac-0001", "cruise"), "\"\"");

  auto desk = watching("g711");
  // Without PTZ, even the preset list is refused.
  ASSERT_TRUE(desk->request(10, {}, reply));
  EXPECT_EQ(reply.param("status"), "0");
  EXPECT_EQ(reply.param("errorMsg"), "设备不支持云台");
}

// Builds a talk-back frame: 'V', then five 32-bit little-endian words, then `bytes` bytes of 0xD5.
// The words are a fixed word, the talk index, the payload length, the format (8000 Hz, 16 at bit
// 16, 1 channel at bit 24, codec code 3 at bit 28) and 0. With 160 bytes the body is 181 bytes and
// the frame 185.
std::vector<std::uint8_t> talkFrame(std::uint32_t index, std::size_t bytes) {
  std::vector<std::uint8_t> body(21 + bytes, 0xD5);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  body[0] = 'V';
  put(1, 0x00410000);
  put(5, index);
  put(9, static_cast<std::uint32_t>(bytes));
  put(13, 8000u | 16u << 16 | 1u << 24 | 3u << 28);
  put(17, 0);
  return simtest::framed(body);
}

TEST_F(RelayTest, TalkIsGrantedToOneLinkAtATime) {
  auto first = watching("g711");
  auto second = watching("g711");
  MessageEnvelope reply;
  // Message 19 asks for talk. Status 1 grants it together with an Index; another link then gets
  // status 2 while the camera is held.
  ASSERT_TRUE(first->request(19, {}, reply, 1001));
  EXPECT_EQ(reply.TimeSep, 1001);
  ASSERT_EQ(reply.param("status"), "1");
  const std::string index = reply.param("Index");
  ASSERT_FALSE(index.empty());
  ASSERT_TRUE(second->request(19, {}, reply, 1002));
  EXPECT_EQ(reply.param("status"), "2") << "another talk holds the camera";
  ASSERT_TRUE(first->request(19, {}, reply));
  EXPECT_EQ(reply.param("Index"), index) << "the holder keeps its index";

  // Talk-back sound counts only with the granted index and from the holder.
  const auto granted = static_cast<std::uint32_t>(std::stoul(index));
  const auto micros = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const auto sentFrom = micros();
  // Five frames go out with the granted index from the holder. One with index+1 and one from the
  // second link must be rejected, giving frames 5, bytes 800 (5*160) and rejected 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(first->raw().sendBytes(talkFrame(granted, 160)));
  ASSERT_TRUE(first->raw().sendBytes(talkFrame(granted + 1, 160)));
  ASSERT_TRUE(second->raw().sendBytes(talkFrame(granted, 160)));
  // A request on each link makes sure the raw frames sent before it have been handled.
  ASSERT_TRUE(first->request(17, {}, reply));
  ASSERT_TRUE(second->request(17, {}, reply));
  const std::string talk = cameraField("g711", "talk");
  // Each expected part ends in a comma or a closing quote, so "frames":5, cannot match a longer
  // number such as 50.
  for (const std::string& part :
       {std::string("\"bytes\":800,"), "\"format\":" + std::to_string(8000u | 16u << 16 | 1u << 24 | 3u << 28) + ",",
        std::string("\"frames\":5,"), std::string("\"held\":true,"), "\"index\":" + index + ",",
        std::string("\"rejected\":2,"), std::string("\"codec\":\"G711A\""), std::string("\"decodedFrames\":5,")})
    EXPECT_NE(talk.find(part), std::string::npos) << part << " in " << talk;
  // The accepted frames' arrival times, on this process's steady clock, in order.
  const auto answered = micros();
  const std::string arrivals = sim().controlOk("talk-arrivals g711");
  // rfind at position 0 tests that the reply starts with this prefix.
  EXPECT_EQ(arrivals.rfind("{\"frames\":5,\"first\":1,\"arrivalsUs\":[", 0), 0u) << arrivals;
  const std::vector<std::int64_t> at = numbersIn(arrivals.substr(arrivals.find('[')));
  ASSERT_EQ(at.size(), 5u) << arrivals;
  // The arrivals must fall between the first send and the moment the replies were in, and they
  // must be in order.
  EXPECT_GE(at.front(), sentFrom) << arrivals;
  EXPECT_LE(at.back(), answered) << arrivals;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << arrivals;
  // The number 4 asks for arrivals from the fourth accepted frame on, counted from 1, which here
  // are at[3] and at[4].
  EXPECT_EQ(sim().controlOk("talk-arrivals g711 4"),
            "{\"frames\":5,\"first\":4,\"arrivalsUs\":[" + std::to_string(at[3]) + "," + std::to_string(at[4]) + "]}");
  EXPECT_EQ(sim().command("talk-arrivals nobody"), "error no camera nobody");

  // Ending the talk (20), or closing the link, frees the camera.
  ASSERT_TRUE(first->send(20, {}));
  ASSERT_TRUE(second->request(19, {}, reply));
  EXPECT_EQ(reply.param("status"), "1");
  // A new grant gets a new index.
  EXPECT_NE(reply.param("Index"), index);
  // Closing the holder's link frees the camera, as message 20 did.
  second.reset();
  EXPECT_TRUE(eventually([&] { return cameraField("g711", "talk").find("\"held\":false") != std::string::npos; }));
  ASSERT_TRUE(first->request(19, {}, reply));
  EXPECT_EQ(reply.param("status"), "1");

  auto noSpeaker = watching("cam-aac-0001");
  ASSERT_TRUE(noSpeaker->request(19, {}, reply));
  // A camera without speak answers -1.
  EXPECT_EQ(reply.param("status"), "-1");
}

TEST_F(RelayTest, RepliesCanBeMistimedDelayedOrWithheld) {
  auto v = watching("g711");
  MessageEnvelope reply;
  ASSERT_TRUE(v->request(19, {}, reply, 100));
  EXPECT_EQ(reply.TimeSep, 100);
  // With 19 mistimed, the reply carries the previous request's TimeSep (100), while "last" shows
  // the request really received carried 200.
  sim().controlOk("mistime relay1 19");
  ASSERT_TRUE(v->request(19, {}, reply, 200));
  EXPECT_EQ(reply.TimeSep, 100) << "the answer carries the earlier request's stamp";
  EXPECT_EQ(sim().controlOk("last relay1 19"), R"({"msgType":19,"TimeSep":200,"params":{}})");

  sim().controlOk("withhold relay1 10");
  // A withheld reply makes the request time out, here after 1500 ms.
  EXPECT_FALSE(v->request(10, {}, reply, 0, 1500));
  sim().controlOk("delay relay1 17 800");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(v->request(17, {}, reply));
  // 750 rather than 800 leaves room for clock granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(750));
  // A reply param can be forced to what no camera would say.
  sim().controlOk("override relay1 17 ViedoQP 7");
  ASSERT_TRUE(v->request(17, {}, reply));
  EXPECT_EQ(reply.param("ViedoQP"), "7");
  EXPECT_EQ(reply.param("status"), "1");
  EXPECT_EQ(reply.param("Speak"), "1");
  // "normal" undoes every change above: TimeSep is echoed again and ViedoQP goes back to 3.
  sim().controlOk("normal relay1");
  ASSERT_TRUE(v->request(19, {}, reply, 300));
  EXPECT_EQ(reply.TimeSep, 300);
  ASSERT_TRUE(v->request(17, {}, reply));
  EXPECT_EQ(reply.param("ViedoQP"), "3");
}

TEST_F(RelayTest, NoticesAndCameraStatesReachTheViewers) {
  auto v = watching("cam-aac-0001");
  // Message 15 is a notice pushed to the camera's viewers; the control command passes the status
  // and the text.
  EXPECT_EQ(sim().controlOk("notice cam-aac-0001 1 ok then"), "1");
  MessageEnvelope notice;
  ASSERT_TRUE(v->waitCommand(15, notice));
  EXPECT_EQ(notice.param("status"), "1");
  EXPECT_EQ(notice.param("errorMsg"), "ok then");

  sim().controlOk("camera-online cam-aac-0001 0");
  ASSERT_TRUE(v->waitCommand(15, notice));
  EXPECT_EQ(notice.param("status"), "0");
  EXPECT_EQ(notice.param("errorMsg"), "设备已离线");
  // Pictures already on their way are drained first, so that the silence check covers only the
  // time after the camera went off line.
  v->collect(300);
  EXPECT_TRUE(v->silentFor(800)) << "no pictures while the camera is off line";
  auto late = viewer();
  // A new login to an off-line camera is refused.
  EXPECT_EQ(late->loginStatus("cam-aac-0001"), "0");

  sim().controlOk("camera-online cam-aac-0001 1");
  ASSERT_TRUE(v->waitCommand(15, notice));
  EXPECT_EQ(notice.param("errorMsg"), "设备已上线");
  const auto video = videoOf(v->collectUntil(pictures(1), kPicturesLimitMs));
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(video.front().key()) << "pictures resume at a key frame";
}

TEST_F(RelayTest, StoppedRelayComesBackOnItsPort) {
  auto v = watching("cam-aac-0001");
  sim().controlOk("stop relay1");
  EXPECT_TRUE(v->closedByPeer());
  // While relay1 is stopped nothing listens on its port, so connecting throws.
  EXPECT_THROW(RelayViewer(sim().relay().host, sim().relay().port), std::runtime_error);
  auto other = viewer(1);  // relay2 goes on
  EXPECT_EQ(other->loginStatus("cam-far"), "1");

  sim().controlOk("start relay1");
  auto again = watching("cam-aac-0001");
  const auto video = videoOf(again->collectUntil(pictures(1), kPicturesLimitMs));
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(video.front().key());

  // drop ends the open link on relay1, and the viewer sees it closed.
  EXPECT_EQ(sim().controlOk("drop relay1"), "1");
  EXPECT_TRUE(again->closedByPeer());
}

TEST_F(RelayTest, ASlowViewerLosesPicturesUntilTheNextKeyFrameAlone) {
  auto slow = viewer();
  // A 16 KiB receive buffer, set before login, lets the unread link fill up quickly at cam-fast's
  // 8000 kbit/s.
  int small = 16 * 1024;
  ::setsockopt(slow->raw().fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(slow->loginStatus("cam-fast"), "1");
  auto fast = watching("cam-fast");
  // The slow one reads nothing meanwhile, until the relay drops pictures for it.
  std::vector<Media> steady;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPicturesLimitMs);
  // Collecting continues until the relay reports dropped pictures or time runs out; meanwhile the
  // fast viewer must see every sequence number.
  while (cameraField("cam-fast", "framesDropped") == "0" && std::chrono::steady_clock::now() < limit) {
    const auto more = videoOf(fast->collect(250));
    steady.insert(steady.end(), more.begin(), more.end());
  }
  for (std::size_t i = 1; i < steady.size(); ++i)
    ASSERT_EQ(steady[i].sequence(), steady[i - 1].sequence() + 1) << "the fast viewer lost nothing";

  // The larger buffer lets the slow viewer catch up once it starts reading.
  int large = 4 * 1024 * 1024;
  ::setsockopt(slow->raw().fd(), SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
  // The backlog queued before the drops drains first; the gap follows.
  auto hasGap = [](const std::vector<Media>& frames) {
    const auto video = videoOf(frames);
    for (std::size_t i = 1; i < video.size(); ++i)
      if (video[i].sequence() != video[i - 1].sequence() + 1) return i + 1 < video.size();
    return false;
  };
  const auto late = videoOf(slow->collectUntil(hasGap, kPicturesLimitMs));
  ASSERT_FALSE(late.empty());
  bool gap = false, resumedAtKey = false;
  for (std::size_t i = 1; i < late.size(); ++i)
    if (late[i].sequence() != late[i - 1].sequence() + 1) {
      gap = true;
      // Only the first gap is checked: the picture right after it must be a key frame.
      resumedAtKey = late[i].key();
      break;
    }
  EXPECT_TRUE(gap) << late.size() << " pictures, sequences " << late.front().sequence() << " to "
                   << late.back().sequence();
  EXPECT_TRUE(resumedAtKey) << "after a gap the next picture is a key frame";
  EXPECT_NE(cameraField("cam-fast", "framesDropped"), "0");
}

}  // namespace
