// The coordinator against platform-sim: the dispatcher hand-over, the login,
// the catalogue kept in step through the local store, notices and the
// re-login after a lost link.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "camera/CCameraLogic.h"
#include "camera/CCameraPlayBack.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "coordinator/StartupSequence.h"
#include "core/AppContext.h"
#include "link/CServerLogic.h"
#include "media/DecodeGovernor.h"
#include "store/LocalDb.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/LinkRelease.h"

using coordtest::CoordinatorTest;
using coordtest::MessageRecorder;

namespace {

// A loopback port nobody listens on: bound, then released.
std::string deadPort() {
  // Binding port 0 lets the kernel pick a free loopback port, getsockname reads which one, and
  // closing the socket leaves nothing listening there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return std::to_string(ntohs(address.sin_port));
}

// Null when the id is unknown or names a param that is not an SxtParam.
std::shared_ptr<SxtParam> camera(CMainLogic& logic, const std::string& id) {
  return std::dynamic_pointer_cast<SxtParam>(logic.findParam(id));
}

// EXPECT, not ASSERT, so the caller still gets the rows read so far after a failed load.
std::vector<CameraRow> storedCameras(const std::string& nodeId) {
  std::vector<CameraRow> rows;
  EXPECT_TRUE(AppContext::instance().localDb->LoadCameras(nodeId, rows));
  return rows;
}

// Ids come back in the store's order; the tests compare against n1 before n2.
std::vector<std::string> storedNodeIds(const std::string& userId) {
  std::vector<NodeRow> rows;
  EXPECT_TRUE(AppContext::instance().localDb->LoadNodes(userId, rows));
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.nodeId);
  return ids;
}

}  // namespace

TEST_F(CoordinatorTest, StartupSequenceReportsEachStepAndBuildsTheCatalogue) {
  loadWith({{sim->dispatcher().host, sim->dispatcher().portText()}});
  AppContext& context = AppContext::instance();
  context.setAccount({"alice", "secret"});
  MessageRecorder recorder;
  std::vector<std::string> texts;
  // Window 42 is the target of every progress message. The first callback collects the step texts,
  // and the numeric callback is ignored.
  StartupReporter reporter{42, [&](const std::string& text) { texts.push_back(text); }, [](unsigned) {}};
  EXPECT_EQ(runStartupSequence(logic(), reporter), StartupResult::Done);
  EXPECT_EQ(texts, (std::vector<std::string>{"启动服务！", "连接服务器成功！", "账号登录成功！", "获取数据成功！"}));
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
  for (const auto& [window, message] : recorder.messages()) {
    EXPECT_EQ(window, 42u);
    posted.emplace_back(message.id, message.wParam);
  }
  using namespace mc::msg;
  // Four progress steps (10, 30, 70, 80) and then the done message with wParam 0, in posting
  // order.
  EXPECT_EQ(posted, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{
                        {MSG_WELCOME_PROGRESS, 10}, {MSG_WELCOME_PROGRESS, 30}, {MSG_WELCOME_PROGRESS, 70},
                        {MSG_WELCOME_PROGRESS, 80}, {MSG_WELCOME_DONE, 0}}));

  EXPECT_EQ(context.loginResults().userId, "u1");
  EXPECT_EQ(logic().nodeTotal(), 2);
  // Counts every camera of both nodes, the expired one and the off-line node's door included.
  EXPECT_EQ(logic().cameraTotal(), 4);
  EXPECT_EQ(logic().onlineCameraTotal(), 2) << "the gate and the expired camera; the hall and the depot's door are off";
  const auto nodes = logic().getNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->id, "n1") << "on-line nodes first";
  EXPECT_EQ(nodes[0]->name, "O'Brien's yard");
  // The cast to NodeParam exposes the per-node on-line count, which is 2 for n1 (gate and old).
  auto yard = std::dynamic_pointer_cast<NodeParam>(nodes[0]);
  EXPECT_EQ(yard->onlineCameraCount, 2);
  std::vector<std::string> order;
  for (const auto& child : yard->children()) order.push_back(child->id);
  // Off-line cam-hall sorts after both on-line cameras, although the catalogue lists it second.
  EXPECT_EQ(order, (std::vector<std::string>{"cam-gate", "cam-old", "cam-hall"})) << "on-line cameras first";

  auto gate = camera(logic(), "cam-gate");
  ASSERT_TRUE(gate);
  // The camera's relay address is the simulator's relay, not anything from the catalogue.
  EXPECT_EQ(gate->transpondIp, sim->relay().host);
  EXPECT_EQ(gate->transpondPort, sim->relay().portText());
  EXPECT_DOUBLE_EQ(gate->latitude, 31.25);
  EXPECT_FALSE(gate->expired);
  // Its expires field lies in the past, so the flag is set.
  EXPECT_TRUE(camera(logic(), "cam-old")->expired) << "service ended 2020-01-01";
  EXPECT_EQ(camera(logic(), "cam-hall")->name, "it's the hall");
}

