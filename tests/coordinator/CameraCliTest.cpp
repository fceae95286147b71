// monitor-cli's camera commands against platform-sim: live pictures, a
// snapshot and a recording checked with ffprobe, and playback control.
#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>

#include "tests/coordinator/CliFixture.h"
#include "tests/coordinator/CliRunner.h"
#include "tests/coordinator/CoordinatorFixture.h"

using coordtest::CliRun;
using coordtest::parse;
using coordtest::CoordinatorTest;
using coordtest::runCli;

namespace {

// One node with two cameras. cam-gate has audio, every capability, two presets, and recordings on
// two past days given as offsets from today. cam-hall is configured off-line. The live and
// playback tests read these presets and segments back.
const char* const kCameras = R"({
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [
    {"id": "n1", "name": "Yard", "cameras": [
      {"id": "cam-gate", "name": "Gate", "width": 352, "height": 288,
       "audio": {"codec": "aac", "sampleRate": 8000, "channels": 1, "toneHz": 1000},
       "capabilities": {"qp": true, "ptz": true, "audio": true, "speak": true, "setTime": true},
       "presets": [{"id": "1", "name": "大门"}, {"id": "2", "name": "Yard"}],
       "recordings": [{"day": -2, "segments": [[60, 120], [600, 630]]}, {"day": -1, "segments": [[0, 30]]}]},
      {"id": "cam-hall", "name": "Hall", "width": 176, "height": 144, "online": false}
    ]}
  ]
})";

// Formats today shifted by offsetDays in local time as YYYY-MM-DD. For example, -2 gives the date
// two days back, matching the day offsets in kCameras. The ten-character result fits the 16-byte
// buffer.
std::string dayText(int offsetDays) {
  std::time_t when = std::time(nullptr) + offsetDays * 86400;
  std::tm local {};
  ::localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The fixture serves kCameras from the simulated platform.
class CameraCli : public coordtest::CliFixture {
 protected:
  CameraCli() : CliFixture(kCameras) {}
};

}  // namespace

TEST_F(CameraCli, LiveDecodesPicturesOfTheConfiguredSizeAndAnswersCommands) {
  // Runs for 3 s asking for quality 4, the preset list and PTZ command 4. The result is checked
  // both in the CLI's JSON and in the simulator's own camera state.
  const CliRun run = cli("live cam-gate --seconds 3 --quality 4 --presets --ptz 4");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json::Value live = coordtest::onlyJsonObject(run.out);
  EXPECT_EQ(live["cameraId"].asString(), "cam-gate");
  EXPECT_EQ(live["width"].asInt(), 352);
  EXPECT_EQ(live["height"].asInt(), 288);
  // How many pictures 3 s give depends on the machine's load (benchmarks
  // measure rates); the stream must go on after the first picture.
  EXPECT_GE(live["framesDecoded"].asInt(), 2);
  // Every decoded picture was received first, so the received count can never be smaller.
  EXPECT_GE(live["framesReceived"].asInt(), live["framesDecoded"].asInt());
  EXPECT_EQ(live["framesDropped"].asInt(), 0);
  EXPECT_GT(live["bytesPerSecond"].asDouble(), 0);
  EXPECT_GE(live["firstPictureMs"].asInt(), 400) << "the 500 ms hold comes first";
  EXPECT_TRUE(live["abilities"]["PTZ"].asBool());
  EXPECT_EQ(live["quality"].asInt(), 4);
  // Presets are joined with ';' in their configured order, ids and names alike.
  EXPECT_EQ(live["presetIdList"].asString(), "1;2");
  EXPECT_EQ(live["presetNameList"].asString(), "大门;Yard");
  // The simulator reports the camera's state as the device saw it, proving the quality and PTZ
  // commands reached the camera.
  const Json::Value device = parse(sim->controlOk("camera cam-gate"));
  EXPECT_EQ(device["quality"].asInt(), 4);
  EXPECT_EQ(device["ptz"]["pan"].asInt(), 1) << "PTZ right moved the picture";
}

