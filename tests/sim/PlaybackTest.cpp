// Recording playback through platform-sim: a ticket from the logic server,
// a relay session that searches, plays "R"/"P" frames stamped with the
// recording time, seeks, changes speed, pauses and ends.
#include <thread>

#include "tests/sim/LinkFixture.h"
#include "tests/sim/MediaCheck.h"
#include "tests/sim/PictureModel.h"
#include "tests/sim/RelayViewer.h"

using simtest::Media;
using simtest::RelayViewer;

namespace {

// Stretches are minutes of the day: 1430-1440 is 23:50 to midnight. A third element of 1 marks the
// stretch that a type "1" search returns. Days are listed out of order, but searches answer them
// sorted.
const char* const kCatalogue = R"({
  "relays": [{"name": "relay1"}],
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Site", "cameras": [
    {"id": "rec-cam-01", "number": 5, "fps": 25,
     "audio": {"codec": "g711a", "toneHz": 700},
     "recordings": [
       {"day": "2024-05-02", "segments": [[600, 700]]},
       {"day": "2024-05-01", "segments": [[120, 150, 1], [0, 60]]},
       {"day": "2024-05-03", "segments": [[1430, 1440]]}
     ]},
    {"id": "plain-cam", "audio": {"codec": "none"}}
  ]}]
})";

class PlaybackTest : public simtest::SimLinkTest {
 protected:
  std::string config() const override { return kCatalogue; }

  void TearDown() override {
    logic_.reset();  // the fixture closes it and waits until it is released
    simtest::SimLinkTest::TearDown();
  }

  // A relay link logged in with a fresh playback ticket of the camera.
  std::unique_ptr<RelayViewer> playing(const std::string& camera = "rec-cam-01") {
    // The logic link is logged in once and reused, so each later call only fetches a fresh ticket.
    if (!logic_) logic_ = loggedIn("alice", "secret");
    PlaybackTicket ticket;
    EXPECT_TRUE(logic_->requestPlayback(camera, ticket)) << ticket.errorMsg;
    // Kept so a test can try the same ticket id with a wrong password.
    ticket_ = ticket.playBackId;
    auto v = std::make_unique<RelayViewer>(sim().relay().host, sim().relay().port);
    EXPECT_EQ(v->loginStatus(ticket.playBackId), "1");
    return v;
  }

  // The play position the relay reports ("YYYY-MM-DD HH:MM:SS").
  std::string position() {
    const std::string state = sim().controlOk("camera rec-cam-01");
    const auto at = state.find("\"position\":\"");
    // Skips the 12-character key prefix and takes the 19 characters of the timestamp. If no
    // position is reported, the result is an empty string.
    return at == std::string::npos ? std::string() : state.substr(at + 12, 19);
  }
  static int secondsOf(const std::string& position) {
    // Seconds within the day only; the date is ignored. For example, "2024-05-02 10:30:00" gives
    // 37800.
    return std::stoi(position.substr(11, 2)) * 3600 + std::stoi(position.substr(14, 2)) * 60 +
           std::stoi(position.substr(17, 2));
  }

  std::shared_ptr<CServerLogic> logic_;
  std::string ticket_;
};

std::vector<Media> only(const std::vector<Media>& frames, char tag) {
  std::vector<Media> out;
  for (const Media& m : frames)
    if (m.tag == static_cast<std::uint32_t>(tag)) out.push_back(m);
  return out;
}

// For collectUntil: at least `count` frames of each of `tags` have arrived.
// Pictures come once their loop is coded, which takes longer on a busy machine.
auto framesOf(const char* tags, std::size_t count = 1) {
  // For example, framesOf("RP") is true once at least one 'R' and one 'P' frame are in.
  return [tags, count](const std::vector<Media>& frames) {
    for (const char* tag = tags; *tag; ++tag)
      if (only(frames, *tag).size() < count) return false;
    return true;
  };
}
constexpr int kFramesLimitMs = 20000;