TEST_F(CoordinatorTest, FailedStepsPostTheirTexts) {
  struct Case {
    const char* password;
    bool reachable;
    StartupResult result;
    const char* text;
    const char* throwsAt = "";  // the step text whose report throws
  };
  const Case cases[] = {
      {"secret", false, StartupResult::ConnectFailed, "连接服务器失败"},
      {"wrong", true, StartupResult::LoginFailed, "账号密码错误！"},
      // Whatever throws inside a step fails that step with its message.
      {"secret", true, StartupResult::LoginFailed, "账号密码错误！", "账号登录成功！"},
      {"secret", true, StartupResult::CatalogueFailed, "获取节点信息错误！", "获取数据成功！"},
  };
  for (const auto& c : cases) {
    AppContext& context = AppContext::instance();
    // AppContext is process-wide, so each case shuts down the logic left by the previous case
    // before the configuration is loaded again.
    if (auto old = context.getMainLogic()) old->shutdown();
    // The unreachable case uses a freshly released port, so the connect step fails.
    loadWith({{"127.0.0.1", c.reachable ? sim->dispatcher().portText() : deadPort()}});
    context.setAccount({"alice", c.password});
    MessageRecorder recorder;
    std::string last;
    StartupReporter reporter{7,
                             [&](const std::string& text) {
                               last = text;
                               // Throwing from the success report of a step makes that step fail.
                               // `last` is already set, so the failure text must overwrite it.
                               if (text == c.throwsAt) throw std::runtime_error("the report failed");
                             },
                             [](unsigned) {}};
    EXPECT_EQ(runStartupSequence(logic(), reporter), c.result);
    // In the throwing cases the success text came first and was then replaced by the failure text.
    EXPECT_EQ(last, c.text);
    mc::WindowMessage failed;
    // With a zero limit, the failure message must already be posted when runStartupSequence
    // returns.
    EXPECT_TRUE(recorder.waitFor(mc::msg::MSG_WELCOME_FAILED, failed, std::chrono::milliseconds(0)));
    logic().closeServer();
  }
}

TEST_F(CoordinatorTest, ADeadFirstDispatcherIsSkipped) {
  loadWith({{"127.0.0.1", deadPort()}, {sim->dispatcher().host, sim->dispatcher().portText()}});
  std::string error;
  // Only the user name is set; the password is not needed to reach the logic server.
  AppContext::instance().updateAccount([&](LoginAccount& a) { a.userName = "alice"; });
  EXPECT_TRUE(logic().connectServer(error));
  EXPECT_EQ(error, "");
  ASSERT_TRUE(logic().serverLink());
  // The remote port is the logic server's port, not the dispatcher's, which shows the hand-over
  // happened after the dead first entry.
  EXPECT_EQ(logic().serverLink()->remotePort(), sim->logic().port);
}

