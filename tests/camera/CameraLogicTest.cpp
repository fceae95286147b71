/*
 * Tests CCameraLogic against a RelayPeer listening on loopback. Each test opens the logic, which
 * connects and sends a login command of type 1, then drives it with relay messages or scripted
 * replies. The checks cover what is posted to the main window, what status text the camera
 * carries, and what the peer received. The logic shares the buffer pool, a two-worker callback
 * pool, a one-worker io pool, the camera record pointing at the peer, and the offscreen panes'
 * pipeline with the test. Tests wait with polling or marker messages, and use fixed sleeps only
 * where they check that something did not happen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/camera/RelayBodies.h"
#include "tests/camera/RelayPeer.h"
#include "tests/support/H264TestStream.h"
#include "wire/ClientBufferPool.h"

namespace {

using namespace std::chrono_literals;
using mc::msg::MSG_CAMERA_PARAMS;
using mc::test::relayMessage;
using mc::test::replyTo;
using Params = std::map<std::string, std::string>;

// Installed as the application's main window in SetUp; posted capability messages are read back
// under this handle.
constexpr mc::WindowHandle kMainWindow = 77;
// The pane handle every Open passes; panes.latest(kPane) later fetches the render target built for
// it.
constexpr mc::WindowHandle kPane = 5;

class CameraLogicTest : public ::testing::Test {
 protected:
  // The pool is initialised and the camera pointed at the peer before any Open, because Open
  // connects to camera->transpondIp and transpondPort.
  void SetUp() override {
    pool->init();
    camera->transpondIp = "127.0.0.1";
    camera->transpondPort = peer.portText();
    AppContext::instance().mainHwnd = kMainWindow;
  }
  // Closing and draining comes first while the callback pool still runs; the logic is released
  // next and the pool stopped last.
  void TearDown() override {
    EXPECT_TRUE(mc::test::closeAndDrain(*logic));
    logic.reset();
    callbacks->stop();
  }

  // Returns only once the peer holds the login command, so every test starts after login was sent.
  void open(const std::string& key = "cam-1") {
    ASSERT_TRUE(logic->Open(key, kPane, 0, 0, 0, 0));
    ASSERT_TRUE(peer.waitCommand(1));
  }

  // Answers every request of `msgType` with `params` and its own TimeSep.
  void answer(std::int32_t msgType, Params params) {
    // The responder keeps copies of msgType and params, so it stays valid after answer returns;
    // requests of other types get no reply.
    peer.setResponder([msgType, params](const MessageEnvelope& request) {
      std::vector<MessageEnvelope> replies;
      if (request.msgType == msgType) replies.push_back(replyTo(request, params));
      return replies;
    });
  }

  // The CameraAbility records posted to the main window, in the order they were posted.
  std::vector<CameraAbility> abilities() const { return posted.abilities(kMainWindow); }

  // Sends a relay message, then a capability reply as a marker; once the
  // marker's post arrived the message has been handled.
  void sendAndSettle(const MessageEnvelope& message) {
    // The count is taken first so only posts caused by this call count; a type-17 reply with
    // status 1 posts a capability, and because messages are handled in order its post proves the
    // message before it was handled.
    const std::size_t before = posted.count(MSG_CAMERA_PARAMS);
    peer.sendEnvelope(message);
    peer.sendEnvelope(relayMessage(17, {{"status", "1"}}));
    ASSERT_TRUE(mc::test::eventually([&] { return posted.count(MSG_CAMERA_PARAMS) > before; }));
  }

  // Members are built in declaration order, so logic, declared last, gets the already-created
  // camera, pools and pane pipeline.
  mc::test::PostedMessages posted;
  mc::test::OffscreenPanes panes;
  mc::test::RelayPeer peer;
  std::shared_ptr<ClientBufferPool> pool = ClientBufferPool::create();
  std::shared_ptr<ThreadPool> callbacks = ThreadPool::create(2);
  std::shared_ptr<ThreadPool> io = ThreadPool::create(1);
  SxtParamPtr camera = SxtParam::create("cam-1");
  std::shared_ptr<CCameraLogic> logic = std::make_shared<CCameraLogic>(camera, pool, callbacks, io, panes.pipeline());
};

TEST_F(CameraLogicTest, LogsInWithTheDigestOfTheLastFiveCharactersOfTheKey) {
  struct Case {
    const char* key;
    const char* digest;
  };
  // The password is the upper-case hex MD5 of the key's last five characters, or of the whole key
  // when it is shorter: "12345" is hashed whole and "123456" loses its first character.
  const Case cases[] = {
      {"CAM000000012", "C11E93D2F88E9E393D5008F1E313A974"},  // MD5 of "00012"
      {"abcd", "E2FC714C4727EE9395F324CD2E7F331F"},          // the whole key
      {"12345", "827CCB0EEA8A706C4C34A16891F84E7B"},
      {"123456", "ADCAEC3805AA912C0D0B14A81BEDB6FF"},        // MD5 of "23456"
  };
  // The peer keeps commands across opens, so the n-th round waits for the n-th login.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(logic->Open(c.key, kPane, 0, 0, 0, 0));
    const auto login = peer.waitCommand(1, ++round);
    ASSERT_TRUE(login);
    // The login carries exactly two parameters, the full key and the digest.
    EXPECT_EQ(login->params, (Params{{"SxtId", c.key}, {"PWD", c.digest}}));
    EXPECT_EQ(login->version, 1);
    EXPECT_EQ(login->appId, 1);
    EXPECT_EQ(login->clientType, 2);
    EXPECT_TRUE(mc::test::closeAndDrain(*logic));
  }
}

TEST_F(CameraLogicTest, OpenTwiceKeepsOneLinkAndCloseThenOpenConnectsAnew) {
  open();
  // A second Open on an open logic succeeds without connecting again.
  EXPECT_TRUE(logic->Open("cam-1", kPane, 0, 0, 0, 0));
  EXPECT_TRUE(logic->IsOpen());
  // The pause gives a second connection time to appear before the counts are checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(peer.connectionsAccepted(), 1);
  EXPECT_EQ(peer.commands().size(), 1u);

  // A non-empty title lets the check below show that Close clears it.
  camera->setStatusText("12KB");
  EXPECT_TRUE(logic->Close());
  EXPECT_FALSE(logic->IsOpen());
  EXPECT_EQ(camera->statusText(), "");
  // The peer sees the link gone before the title is checked again, so a late disconnection report
  // would have had its chance to write.
  ASSERT_TRUE(peer.waitOpenConnections(0));
  // The link was closed on purpose: the title stays empty.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(camera->statusText(), "");

  // panes.made counts render targets built; reopening after Close builds one more.
  const std::size_t targetsBefore = panes.made();
  ASSERT_TRUE(logic->Open("cam-1", kPane, 0, 0, 0, 0));
  ASSERT_TRUE(peer.waitCommand(1, 2));
  EXPECT_EQ(peer.connectionsAccepted(), 2);
  EXPECT_EQ(panes.made(), targetsBefore + 1);  // the pipeline was built again
}

TEST_F(CameraLogicTest, AFailedOpenShowsTheLinkLostTextAndLeavesTheCameraClosed) {
  // With nobody listening, Open fails, writes the link-lost text as the title and leaves the
  // camera closed.
  peer.stopListening();
  EXPECT_FALSE(logic->Open("cam-1", kPane, 0, 0, 0, 0));
  EXPECT_EQ(camera->statusText(), "连接异常");
  EXPECT_FALSE(logic->IsOpen());

  // Without a link every request fails at once; RequestTalk returns -1 and leaves its index at -7.
  std::string a, b, c, d;
  std::int32_t index = -7;
  EXPECT_FALSE(logic->SendCommand(9, {{"PTZCommand", "1"}}));
  EXPECT_FALSE(logic->GetPresetList(a, b));
  EXPECT_FALSE(logic->GetCruiseList(a, b, c, d));
  EXPECT_EQ(logic->RequestTalk(index), -1);
  EXPECT_EQ(index, -7);
  EXPECT_TRUE(logic->SendTalkAudio(std::make_shared<StreamAudioData>()));

  // The relay comes back: the same object opens.
  peer.startListening();
  // The port is copied from the peer again after it resumes listening, so the next Open uses the
  // port it now has.
  camera->transpondPort = peer.portText();
  EXPECT_TRUE(logic->Open("cam-1", kPane, 0, 0, 0, 0));
  EXPECT_EQ(camera->statusText(), "");
}

TEST_F(CameraLogicTest, CapabilityRepliesPostTheCameraAbilityToTheMainWindow) {
  open("pb-key");
  struct Case {
    const char* name;
    Params reply;
    bool posted;
    CameraAbility expected;
  };
  // Every flag set to "1"; with copies this map and overrides one key per case.
  const Params all{{"status", "1"}, {"EnableQP", "1"}, {"PTZ", "1"}, {"Audio", "1"}, {"Speak", "1"}, {"SetTime", "1"}};
  auto with = [](Params params, const char* name, const char* value) {
    params[name] = value;
    return params;
  };
  // A level counts only from 1 to 5, and 7, 0 or a missing level all post 0; a flag is on only for
  // "1", and a missing one is off; status 0 posts nothing.
  const std::vector<Case> cases = {
      {"every capability, level 3", with(all, "ViedoQP", "3"), true, {"pb-key", true, 3, true, true, true, true}},
      {"level 7 is out of range", with(all, "ViedoQP", "7"), true, {"pb-key", true, 0, true, true, true, true}},
      {"level 5", with(all, "ViedoQP", "5"), true, {"pb-key", true, 5, true, true, true, true}},
      {"level 0", with(all, "ViedoQP", "0"), true, {"pb-key", true, 0, true, true, true, true}},
      {"flags other than 1 are off", {{"status", "1"}, {"EnableQP", "0"}, {"PTZ", "yes"}, {"Audio", "2"},
                                      {"ViedoQP", "1"}}, true, {"pb-key", false, 1, false, false, false, false}},
      {"a refused reply posts nothing", with(all, "status", "0"), false, {}},
      {"audio type 1", with(all, "AudioType", "1"), true, {"pb-key", true, 0, true, true, true, true}},
  };
  // Built in sending order, since the posts are expected in the same order.
  std::vector<CameraAbility> expected;
  for (const auto& c : cases) {
    peer.sendEnvelope(relayMessage(17, c.reply));
    if (c.posted) expected.push_back(c.expected);
  }
  ASSERT_TRUE(mc::test::eventually([&] { return abilities().size() >= expected.size(); }));
  // The extra wait lets a wrongly posted refused reply show up before the sizes are compared.
  std::this_thread::sleep_for(100ms);
  const auto got = abilities();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].cameraId, expected[i].cameraId);
    EXPECT_EQ(got[i].EnableQP, expected[i].EnableQP);
    EXPECT_EQ(got[i].ViedoQP, expected[i].ViedoQP);
    EXPECT_EQ(got[i].PTZ, expected[i].PTZ);
    EXPECT_EQ(got[i].Audio, expected[i].Audio);
    EXPECT_EQ(got[i].Speak, expected[i].Speak);
    EXPECT_EQ(got[i].SetTime, expected[i].SetTime);
  }
  // The "AudioType 1" case did not change the audio type from 0; a 2 sets it, and a later 1 leaves
  // the 2.
  EXPECT_EQ(logic->GetAudioType(), 0);

  sendAndSettle(relayMessage(17, with(all, "AudioType", "2")));
  EXPECT_EQ(logic->GetAudioType(), 2);
  sendAndSettle(relayMessage(17, with(all, "AudioType", "1")));  // a later reply does not take it back
  EXPECT_EQ(logic->GetAudioType(), 2);
}

TEST_F(CameraLogicTest, AQualityReplyPostsTheStoredFlagsWithTheNewLevel) {
  open();
  // Flags are stored on the camera directly; a quality reply posts them unchanged with only the
  // level replaced.
  camera->enableQp = true;
  camera->ptzEnabled = false;
  camera->audioEnabled = true;
  camera->speakEnabled = false;
  camera->setTimeEnabled = true;
  // The relay answers the type-16 request with level 4, so the post reflects the reply.
  answer(16, {{"ViedoQP", "4"}});
  ASSERT_TRUE(logic->SendCommand(16, {{"ViedoQP", "4"}}));
  const auto request = peer.waitCommand(16);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("ViedoQP"), "4");
  ASSERT_TRUE(mc::test::eventually([&] { return abilities().size() == 1; }));
  const CameraAbility got = abilities().front();
  EXPECT_EQ(got.cameraId, "cam-1");
  EXPECT_EQ(got.ViedoQP, 4);
  EXPECT_TRUE(got.EnableQP);
  EXPECT_FALSE(got.PTZ);
  EXPECT_TRUE(got.Audio);
  EXPECT_FALSE(got.Speak);
  EXPECT_TRUE(got.SetTime);

  // A level outside 1 to 5 is reported as none.
  peer.sendEnvelope(relayMessage(16, {{"ViedoQP", "9"}}));
  ASSERT_TRUE(mc::test::eventually([&] { return abilities().size() == 2; }));
  EXPECT_EQ(abilities().back().ViedoQP, 0);
}

TEST_F(CameraLogicTest, LoginRepliesAndRelayNoticesWriteThePaneTitle) {
  open();
  struct Case {
    const char* name;
    MessageEnvelope message;
    const char* title;
  };
  // Login replies (type 1) write errorMsg only when refused; notices (type 15) write it whatever
  // their status; an unregistered type leaves the title alone.
  const std::vector<Case> cases = {
      {"refused login", relayMessage(1, {{"status", "0"}, {"errorMsg", "设备不在线"}}), "设备不在线"},
      {"accepted login", relayMessage(1, {{"status", "1"}, {"errorMsg", "x"}}), "before"},
      {"notice with status 1", relayMessage(15, {{"status", "1"}, {"errorMsg", "ok"}}), "ok"},
      {"notice with status 0", relayMessage(15, {{"status", "0"}, {"errorMsg", "设备断开"}}), "设备断开"},
      {"an unregistered message", relayMessage(99, {{"errorMsg", "no"}}), "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each round, so cases that leave the title show "before".
    camera->setStatusText("before");
    sendAndSettle(c.message);
    EXPECT_EQ(camera->statusText(), c.title);
  }
}

TEST_F(CameraLogicTest, PresetAndCruiseListsComeFromTheirReplies) {
  open();
  // Replies to preset (10) and cruise (12) requests; lists travel as semicolon-joined strings and
  // come back unchanged.
  peer.setResponder([](const MessageEnvelope& request) {
    std::vector<MessageEnvelope> replies;
    if (request.msgType == 10)
      replies.push_back(replyTo(request, {{"status", "1"}, {"presetIdList", "1;2;3"}, {"presetNameList", "门口;大厅;后门"}}));
    if (request.msgType == 12)
      replies.push_back(replyTo(request, {{"status", "1"}, {"cruiseIdList", "7"}, {"cruiseNameList", "巡航一"},
                                          {"presetIdList", "1;2"}, {"presetNameList", "门口;大厅"}}));
    return replies;
  });
  std::string ids, names, cruiseIds, cruiseNames;
  ASSERT_TRUE(logic->GetPresetList(ids, names));
  EXPECT_EQ(ids, "1;2;3");
  EXPECT_EQ(names, "门口;大厅;后门");
  // The cruise reply also carries preset lists, and they overwrite the last two outputs.
  ASSERT_TRUE(logic->GetCruiseList(cruiseIds, cruiseNames, ids, names));
  EXPECT_EQ(cruiseIds, "7");
  EXPECT_EQ(cruiseNames, "巡航一");
  EXPECT_EQ(ids, "1;2");
  EXPECT_EQ(names, "门口;大厅");
  const auto request = peer.waitCommand(10);
  ASSERT_TRUE(request);
  // The preset request carries no parameters.
  EXPECT_TRUE(request->params.empty());

  // A status-0 reply makes the call fail and leaves its outputs as they were.
  answer(10, {{"status", "0"}, {"presetIdList", "9"}});
  ids = "unchanged";
  EXPECT_FALSE(logic->GetPresetList(ids, names));
  EXPECT_EQ(ids, "unchanged");
}

// The relay answers in order but may answer late: the reply of a request that
// gave up must not be taken for the next one's. It echoes the TimeSep.
TEST_F(CameraLogicTest, PresetAndCruiseListsTakeOnlyTheReplyCarryingTheirTimeSep) {
  open();
  struct Case {
    const char* name;
    std::int32_t msgType;
    std::function<bool(std::string&)> ask;  // the call; its first list out
  };
  const std::vector<Case> cases = {
      {"presets", 10, [this](std::string& first) { std::string names; return logic->GetPresetList(first, names); }},
      {"cruises", 12,
       [this](std::string& first) {
         std::string names, presetIds, presetNames;
         return logic->GetCruiseList(first, names, presetIds, presetNames);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Presets and cruises name their first list differently.
    const char* list = c.msgType == 10 ? "presetIdList" : "cruiseIdList";
    // First the late answer of an earlier request, then this one's.
    peer.setResponder([&c, list](const MessageEnvelope& request) {
      std::vector<MessageEnvelope> out;
      if (request.msgType != c.msgType) return out;
      MessageEnvelope late = replyTo(request, {{"status", "1"}, {list, "stale"}});
      // The stale reply, 5000 below the request's TimeSep, arrives first; taking "fresh" shows it
      // was skipped.
      late.TimeSep = request.TimeSep - 5000;
      out.push_back(late);
      out.push_back(replyTo(request, {{"status", "1"}, {list, "fresh"}}));
      return out;
    });
    std::string first;
    ASSERT_TRUE(c.ask(first));
    EXPECT_EQ(first, "fresh");
  }
}

TEST_F(CameraLogicTest, TalkRequestsCountOnlyTheReplyCarryingTheirTimeSep) {
  open();
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, Params>> replies;  // TimeSep shift, params
    int result;
    std::int32_t index;
    bool waitsTheFullLimit;
  };
  // Status 1 grants and writes Index, 2 means busy, -1 refused; index changes only on a grant. A
  // reply for an earlier TimeSep is ignored, so the last case gets no answer and runs into the
  // time limit.
  const std::vector<Case> cases = {
      {"granted", {{0, {{"status", "1"}, {"Index", "3"}}}}, 1, 3, false},
      {"busy", {{0, {{"status", "2"}}}}, 2, -9, false},
      {"refused", {{0, {{"status", "-1"}}}}, -1, -9, false},
      {"an earlier answer, then this one", {{-1, {{"status", "2"}}}, {0, {{"status", "1"}, {"Index", "5"}}}}, 1, 5,
       false},
      {"only an earlier request's answer", {{-1, {{"status", "1"}, {"Index", "4"}}}}, -1, -9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.setResponder([&c](const MessageEnvelope& request) {
      std::vector<MessageEnvelope> out;
      if (request.msgType != 19) return out;
      for (const auto& [shift, params] : c.replies) {
        MessageEnvelope reply = replyTo(request, params);
        reply.TimeSep = request.TimeSep + shift;
        out.push_back(reply);
      }
      return out;
    });
    std::int32_t index = -9;
    // Timing tells a matched reply (under 2 s) from a timeout (at least 4.9 s).
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(logic->RequestTalk(index), c.result);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(index, c.index);
    if (c.waitsTheFullLimit) EXPECT_GE(waited, 4900ms);
    else EXPECT_LT(waited, 2000ms);
  }
  const auto request = peer.waitCommand(19);
  ASSERT_TRUE(request);
  // Talk requests carry no parameters.
  EXPECT_TRUE(request->params.empty());

  // Granted talk audio reaches the relay.
  const std::vector<std::uint8_t> voice(160, 0x55);
  auto record = std::make_shared<StreamAudioData>();
  record->encodedData = voice.data();
  record->encodedLength = 160;
  record->talkIndex = 3;
  EXPECT_TRUE(logic->SendTalkAudio(record));
  ASSERT_TRUE(peer.waitMediaFrames(1));
  EXPECT_EQ(mc::test::wordAt(peer.mediaFrames().front(), 9), 3u);
}

TEST_F(CameraLogicTest, ALostRelayShowsTheLinkLostTextAndTheCameraLogsInAgain) {
  open();
  camera->setStatusText("20KB");
  // With listening stopped and connections dropped, reconnection keeps failing and the title shows
  // the link-lost text while the logic still reports itself open.
  peer.stopListening();
  peer.dropConnections();
  ASSERT_TRUE(mc::test::eventually([&] { return camera->statusText() == "连接异常"; }));
  EXPECT_TRUE(logic->IsOpen());
  // Some reconnect attempts fail before the relay comes back.
  std::this_thread::sleep_for(300ms);
  peer.startListening();
  // The second login, allowed up to 10 s, shows the logic reconnected on its own.
  const auto login = peer.waitCommand(1, 2, 10s);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->param("SxtId"), "cam-1");
  // "cam-1" has five characters, so the digest is of the whole key.
  EXPECT_EQ(login->param("PWD"), "2C81968854EC33B1FD98A82465643BC6");
}

TEST_F(CameraLogicTest, LiveFramesAreDecodedIntoThePane) {
  open();
  constexpr int kFrames = 30;
  // Thirty encoded 352x288 units, each flagged key or not.
  const auto units = mc::test::encodeTestStream(352, 288, kFrames, 10);
  for (int i = 0; i < kFrames; ++i) {
    mc::test::VideoHeader header;
    // Timestamps 40 ms apart, sequence numbers from 1.
    header.timestamp = 40u * static_cast<std::uint32_t>(i);
    header.sequence = static_cast<std::uint32_t>(i + 1);
    header.key = units[i].key;
    peer.sendBody(mc::test::videoBody(header, units[i].bytes));
  }
  // Decoding may take a while, so up to 10 s is allowed.
  ASSERT_TRUE(mc::test::eventually([&] { return logic->GetPipelineStats().framesDecoded == kFrames; }, 10s));
  OffscreenRenderTarget* target = panes.latest(kPane);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(mc::test::eventually([&] { return target->state().renders == kFrames; }));
  const Yv12Picture shown = target->lastPicture();
  ASSERT_EQ(shown.width(), 352);
  ASSERT_EQ(shown.height(), 288);
  // The shown picture is compared with the one the last unit was encoded from; a mean byte
  // difference under 3 allows for lossy coding.
  const Yv12Picture source = mc::test::makeTestPicture(352, 288, kFrames - 1);
  const auto difference = mc::test::compareBytes(shown.data(), source.data(), source.size());
  EXPECT_LT(difference.mean, 3.0);
  EXPECT_EQ(posted.count(mc::msg::MSG_PANE_LOADED), 1u);
  EXPECT_EQ(logic->GetPipelineStats().width, 352u);
  // The status text ends in "KB", so a data rate was published.
  EXPECT_EQ(camera->statusText().substr(camera->statusText().size() - 2), "KB");
}

}  // namespace