TEST_F(PlaybackTest, TicketsLogInToThePlaybackOfTheirCamera) {
  auto v = playing();
  const auto frames = v->collectUntil(framesOf("RP"), kFramesLimitMs);
  const auto pictures = only(frames, 'R');
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(only(frames, 'V').empty()) << "a playback link gets no live pictures";
  EXPECT_TRUE(pictures.front().key());
  // It starts at the first stretch of the latest recorded day.
  EXPECT_EQ(pictures.front().recordTime(), "2024-05-03 23:50");
  simtest::Decoder h264("h264");
  simtest::Picture picture;
  ASSERT_TRUE(h264.decodePicture(pictures.front().payload.data(), pictures.front().payload.size(), picture));
  EXPECT_EQ(picture.width, 352);
  EXPECT_NEAR(picture.uAt(340, picture.height - 3), sim::kStripPlayback.u, 6) << "the playback strip";
  // 5 is rec-cam-01's number in the catalogue.
  EXPECT_TRUE(simtest::stripShowsNumber(picture, 5));
  const auto sound = only(frames, 'P');
  ASSERT_FALSE(sound.empty());
  // The same format word as the 8000 Hz mono pcm_alaw case in MediaTest.
  EXPECT_EQ(sound.front().words[3], 0x31101F40u);

  // The ticket's digest is checked like a camera id's.
  RelayViewer wrong(sim().relay().host, sim().relay().port);
  MessageEnvelope reply;
  // Command 1 with a digest of the bare ticket id is refused.
  ASSERT_TRUE(wrong.request(1, {{"SxtId", ticket_}, {"PWD", mc::md5Upper(ticket_)}}, reply));
  EXPECT_EQ(reply.param("errorMsg"), "密码错误");
  PlaybackTicket none;
  // plain-cam has no recordings, so no ticket is issued.
  EXPECT_FALSE(logic_->requestPlayback("plain-cam", none));
  EXPECT_EQ(none.errorMsg, "前端设备不支持");
}

TEST_F(PlaybackTest, SearchAnswersTheDaysAndStretchesOfTheRange) {
  auto v = playing();
  struct Case {
    const char* type;
    const char* start;
    const char* stop;
    const char* status;
    const char* data;
    const char* time;
    const char* errorMsg;
  };
  // Within one answer, days are joined by ';' and each day's stretches by '|'. Stretches are
  // clipped to the range: 00:30 to 02:10 on 05-01 gives 30-60 and 120-130.
  const Case cases[] = {
      {"0", "2024-05-01 00:00:00", "2024-05-02 23:59:59", "1", "2024-05-01;2024-05-02", "0-60|120-150;600-700", ""},
      {"0", "2024-04-28 00:00:00", "2024-05-04 23:59:59", "1", "2024-05-01;2024-05-02;2024-05-03",
       "0-60|120-150;600-700;1430-1440", ""},
      {"1", "2024-05-01 00:00:00", "2024-05-03 23:59:59", "1", "2024-05-01", "120-150", ""},
      {"0", "2024-05-01 00:30:00", "2024-05-01 02:10:00", "1", "2024-05-01", "30-60|120-130", ""},
      {"0", "2024-04-01 00:00:00", "2024-04-07 23:59:59", "0", "", "", "该时间段内没有录像"},
      {"0", "2024-05-01", "2024-05-02 23:59:59", "0", "", "", "时间格式错误"},
      {"0", "2024-05-02 00:00:00", "2024-05-01 00:00:00", "0", "", "", "时间段不正确"},
      {"7", "2024-05-01 00:00:00", "2024-05-02 00:00:00", "0", "", "", "录像类型错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.start + " .. " + c.stop);
    MessageEnvelope reply;
    ASSERT_TRUE(v->request(4, {{"type", c.type}, {"startTime", c.start}, {"stopTime", c.stop}}, reply, 31));
    // The TimeSep sent with the request is echoed in the reply.
    EXPECT_EQ(reply.TimeSep, 31);
    EXPECT_EQ(reply.param("status"), c.status);
    EXPECT_EQ(reply.param("data"), c.data);
    EXPECT_EQ(reply.param("time"), c.time);
    EXPECT_EQ(reply.param("errorMsg"), c.errorMsg);
  }
}

TEST_F(PlaybackTest, SeekMovesTheRecordingTimeOfThePictures) {
  auto v = playing();
  // Lets playback start before the first seek.
  v->collect(500);
  struct Case {
    const char* posTime;
    const char* status;
    const char* landsAt;  // position reported afterwards
  };
  const Case cases[] = {
      {"2024-05-02 10:30:00", "1", "2024-05-02 10:30:00"},
      {"2024-05-01 01:30:00", "1", "2024-05-01 02:00:00"},  // a gap: the next stretch
      {"2024-04-30 12:00:00", "1", "2024-05-01 00:00:00"},  // before every recording
      {"2024-05-04 00:00:00", "0", nullptr},                  // after every recording
      {"tomorrow", "0", nullptr},
  };
  std::string last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posTime);
    MessageEnvelope reply;
    ASSERT_TRUE(v->request(7, {{"posTime", c.posTime}}, reply));
    EXPECT_EQ(reply.param("status"), c.status);
    if (!c.landsAt) {
      EXPECT_FALSE(reply.param("errorMsg").empty());
      // Compared only to the minute, against the position after the previous successful seek.
      EXPECT_EQ(position().substr(0, 16), last.substr(0, 16)) << "a refused seek leaves the position";
      continue;
    }
    const std::string reported = position();
    EXPECT_EQ(reported.substr(0, 10), std::string(c.landsAt).substr(0, 10));
    // Within 2 seconds, since playback keeps moving after the seek.
    EXPECT_NEAR(secondsOf(reported), secondsOf(c.landsAt), 2);
    // Waits for six pictures so the newest one is stamped with the new time rather than the old
    // one.
    const auto pictures = only(v->collectUntil(framesOf("R", 6), kFramesLimitMs), 'R');
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.back().recordTime(), std::string(c.landsAt).substr(0, 16));
    last = position();
  }
}