TEST_F(CoordinatorTest, AnEqualCatalogueVersionAsksNoListsOnlyTheOnlineState) {
  connectAndLogin();
  AppContext& context = AppContext::instance();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
  // The first load with the login's version asks for kind 3 once and for kind 5 once per node.
  EXPECT_EQ(requests(3), 1);
  EXPECT_EQ(requests(5), 2) << "one camera list per node";

  // The next session: same stamp, so the store is used as it is.
  logic().closeServer();
  // Zeroing the counters makes the second session's counts its own.
  sim->controlOk("reset-stats");
  std::string error;
  ASSERT_TRUE(logic().connectServer(error));
  ASSERT_TRUE(logic().accountLogin());
  // The stored version equals the login's, so only a kind 4 request goes out, and the four cameras
  // come from the local store.
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
  EXPECT_EQ(requests(3), 0);
  EXPECT_EQ(requests(5), 0);
  EXPECT_EQ(requests(4), 1);
  EXPECT_EQ(logic().cameraTotal(), 4);
}

TEST_F(CoordinatorTest, ANodeDeletedOnTheServerLeavesTheStoreAtTheNextVersion) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  EXPECT_EQ(storedNodeIds("u1"), (std::vector<std::string>{"n1", "n2"}));

  // Another operator deletes the depot.
  auto other = CServerLogic::create(nullptr, logic().bufferPool(), logic().workerPool(), logic().ioPool());
  ASSERT_TRUE(other->connect(sim->logic().host, sim->logic().portText()));
  ASSERT_EQ(other->login("alice", "5EBE2294ECD0E0F08EAB7690D2A6EE69", "qvb"), kLoginSucceeded);
  std::string error;
  ASSERT_TRUE(other->deleteNode("u1", "n2", error)) << error;
  // It must be released before TearDown stops the shared pools.
  EXPECT_TRUE(mc::test::closeAndAwaitRelease(other)) << "gone before the coordinator stops its pools";

  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, "")) << "an empty version asks the server for it";
  // The reload drops the deleted node and its camera rows from the store, not just from memory.
  EXPECT_EQ(storedNodeIds("u1"), (std::vector<std::string>{"n1"}));
  EXPECT_TRUE(storedCameras("n2").empty()) << "the node's cameras went with it";
  EXPECT_FALSE(logic().findParam("n2"));
  EXPECT_EQ(logic().nodeTotal(), 1);
}

TEST_F(CoordinatorTest, ALatitudeOnlyChangeDoesNotRewriteTheStoredCamera) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));

  // Only the latitude differs from the stored row: 40.0 against 31.25.
  ASSERT_TRUE(logic().updateCamera({"n1", "cam-gate", "Gate", "121.5", "40.0"}));
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, ""));
  auto rows = storedCameras("n1");
  auto gate = std::find_if(rows.begin(), rows.end(), [](const CameraRow& r) { return r.cameraId == "cam-gate"; });
  ASSERT_NE(gate, rows.end());
  EXPECT_DOUBLE_EQ(gate->cameraLatitude, 31.25) << "latitude alone is not a reason to rewrite";

  // A name change forces the rewrite, and the rewrite carries the new latitude with it.
  ASSERT_TRUE(logic().updateCamera({"n1", "cam-gate", "Front gate", "121.5", "40.0"}));
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, ""));
  rows = storedCameras("n1");
  gate = std::find_if(rows.begin(), rows.end(), [](const CameraRow& r) { return r.cameraId == "cam-gate"; });
  ASSERT_NE(gate, rows.end());
  EXPECT_EQ(gate->cameraName, "Front gate");
  EXPECT_DOUBLE_EQ(gate->cameraLatitude, 40.0) << "a rewrite takes every field";
}