TEST_F(CameraCli, ACameraThatCannotBeOpenedOrShowsNothingHasItsOwnCode) {
  // With relay1 stopped the camera cannot be opened, giving exit code 5 and the connection error
  // text. The relay is restarted so the later cases run against a working relay.
  sim->controlOk("stop relay1");
  CliRun run = cli("live cam-gate --seconds 1");
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_NE(run.err.find("连接异常"), std::string::npos);
  sim->controlOk("start relay1");

  // The off-line camera gets its own code, 6, yet a JSON result with zero decoded frames is still
  // printed.
  run = cli("live cam-hall --seconds 2");
  EXPECT_EQ(run.exitCode, 6) << "the relay refuses the off-line camera: " << run.err;
  EXPECT_EQ(parse(run.out)["framesDecoded"].asInt(), 0);

  // An unknown camera id exits with 7.
  run = cli("live nosuchcamera");
  EXPECT_EQ(run.exitCode, 7);
}

TEST_F(CameraCli, SnapshotWritesAJpegOfThePictureSize) {
  const CliRun run = cli("snapshot cam-gate");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json::Value shot = coordtest::onlyJsonObject(run.out);
  ASSERT_EQ(shot["files"].size(), 1u);
  const std::string file = shot["files"][0].asString();
  // rfind with position 0 is a starts-with check: the snapshot lands in the home's Capture folder
  // under the camera id.
  EXPECT_EQ(file.rfind(home.path() + "/Capture/cam-gate-", 0), 0u) << file;
  const Json::Value probe = coordtest::ffprobe(file);
  ASSERT_EQ(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0]["codec_name"].asString(), "mjpeg");
  EXPECT_EQ(probe["streams"][0]["width"].asInt(), 352);
  EXPECT_EQ(probe["streams"][0]["height"].asInt(), 288);
}

TEST_F(CameraCli, AFiveSecondRecordingIsAValidMp4WithPicturesAndSound) {
  const CliRun run = cli("record cam-gate --seconds 5");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json::Value record = coordtest::onlyJsonObject(run.out);
  ASSERT_EQ(record["files"].size(), 1u);
  const std::string file = record["files"][0]["file"].asString();
  EXPECT_EQ(file.rfind(home.path() + "/Capture/cam-gate_", 0), 0u) << file;
  const Json::Value probe = coordtest::ffprobe(file);
  std::map<std::string, Json::Value> streams;
  // Streams are keyed by codec_type, so the order ffprobe lists them does not matter. The size
  // check ensures no second stream of one type replaced the first.
  for (const auto& stream : probe["streams"]) streams[stream["codec_type"].asString()] = stream;
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(streams["video"]["codec_name"].asString(), "h264");
  EXPECT_EQ(streams["video"]["width"].asInt(), 352);
  EXPECT_EQ(streams["video"]["height"].asInt(), 288);
  EXPECT_EQ(streams["audio"]["codec_name"].asString(), "aac");
  const double duration = std::stod(probe["format"]["duration"].asString());
  EXPECT_NEAR(duration, 5.0, 0.6);
  // An empty result means ffmpeg copied every packet without a warning and exited with 0.
  EXPECT_EQ(coordtest::remuxComplaints(file), "") << "every sample has a time of its own, in order";
}