TEST_F(PlaybackTest, FasterSlowerAndPauseChangeThePaceAndAnswerTheState) {
  auto v = playing();
  MessageEnvelope reply;
  ASSERT_TRUE(v->request(7, {{"posTime", "2024-05-02 10:00:00"}}, reply));
  // Pictures per second and recording seconds per second at a speed.
  auto measure = [&](double& picturesPerSecond, double& mediaPerSecond, bool& sound) {
    // The first 600 ms are dropped so frames sent at the old pace are not counted; the 2000 ms
    // that follow are divided by 2.
    v->collect(600);
    const int from = secondsOf(position());
    const auto frames = v->collect(2000);
    const int to = secondsOf(position());
    picturesPerSecond = only(frames, 'R').size() / 2.0;
    mediaPerSecond = (to - from) / 2.0;
    sound = !only(frames, 'P').empty();
  };
  struct Step {
    int kind;
    const char* speed;
    double pictures, media;
    bool sound;
  };
  // Kind 6 slows and kind 5 speeds up: from 1 the steps go 0.5, 1, 2, 4, 8. At 8, one key frame
  // per recorded second gives 8 pictures a second. Sound comes only at speed 1.
  const Step steps[] = {
      {6, "0.5", 12.5, 0.5, false}, {5, "1", 25, 1, true}, {5, "2", 50, 2, false},
      {5, "4", 100, 4, false},      {5, "8", 8, 8, false},  // above 4: key frames only
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.speed);
    ASSERT_TRUE(v->request(s.kind, {}, reply, 9));
    EXPECT_EQ(reply.TimeSep, 9);
    EXPECT_EQ(reply.param("speed"), s.speed);
    double pictures = 0, media = 0;
    bool sound = false;
    measure(pictures, media, sound);
    // The tolerance is 30% plus one, so 25 pictures a second accepts 16.5 to 33.5.
    EXPECT_NEAR(pictures, s.pictures, s.pictures * 0.3 + 1);
    EXPECT_NEAR(media, s.media, s.media * 0.3 + 1);
    EXPECT_EQ(sound, s.sound);
  }
  // Two further speed-ups from 8 both answer 16: the speed tops out there.
  for (const char* top : {"16", "16"}) {
    ASSERT_TRUE(v->request(5, {}, reply));
    EXPECT_EQ(reply.param("speed"), top);
  }

  // Command 8 with type "0" pauses and with "1" resumes. A bad type is refused, and the state
  // stays paused.
  ASSERT_TRUE(v->request(8, {{"type", "0"}}, reply));
  EXPECT_EQ(reply.param("type"), "0");
  v->collect(200);
  const std::string paused = position();
  EXPECT_TRUE(v->silentFor(1000)) << "no pictures while paused";
  EXPECT_EQ(position(), paused);
  ASSERT_TRUE(v->request(8, {{"type", "x"}}, reply));
  EXPECT_EQ(reply.param("status"), "0");
  EXPECT_EQ(reply.param("type"), "0");
  ASSERT_TRUE(v->request(8, {{"type", "1"}}, reply));
  EXPECT_EQ(reply.param("type"), "1");
  const auto resumed = only(v->collectUntil(framesOf("R"), kFramesLimitMs), 'R');
  ASSERT_FALSE(resumed.empty());
  // After resuming, the first picture sent is a key frame.
  EXPECT_TRUE(resumed.front().key());
}