TEST_F(CoordinatorTest, ReloadsKeepTheRecordsThatPanesHold) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  // Holds the param as a pane would, to prove the reload updates this object rather than replacing
  // it.
  const auto held = camera(logic(), "cam-gate");
  // Doubled and trailing quotes in the new name exercise quoting on its way to the server and the
  // store.
  ASSERT_TRUE(logic().renameNode("u1", "n1", "It''s renamed'"));
  ASSERT_TRUE(logic().updateCamera({"n1", "cam-gate", "Gate 2", "121.5", "31.25"}));
  MessageRecorder recorder;
  // A real window (99) makes the reload post MSG_TREES_REBUILD, which the recorder catches with a
  // zero wait.
  ASSERT_TRUE(logic().loadCatalogue(99, ""));
  EXPECT_EQ(camera(logic(), "cam-gate"), held) << "the same object, updated in place";
  EXPECT_EQ(held->name, "Gate 2");
  EXPECT_EQ(logic().findParam("n1")->name, "It''s renamed'");
  mc::WindowMessage rebuilt;
  EXPECT_TRUE(recorder.waitFor(mc::msg::MSG_TREES_REBUILD, rebuilt, std::chrono::milliseconds(0)));
}

TEST_F(CoordinatorTest, DeletesReachTheServerAndTheCatalogue) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  std::string error;
  EXPECT_TRUE(logic().deleteCamera("n1", "cam-hall", error)) << error;
  EXPECT_FALSE(logic().findParam("cam-hall"));
  // The second delete fails and fills `error`, which shows the first delete reached the server.
  EXPECT_FALSE(logic().deleteCamera("n1", "cam-hall", error)) << "already gone on the server";
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(logic().deleteNode("u1", "n2", error)) << error;
  EXPECT_FALSE(logic().findParam("n2"));
  // The simulator's own catalogue confirms that both deletes reached the server.
  for (const auto& node : controlJson("catalogue")["nodes"]) {
    EXPECT_NE(node["id"].asString(), "n2") << "deleted on the server";
    for (const auto& cam : node["cameras"]) EXPECT_NE(cam["id"].asString(), "cam-hall");
  }
}

TEST_F(CoordinatorTest, NoticesBecomeWindowMessagesWhileTheMainWindowExists) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  AppContext& context = AppContext::instance();
  // With a main window handle set, server notices are turned into posted messages. It is reset at
  // the end so later notices are not forwarded.
  context.mainHwnd = 5;
  MessageRecorder recorder;
  sim->controlOk("camera-online cam-gate 0");
  mc::WindowMessage message;
  ASSERT_TRUE(recorder.waitFor(mc::msg::MSG_CAMERA_ACTIVE, message));
  auto notice = mc::payload<mc::msg::MSG_CAMERA_ACTIVE>(message);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->id, "cam-gate");
  // The on-line state is carried as the text the server sent, "0" or "1".
  EXPECT_EQ(notice->active, "0");

  sim->controlOk("node-online n2 1");
  ASSERT_TRUE(recorder.waitFor(mc::msg::MSG_NODE_ACTIVE, message));
  notice = mc::payload<mc::msg::MSG_NODE_ACTIVE>(message);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->id, "n2");
  EXPECT_EQ(notice->active, "1");
  context.mainHwnd = mc::kNoWindow;
}

TEST_F(CoordinatorTest, AfterALostLinkTheClientLogsInAgainByItself) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  AppContext& context = AppContext::instance();
  context.mainHwnd = 5;
  MessageRecorder recorder;
  sim->controlOk("reset-stats");
  // Dropping the logic link makes the client reconnect and log in again. MSG_CATALOGUE_CHANGED
  // marks the end of that, within 15 s.
  sim->controlOk("drop logic");
  mc::WindowMessage message;
  ASSERT_TRUE(recorder.waitFor(mc::msg::MSG_CATALOGUE_CHANGED, message, std::chrono::seconds(15)));
  // After reset-stats, exactly one login (kind 2) shows the re-login was not repeated, and one
  // connected client shows the old link was not kept.
  EXPECT_EQ(requests(2), 1) << "one login after the reconnection";
  EXPECT_EQ(controlJson("stats")["logic"]["clients"].asInt(), 1);
  context.mainHwnd = mc::kNoWindow;
}