TEST_F(CameraCli, PlaybackFindsTheDaysAndFollowsSeekSpeedAndPause) {
  // The two dates on which the configuration's day -2 and day -1 recordings fall.
  const std::string first = dayText(-2), second = dayText(-1);
  // Searches both days and seeks to 10:05:00 on the first. The last reported play time, cut to 15
  // characters such as "YYYY-MM-DD 10:0", must be on that day between 10:00 and 10:09.
  CliRun run = cli("playback cam-gate --from '" + first + " 00:00:00' --to '" + second +
                   " 23:59:59' --seek '" + first + " 10:05:00' --seconds 3");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Json::Value playback = coordtest::onlyJsonObject(run.out);
  ASSERT_EQ(playback["records"].size(), 2u);
  EXPECT_EQ(playback["records"][0]["day"].asString(), first);
  EXPECT_EQ(playback["records"][0]["segments"], parse("[[60,120],[600,630]]"));
  EXPECT_EQ(playback["records"][1]["day"].asString(), second);
  EXPECT_EQ(playback["records"][1]["segments"], parse("[[0,30]]"));
  ASSERT_GT(playback["playTimes"].size(), 0u);
  EXPECT_EQ(playback["playTimes"][playback["playTimes"].size() - 1].asString().substr(0, 15), first + " 10:0")
      << "the play time follows the seek";
  EXPECT_GT(playback["framesDecoded"].asInt(), 0);

  run = cli("playback cam-gate --from '" + first + " 00:00:00' --to '" + second + " 23:59:59' --faster 2 --seconds 2");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Two faster steps are expected to leave the speed at 4.0.
  EXPECT_DOUBLE_EQ(parse(run.out)["speed"].asDouble(), 4.0);

  run = cli("playback cam-gate --from '" + first + " 00:00:00' --to '" + second + " 23:59:59' --pause --seconds 2");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(parse(run.out)["playState"].asInt(), 0);

  // A range in 2001 holds no recordings, so the search succeeds with nothing found and exits with
  // 7.
  run = cli("playback cam-gate --from '2001-01-01 00:00:00' --to '2001-01-02 00:00:00'");
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_NE(run.err.find("该时间段内没有录像"), std::string::npos) << run.err;
}

TEST_F(CameraCli, PlaybackRefusesWhatThePageRefusesBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string from, to;
    int exitCode;
    const char* text;
    bool emptyAnswer = false;  // the relay answers the search with status 1 and no days
  };
  // Ranges longer than seven calendar days, ranges ending before they start, and times not in the
  // date format are refused with code 1. The first case exceeds the limit by just one second past
  // seven days.
  const std::vector<Case> cases = {
      {"eight calendar days", "2024-03-01 00:00:00", "2024-03-08 00:00:01", 1, "查询间隔不能大于7天！"},
      {"an end date before the start", "2024-03-02 00:00:00", "2024-03-01 23:59:59", 1, "时间段不正确！"},
      {"an end time before the start", "2024-03-01 10:00:00", "2024-03-01 09:59:59", 1, "时间段不正确！"},
      {"no time", "yesterday", "2024-03-01 09:59:59", 1, "YYYY-MM-DD HH:MM:SS"},
      // Seven days are accepted; a search that succeeds but finds nothing is code 7.
      {"seven days, answered with no days", "2024-03-01 00:00:00", "2024-03-07 23:59:59", 7, "该时间段内没有录像", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Statistics are reset so the request counts reflect only this case's run.
    sim->controlOk("reset-stats");
    if (c.emptyAnswer) {
      // The three overrides change relay1's answer to request 4 into status 1 with no days.
      sim->controlOk("override relay1 4 status 1");
      sim->controlOk("override relay1 4 data");
      sim->controlOk("override relay1 4 time");
    }
    const CliRun run = cli("playback cam-gate --from '" + c.from + "' --to '" + c.to + "'");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "a refused run prints no result";
    const Json::Value stats = parse(sim->controlOk("stats"));
    const int logins = stats["logic"]["requests"]["2"].asInt();
    // Request 2 must be counted once for an accepted range and never for a refused one, so
    // validation happens before the CLI contacts the server.
    EXPECT_EQ(logins, c.exitCode == 1 ? 0 : 1) << "a refused range asks no server anything";
    // Restores relay1's normal answers for the following cases and tests.
    if (c.emptyAnswer) sim->controlOk("normal relay1");
  }
}