TEST_F(PlaybackTest, PlaybackMovesOverGapsAndEndsWithANotice) {
  auto v = playing();
  MessageEnvelope reply;
  // This is four seconds before the end of the 0-60 stretch.
  ASSERT_TRUE(v->request(7, {{"posTime", "2024-05-01 00:59:56"}}, reply));
  v->collect(1);  // pictures from before the seek
  // Four speed-ups from 1 reach 16: 2, 4, 8, 16.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(v->request(5, {}, reply));
  ASSERT_EQ(reply.param("speed"), "16");
  // Waits until a picture is stamped 02:00, the start of the next stretch (minute 120).
  const auto jumped = only(v->collectUntil(
                               [](const std::vector<Media>& f) {
                                 const auto r = only(f, 'R');
                                 return !r.empty() && r.back().recordTime() == "2024-05-01 02:00";
                               },
                               kFramesLimitMs),
                           'R');
  ASSERT_FALSE(jumped.empty());
  EXPECT_EQ(jumped.front().recordTime(), "2024-05-01 00:59");
  EXPECT_EQ(jumped.back().recordTime(), "2024-05-01 02:00") << "the gap from 01:00 to 02:00 is skipped";

  // Ten seconds before the end of the last stretch (1430-1440); the end is announced with command
  // 15.
  ASSERT_TRUE(v->request(7, {{"posTime", "2024-05-03 23:59:50"}}, reply));
  MessageEnvelope notice;
  ASSERT_TRUE(v->waitCommand(15, notice, kFramesLimitMs));
  EXPECT_EQ(notice.param("status"), "0");
  EXPECT_EQ(notice.param("errorMsg"), "回放结束");
  // Drains frames already in flight before checking for silence.
  v->collect(200);
  EXPECT_TRUE(v->silentFor(800));
  // A seek after the end plays again.
  ASSERT_TRUE(v->request(7, {{"posTime", "2024-05-02 10:00:00"}}, reply));
  EXPECT_FALSE(only(v->collectUntil(framesOf("R"), kFramesLimitMs), 'R').empty());
}

TEST_F(PlaybackTest, LiveAndPlaybackLinksRefuseEachOthersCommands) {
  auto playback = playing();
  MessageEnvelope reply;
  ASSERT_TRUE(playback->request(10, {}, reply));
  // Command 10 is refused on a playback link.
  EXPECT_EQ(reply.param("errorMsg"), "回放连接不支持该命令");
  ASSERT_TRUE(playback->request(17, {}, reply));
  EXPECT_EQ(reply.param("status"), "1") << "capabilities are answered on both";

  RelayViewer live(sim().relay().host, sim().relay().port);
  ASSERT_EQ(live.loginStatus("rec-cam-01"), "1");
  // A live login uses the plain camera id; a search (command 4) on it is refused.
  ASSERT_TRUE(live.request(4, {{"type", "0"}, {"startTime", "2024-05-01 00:00:00"}, {"stopTime", "2024-05-01 23:59:59"}},
                           reply));
  EXPECT_EQ(reply.param("errorMsg"), "不是回放连接");
}

}  // namespace