// A logic server that accepts, takes the login and drops the link, again and
// again: re-logins must not take the threads that carry video and replies,
// and each one's wait ends with its link.
TEST_F(CoordinatorTest, ALinkThatDropsAfterEveryLoginLeavesVideoAndRepliesFlowing) {
  using namespace std::chrono;
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  AppContext& context = AppContext::instance();
  context.mainHwnd = 5;
  MessageRecorder recorder;
  auto gate = camera(logic(), "cam-gate");
  // 1 means the live view opened on pane 11. Frames must decode before the drops start, so later
  // samples can show progress.
  ASSERT_EQ(logic().openLive(11, gate, 0, 0), 1);
  auto view = logic().getLive(gate);
  auto decoded = [&] { return view->GetPipelineStats().framesDecoded; };
  ASSERT_TRUE(mc::test::eventually([&] { return decoded() > 0; }, seconds(10)));

  // From here on the server takes logins without answering them, so each re-login waits until its
  // link drops.
  sim->controlOk("withhold logic 2");  // the logins are taken, never answered
  // Holds three samples: the start, the one at drop kDrops / 2 (4), and the end.
  std::vector<std::uint64_t> decodedAt{decoded()};  // at the start, the middle and the end
  constexpr int kDrops = 8;
  for (int i = 0; i < kDrops; ++i) {
    // The count is taken before each drop, so the wait below sees only the re-login that drop
    // causes.
    const int logins = requests(2);
    sim->controlOk("drop logic");
    const auto dropped = steady_clock::now();
    // The next re-login reaches the server without waiting out the dead link's login.
    ASSERT_TRUE(mc::test::eventually([&] { return requests(2) > logins; }, seconds(10))) << "drop " << i;
    // Well under what an unanswered login would hold the previous attempt.
    EXPECT_LT(steady_clock::now() - dropped, milliseconds(3000)) << "drop " << i;
    if (i == kDrops / 2) {
      decodedAt.push_back(decoded());
      // A relay reply still finds a free worker (an unanswered one takes 5 s).
      const auto asked = steady_clock::now();
      std::string ids, names;
      // GetPresetList blocks until the relay replies, so its duration shows whether a worker
      // thread was free.
      view->GetPresetList(ids, names);
      EXPECT_LT(steady_clock::now() - asked, milliseconds(2500)) << "the camera's reply was delivered";
    }
  }
  decodedAt.push_back(decoded());
  EXPECT_GT(decodedAt[1], decodedAt[0]) << "pictures kept coming in the first half of the drops";
  EXPECT_GT(decodedAt[2], decodedAt[1]) << "and in the second";
  // Eight drops allow at most 10 re-logins, so the drops must not pile up retries.
  EXPECT_LE(logic().reloginCount(), static_cast<std::uint32_t>(kDrops + 2)) << "re-logins coalesce";

  // Once the server answers again, the client is logged in and told so.
  sim->controlOk("normal logic");
  // The link is dropped once more so that a re-login now meets an answering server.
  sim->controlOk("drop logic");
  mc::WindowMessage message;
  EXPECT_TRUE(recorder.waitFor(mc::msg::MSG_CATALOGUE_CHANGED, message, seconds(15)));
  logic().closeLive(gate);
  context.mainHwnd = mc::kNoWindow;
}

TEST_F(CoordinatorTest, LiveViewsAreReusedAndOpenOnlyOnce) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  auto gate = camera(logic(), "cam-gate");
  // Without a pane window nothing opens and 0 is returned.
  EXPECT_EQ(logic().openLive(mc::kNoWindow, gate, 0, 0), 0) << "no pane window";
  EXPECT_EQ(logic().openLive(11, gate, 20, 30), 1);
  auto view = logic().getLive(gate);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->IsOpen());
  // A second pane cannot open the same camera while the first view is open.
  EXPECT_EQ(logic().openLive(12, gate, 20, 30), 0) << "already open";

  // The settings command follows a successful open.
  for (int i = 0; i < 100 && controlJson("stats")["relay1"]["requests"]["17"].asInt() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(controlJson("stats")["relay1"]["requests"]["17"].asInt(), 1);

  logic().closeLive(gate);
  EXPECT_FALSE(view->IsOpen());
  EXPECT_EQ(logic().openLive(11, gate, 20, 30), 1);
  // Reopening hands back the same view object rather than building a new one.
  EXPECT_EQ(logic().getLive(gate), view) << "the closed view is reused";
  logic().closeLive(gate);
}

