// monitor-cli talk against platform-sim: a generated 440 Hz tone or the sound
// server's input, encoded and sent to the camera, decoded by the simulator;
// refusals and a missing microphone with their exit codes; cruise start and
// stop from "live".
#include <gtest/gtest.h>
#include <json/json.h>

#include "tests/coordinator/CliFixture.h"
#include "tests/coordinator/CliRunner.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/PulseAudioServer.h"

using coordtest::CliRun;
using coordtest::parse;
using coordtest::CoordinatorTest;
using coordtest::runCli;

namespace {

// Two speak-capable cameras on one node that differ in audio codec; only cam-alaw has ptz and the
// cruise c1, so the cruise test must use cam-alaw.
const char* const kCameras = R"({
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Yard", "cameras": [
    {"id": "cam-alaw", "name": "Dome", "width": 160, "height": 120, "fps": 5, "audio": {"codec": "g711a"},
     "capabilities": {"ptz": true, "speak": true}, "cruises": [{"id": "c1", "name": "巡航一"}]},
    {"id": "cam-aac", "name": "Door", "width": 160, "height": 120, "fps": 5, "audio": {"codec": "aac"},
     "capabilities": {"speak": true}}]}]
})";

constexpr int kExitNoMicrophone = 12;
constexpr int kExitTalkRefused = 13;

// Gives every test in this file the kCameras list through CliFixture.
class TalkCli : public coordtest::CliFixture {
 protected:
  TalkCli() : CliFixture(kCameras) {}
};

}  // namespace

TEST_F(TalkCli, SendsATonesWorthOfFramesThatTheCameraHearsAt440Hz) {
  struct Case {
    const char* camera;
    const char* codec;
    int minFrames;  // for 2 s of sound: 100 G.711 frames, about 15 AAC frames less the encoder's delay
    int bytesPerFrame;  // 0: any
  };
  // Both cases send the same two seconds of a 440 Hz tone. For G.711 each frame is exactly 160
  // bytes, so bytesSent must be 160 × framesSent (100 frames give 16000 bytes) and the talk
  // channel must be positive. For AAC the frame size varies and talkChannel is expected to be 0.
  for (const Case c : {Case{"cam-alaw", "G711A", 90, 160}, Case{"cam-aac", "AAC", 12, 0}}) {
    SCOPED_TRACE(c.camera);
    const CliRun run = cli(std::string("talk ") + c.camera + " --seconds 2 --tone 440");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json::Value talk = parse(run.out);
    EXPECT_EQ(talk["cameraId"].asString(), c.camera);
    EXPECT_TRUE(talk["granted"].asBool());
    EXPECT_EQ(talk["codec"].asString(), c.codec);
    EXPECT_GE(talk["framesSent"].asInt(), c.minFrames);
    // 110 is ten frames above the 100 G.711 frames that two seconds give, and it bounds both
    // codecs.
    EXPECT_LE(talk["framesSent"].asInt(), 110);
    EXPECT_EQ(talk["framesDropped"].asInt(), 0);
    if (c.bytesPerFrame) {
      EXPECT_GT(talk["talkChannel"].asInt(), 0);
      EXPECT_EQ(talk["bytesSent"].asInt(), c.bytesPerFrame * talk["framesSent"].asInt());
    } else {
      EXPECT_EQ(talk["talkChannel"].asInt(), 0);
    }
    // The control command used to read the simulator's view of this camera; it is polled until its
    // frame count matches framesSent.
    const std::string state = std::string("camera ") + c.camera;
    // The relay reads the last frames of the closed link in its own time.
    EXPECT_TRUE(mc::test::eventually(
        [&] { return controlJson(state)["talk"]["frames"].asInt() == talk["framesSent"].asInt(); }))
        << "framesSent " << talk["framesSent"] << ", the relay: " << controlJson(state)["talk"];
    // Read only after the counts match, so codec, dominant frequency (440 Hz ± 2) and the released
    // speaker all describe the finished talk.
    const Json::Value heard = controlJson(state)["talk"];
    EXPECT_EQ(heard["codec"].asString(), c.codec);
    EXPECT_NEAR(heard["dominantHz"].asDouble(), 440.0, 2.0) << heard;
    EXPECT_FALSE(heard["held"].asBool()) << "the talk was ended";
  }
}

TEST_F(TalkCli, ARefusedTalkSendsNothing) {
  // Makes the simulator refuse the talk. The CLI must then exit with kExitTalkRefused, report
  // granted false and zero frames, and print the refusal text on stderr.
  sim->controlOk("override relay1 19 status -1");
  const CliRun run = cli("talk cam-alaw --seconds 1 --tone 440");
  EXPECT_EQ(run.exitCode, kExitTalkRefused) << run.err;
  const Json::Value talk = parse(run.out);
  EXPECT_FALSE(talk["granted"].asBool());
  EXPECT_EQ(talk["framesSent"].asInt(), 0);
  EXPECT_NE(run.err.find("对讲失败，请确认硬件是否正常"), std::string::npos) << run.err;
}

TEST_F(TalkCli, ASoundServerWithoutInputIsNoMicrophone) {
  // A private sound server for this test only; once its null sink is unloaded it has no input,
  // which the CLI must report as no microphone.
  mc::test::PulseAudioServer pulse(false);
  ASSERT_TRUE(pulse.ready()) << pulse.error();
  ASSERT_EQ(mc::test::runProgram("pactl", "unload-module module-null-sink"), 0);
  const CliRun run = cli("talk cam-alaw --seconds 1");
  EXPECT_EQ(run.exitCode, kExitNoMicrophone) << run.err;
  EXPECT_NE(run.err.find("对讲失败，请确认是否有麦克风"), std::string::npos) << run.err;
  // Even when the talk fails, the camera's speaker must not stay held.
  EXPECT_FALSE(controlJson("camera cam-alaw")["talk"]["held"].asBool()) << "the speaker was given back";
}

// Two live runs, one starting the cruise and one stopping it, must leave the camera with no cruise
// and exactly two steering messages. The second of those messages carries the cruise id c1.
TEST_F(TalkCli, LiveStartsAndStopsACruise) {
  ASSERT_EQ(cli("live cam-alaw --seconds 1 --cruise-start c1").exitCode, 0);
  EXPECT_EQ(controlJson("camera cam-alaw")["cruise"].asString(), "c1");
  ASSERT_EQ(cli("live cam-alaw --seconds 1 --cruise-stop c1").exitCode, 0);
  EXPECT_EQ(controlJson("camera cam-alaw")["cruise"].asString(), "");
  const Json::Value steering = controlJson("camera cam-alaw")["steering"];
  ASSERT_EQ(steering.size(), 2u);
  EXPECT_EQ(steering[0]["msgType"].asInt(), 13);
  EXPECT_EQ(steering[1]["msgType"].asInt(), 14);
  EXPECT_EQ(steering[1]["value"].asString(), "c1");
}