// A closed view forgets its link, but its last callback may still hold it:
// the shutdown waits for such links, or one still held when the pools stop
// would never be freed (its pending handlers keep it and its pool alive).
TEST_F(CoordinatorTest, ShutdownWaitsForTheLinksOfViewsClosedBeforeIt) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  auto gate = camera(logic(), "cam-gate");
  std::string error;
  ASSERT_EQ(logic().startPlayback(gate, 21, error), 1) << error;
  ASSERT_EQ(logic().openLive(24, gate, 0, 0), 1);
  // These shared pointers stand in for a callback that still holds each link after its view has
  // closed.
  std::vector<std::shared_ptr<void>> held{logic().getPlayback(gate)->GetLink(), logic().getLive(gate)->GetLink()};
  ASSERT_TRUE(held[0] && held[1]);
  // Weak copies observe the links without keeping them alive.
  const std::vector<std::weak_ptr<void>> links(held.begin(), held.end());
  logic().stopPlayback(gate);
  logic().closeLive(gate);
  // The holds are released 300 ms later, on another thread, while shutdown is already waiting.
  std::thread callback([held = std::move(held)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.clear();
  });
  logic().shutdown();
  // Both links being expired after shutdown returns means it waited for the late release.
  EXPECT_TRUE(links[0].expired()) << "the playback's link";
  EXPECT_TRUE(links[1].expired()) << "the live view's link";
  callback.join();
}

TEST_F(CoordinatorTest, PlaybackStartsOncePerCameraAndSoundFollowsOneView) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  auto gate = camera(logic(), "cam-gate");
  auto hall = camera(logic(), "cam-hall");
  std::string error;
  ASSERT_EQ(logic().startPlayback(gate, 21, error), 1) << error;
  sim->controlOk("reset-stats");
  // A second playback of the same camera is refused locally; kind 16 stays at 0 after the reset.
  EXPECT_EQ(logic().startPlayback(gate, 22, error), 0);
  EXPECT_EQ(error, "已经在回放中！");
  EXPECT_EQ(requests(16), 0) << "refused without asking the server";
  // cam-hall is off line, so here the refusal text comes from the server.
  EXPECT_EQ(logic().startPlayback(hall, 23, error), 0);
  EXPECT_EQ(error, "设备不在线") << "the server's refusal text";

  ASSERT_EQ(logic().openLive(24, gate, 0, 0), 1);
  // The governor counts only the live pane, even though the playback is still running.
  EXPECT_EQ(logic().decodeGovernor()->paneCount(), 1u)
      << "only the live view may be degraded under overload; a playback needs every picture";
  logic().setSoundCamera(gate, true, CMainLogic::kPlaybackView);
  EXPECT_TRUE(logic().getPlayback(gate)->soundOn);
  EXPECT_FALSE(logic().getLive(gate)->soundOn);
  // Turning sound on for the live view turns it off on the playback of the same camera.
  logic().setSoundCamera(gate, true, CMainLogic::kLiveView);
  EXPECT_FALSE(logic().getPlayback(gate)->soundOn) << "at most one view plays sound";
  EXPECT_TRUE(logic().getLive(gate)->soundOn);
  // A null camera with false turns sound off on every view.
  logic().setSoundCamera(nullptr, false, CMainLogic::kLiveView);
  EXPECT_FALSE(logic().getLive(gate)->soundOn);

  logic().stopPlayback(gate);
  EXPECT_FALSE(logic().getPlayback(gate));
  logic().closeLive(gate);
  EXPECT_EQ(logic().decodeGovernor()->paneCount(), 0u);
  logic().closeServer();
  // With the link closed, playback is refused with the disconnection text.
  EXPECT_EQ(logic().startPlayback(gate, 21, error), 0);
  EXPECT_EQ(error, "与服务器连接断开！");
}
