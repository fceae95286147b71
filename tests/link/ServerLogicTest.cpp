/*
 * Tests CServerLogic, the request/reply link to a logic server, against a FakeLogicServer on
 * loopback. The fixture points AppContext at a temp folder, builds the buffer and thread pools,
 * and creates the link with a RecordingNotify owner. That owner counts disconnects, reconnects,
 * passed-on messages and node/camera notices under its own mutex. Each test installs a responder
 * to choose replies per msgType, then checks what the server received, what the call returned or
 * stored in AppContext, and the timing. The timing cases cover the answer limit, late replies,
 * dropped links, concurrent calls of different kinds and playback matching by msgId.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "link/CServerLogic.h"
#include "tests/link/ClientFixture.h"
#include "tests/link/FakeLogicServer.h"
#include "tests/support/TempFolder.h"
#include "wire/Base64.h"

using namespace mc::test;
using Clock = std::chrono::steady_clock;
using Params = std::map<std::string, std::string>;

namespace {

// Whole milliseconds on the steady clock, which wall-clock changes cannot move.
long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Records what the link tells its owner.
class RecordingNotify : public IServerNotify {
 public:
  void OnServerDisconnected() override { note([this] { ++disconnected; }); }
  void OnServerReconnected() override { note([this] { ++reconnected; }); }
  void OnServerMessage(const MessageEnvelope& envelope) override {
    note([&] { messages.push_back(envelope.msgType); });
  }
  void OnNodeActive(const std::string& nodeId, const std::string& active) override {
    note([&] { nodeNotices.emplace_back(nodeId, active); });
  }
  void OnCameraActive(const std::string& cameraId, const std::string& active) override {
    note([&] { cameraNotices.emplace_back(cameraId, active); });
  }

  // The predicate is checked under mutex and the wait returns false on timeout. The fields are
  // public so predicates can read them directly.
  bool waitFor(const std::function<bool()>& predicate, int timeoutMs = 8000) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
  }
  // A copy of one record, taken under the lock the callback threads write under.
  template <typename Member>
  auto copyOf(Member member) {
    std::lock_guard lock(mutex);
    // this->*member reads the member the pointer names, so copyOf(&RecordingNotify::messages)
    // returns a copy of messages.
    return this->*member;
  }

  std::mutex mutex;
  std::condition_variable changed;
  int disconnected = 0;
  int reconnected = 0;
  std::vector<std::int32_t> messages;
  std::vector<std::pair<std::string, std::string>> nodeNotices;
  std::vector<std::pair<std::string, std::string>> cameraNotices;

 private:
  void note(const std::function<void()>& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }
};

class ServerLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppContext::instance().setAppFolder(temp_.path());  // before any pool thread opens its log
    callbacks_ = ThreadPool::create(2);
    pools_->init();
    // notify_ is passed as a shared_ptr, but the link keeps it only weakly, as
    // ConnectionEventsReachTheOwnerOnlyWhileItExists checks.
    logic_ = CServerLogic::create(notify_, pools_, callbacks_, io_);
  }
  void TearDown() override {
    // The link is closed first, before its callback pool stops and the buffer pools are released.
    closeAndExpectReleased(logic_);
    callbacks_->stop();
    pools_->release();
  }

  void connect() {
    ASSERT_TRUE(logic_->connect("127.0.0.1", server_.portText()));
    // Waiting until the server counts the connection keeps later requests from racing the accept.
    ASSERT_TRUE(server_.waitForConnections(1));
  }

  // Answers every request of `msgType` with status and params.
  void answer(std::int32_t msgType, Params params) {
    server_.setResponder([msgType, params](const MessageEnvelope& request) {
      // Other kinds get no reply, so their calls run to the answer limit.
      if (request.msgType != msgType) return std::vector<MessageEnvelope>{};
      // params is captured by copy, so a later call to answer replaces the responder instead of
      // altering it.
      return std::vector<MessageEnvelope>{FakeLogicServer::reply(request, params)};
    });
  }

  // Members are destroyed in reverse order: logic_ goes first, then server_ stops before notify_,
  // the pools and finally temp_.
  TempFolder temp_;
  std::shared_ptr<ClientBufferPool> pools_ = ClientBufferPool::create();
  std::shared_ptr<ThreadPool> callbacks_;
  std::shared_ptr<ThreadPool> io_ = ThreadPool::create(1);
  std::shared_ptr<RecordingNotify> notify_ = std::make_shared<RecordingNotify>();
  FakeLogicServer server_;
  std::shared_ptr<CServerLogic> logic_;
};

}  // namespace

TEST_F(ServerLogicTest, EveryRequestKindSendsItsParamsAndReadsItsReply) {
  AppContext& context = AppContext::instance();
  // queryLogicServer sends the account's userName, so it is set before the case table runs.
  context.updateAccount([&](LoginAccount& a) { a.userName = "alice"; });
  connect();

  std::string text1, text2, error;
  NodeListReply nodes;
  CameraListReply cameras;
  PlaybackTicket ticket;
  EhomeParams ehome;

  // Each case runs twice below against the same msgType: refused first, then accepted.
  struct Case {
    const char* name;
    std::int32_t msgType;
    Params sent;                 // params the server must receive
    Params reply;                // besides status "1"
    bool hasError;               // the kind hands errorMsg back on refusal
    std::function<bool()> call;  // the request
    std::function<void()> check; // its outputs after success
  };
  // hasError marks the kinds that copy the server's errorMsg into the caller's string. For
  // requestPlayback the call lambda copies ticket.errorMsg into error itself.
  const Case cases[] = {
      {"queryLogicServer", 1, {{"userName", "alice"}}, {{"LogicServerIp", "127.0.0.9"}, {"LogicServerPort", "7001"}},
       false, [&] { return logic_->queryLogicServer(); },
       [&] {
         EXPECT_EQ(context.loginResults().logicServerIp, "127.0.0.9");
         EXPECT_EQ(context.loginResults().logicServerPort, "7001");
       }},
      {"getNodeList", 3, {{"userId", "u1"}},
       {{"nodeNameList", "a;b"}, {"nodeIdList", "1;2"}, {"cameraCountList", "3;4"}, {"cameraVersionList", "5;6"},
        {"nodeTypeList", "7;8"}},
       false, [&] { return logic_->getNodeList("u1", nodes); },
       [&] {
         EXPECT_EQ(nodes.nodeNameList, "a;b");
         EXPECT_EQ(nodes.nodeIdList, "1;2");
         EXPECT_EQ(nodes.cameraCountList, "3;4");
         EXPECT_EQ(nodes.cameraVersionList, "5;6");
         EXPECT_EQ(nodes.nodeTypeList, "7;8");
       }},
      {"getOnlineState", 4, {{"nodeIdList", "1;2;"}, {"cameraIdList", "c1;c2;"}},
       {{"nodeIdList", "2;"}, {"cameraIdList", "c1;"}}, false,
       [&] {
         // Preset so the accepted run must overwrite them with the reply's lists.
         text1 = text2 = "stale";
         return logic_->getOnlineState("1;2;", "c1;c2;", text1, text2);
       },
       [&] {
         EXPECT_EQ(text1, "2;");
         EXPECT_EQ(text2, "c1;");
       }},
      {"getCameraList", 5, {{"nodeId", "n1"}},
       {{"cameraIdList", "c1"}, {"cameraNameList", "门口"}, {"transpondIPList", "127.0.0.2"},
        {"transpondPortList", "9000"}, {"expiredList", "0"}, {"cameraLongitudeList", "116.1"},
        {"cameraLatitudeList", "39.1"}, {"cameraIndexList", "0"}, {"transRtmpPortList", "1935"}},
       false, [&] { return logic_->getCameraList("n1", cameras); },
       [&] {
         EXPECT_EQ(cameras.cameraIdList, "c1");
         EXPECT_EQ(cameras.cameraNameList, "门口");
         EXPECT_EQ(cameras.transpondIPList, "127.0.0.2");
         EXPECT_EQ(cameras.transpondPortList, "9000");
         EXPECT_EQ(cameras.expiredList, "0");
         EXPECT_EQ(cameras.cameraLongitudeList, "116.1");
         EXPECT_EQ(cameras.cameraLatitudeList, "39.1");
         EXPECT_EQ(cameras.cameraIndexList, "0");
         EXPECT_EQ(cameras.transRtmpPortList, "1935");
       }},
      {"getCatalogueVersion", 22, {{"userId", "u1"}}, {{"version", "42"}}, false,
       [&] { return logic_->getCatalogueVersion("u1", text1); }, [&] { EXPECT_EQ(text1, "42"); }},
      {"requestPlayback", 16, {{"msgType", "Playback"}, {"cameraId", "c9"}},
       {{"msgType", "Playback"}, {"cameraId", "c9"}, {"playBackId", "pb-1"}}, true,
       [&] {
         const bool ok = logic_->requestPlayback("c9", ticket);
         error = ticket.errorMsg;
         return ok;
       },
       [&] {
         EXPECT_EQ(ticket.playBackId, "pb-1");
         EXPECT_EQ(ticket.status, "1");
       }},
      {"registerIpcDevice", 63,
       {{"mac", "m"}, {"nodeName", "n"}, {"cameraNameList", "通道1"}, {"cameraIndexList", "0"},
        {"cameraLongitude", "1"}, {"cameraLatitude", "2"}, {"type", "3"}},
       {}, true, [&] { return logic_->registerIpcDevice({"m", "n", "通道1", "0", "1", "2", "3"}, error); }, [] {}},
      {"registerNvrDevice", 64,
       {{"mac", "m"}, {"nodeName", "n"}, {"cameraLongitude", "1"}, {"cameraLatitude", "2"}, {"type", "3"}}, {}, true,
       [&] { return logic_->registerNvrDevice({"m", "n", "1", "2", "3"}, error); }, [] {}},
      {"registerOtherDevice", 65,
       {{"mac", "m"}, {"nodeName", "n"}, {"nodeType", "5"}, {"cameraNum", "4"}, {"longitude", "1"}, {"latitude", "2"}},
       {}, true, [&] { return logic_->registerOtherDevice({"m", "n", "5", "4", "1", "2"}, error); }, [] {}},
      {"addCamera", 20,
       {{"nodeId", "n1"}, {"nodeType", "5"}, {"cameraName", "c"}, {"cameraIndex", "2"}, {"cameraLongitude", "1"},
        {"cameraLatitude", "2"}},
       {}, true, [&] { return logic_->addCamera({"n1", "5", "c", "2", "1", "2"}, error); }, [] {}},
      {"renameNode", 46, {{"userId", "u1"}, {"nodeId", "n1"}, {"nodeName", "新"}}, {}, false,
       [&] { return logic_->renameNode("u1", "n1", "新"); }, [] {}},
      {"updateCamera", 47,
       {{"nodeId", "n1"}, {"cameraId", "c1"}, {"cameraName", "c"}, {"longitude", "1"}, {"latitude", "2"}}, {}, false,
       [&] { return logic_->updateCamera({"n1", "c1", "c", "1", "2"}); }, [] {}},
      {"deleteCamera", 45, {{"nodeId", "n1"}, {"cameraId", "c1"}}, {}, true,
       [&] { return logic_->deleteCamera("n1", "c1", error); }, [] {}},
      {"deleteNode", 27, {{"sonId", "u1"}, {"nodeId", "n1"}}, {}, true,
       [&] { return logic_->deleteNode("u1", "n1", error); }, [] {}},
      {"registerEhomeDevice", 98,
       {{"mac", "m"}, {"nodeName", "n"}, {"nodeType", "5"}, {"cameraList", "1;2"}, {"userId", "u1"}},
       {{"EhomeIp", "127.0.0.3"}, {"EhomePort", "7660"}, {"EhomeID", "dev"}}, true,
       [&] { return logic_->registerEhomeDevice({"m", "n", "5", "1;2", "u1"}, ehome, error); },
       [&] {
         EXPECT_EQ(ehome.EhomeIp, "127.0.0.3");
         EXPECT_EQ(ehome.EhomePort, "7660");
         EXPECT_EQ(ehome.EhomeID, "dev");
       }},
      {"getEhomeParams", 99, {{"nodeId", "n1"}},
       {{"EhomeIp", "127.0.0.4"}, {"EhomePort", "7661"}, {"EhomeID", "dev2"}}, true,
       [&] { return logic_->getEhomeParams("n1", ehome, error); },
       [&] {
         EXPECT_EQ(ehome.EhomeIp, "127.0.0.4");
         EXPECT_EQ(ehome.EhomeID, "dev2");
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refused first: the kind fails, handing the server's text back where it has one.
    Params refused = c.reply;
    // status "0" marks the refusal. The rest of the reply is kept as in the accepted run, so
    // status alone decides the outcome.
    refused["status"] = "0";
    refused["errorMsg"] = "拒绝";
    error.clear();
    answer(c.msgType, refused);
    // Comparing with the count before the call proves each call sends exactly one request.
    const std::size_t before = server_.requests().size();
    EXPECT_FALSE(c.call());
    // Kinds without hasError must leave error empty, as it was cleared above.
    EXPECT_EQ(error, c.hasError ? "拒绝" : "");
    ASSERT_EQ(server_.requests().size(), before + 1);
    const MessageEnvelope request = server_.requests().back();
    EXPECT_EQ(request.msgType, c.msgType);
    // Every request header carries version 1, appId 1 and clientType 2.
    EXPECT_EQ(request.version, 1);
    EXPECT_EQ(request.appId, 1);
    EXPECT_EQ(request.clientType, 2);
    Params sent = request.params;
    // msgType 16 adds a msgId that differs per call, so it is checked to be non-empty and removed
    // before the fixed params are compared.
    if (c.msgType == 16) {
      EXPECT_FALSE(sent["msgId"].empty()) << "the tick count";
      sent.erase("msgId");
    }
    EXPECT_EQ(sent, c.sent);

    // The accepted reply reuses the same params with status "1"; check then reads the outputs the
    // call filled.
    Params accepted = c.reply;
    accepted["status"] = "1";
    answer(c.msgType, accepted);
    EXPECT_TRUE(c.call());
    c.check();
  }
}

TEST_F(ServerLogicTest, RequestsGoOutAsCompactFramedEnvelopes) {
  AppContext::instance().updateAccount([&](LoginAccount& a) { a.userName = "alice"; });
  connect();
  answer(1, {{"status", "1"}});
  ASSERT_TRUE(logic_->queryLogicServer());
  // rawBodies keeps the unparsed frame body, so the exact bytes sent can be checked.
  const auto body = server_.rawBodies().at(0);
  ASSERT_GE(body.size(), 2u);
  // The body is a leading '1', the base64 of the JSON and a trailing zero byte; the decode below
  // strips both ends.
  EXPECT_EQ(body.front(), '1');
  EXPECT_EQ(body.back(), 0);
  std::string json;
  ASSERT_TRUE(base64Decode(std::string(body.begin() + 1, body.end() - 1), json));
  // Keys come out sorted, with no spaces and a trailing newline, and TimeSep is 1 in this request.
  EXPECT_EQ(json, "{\"TimeSep\":1,\"appId\":1,\"clientType\":2,\"msgType\":1,\"params\":{\"userName\":\"alice\"},"
                  "\"version\":1}\n");
}

TEST_F(ServerLogicTest, LoginFillsTheContextOnlyOnSuccess) {
  AppContext& context = AppContext::instance();
  connect();
  const Params full = {{"status", "1"},          {"userId", "u7"},          {"viewUpdateUrl", "http://u"},
                       {"uploadUrl", "http://l"}, {"nodeVersion", "9"},      {"ShowMsg", "hello"},
                       {"permission", "p"},       {"permissionName", "pn"}, {"viewNewVersion", "2.0"},
                       {"sysTime", "t"},          {"longitude", "120.1"},    {"latitude", "30.2"}};

  // A sentinel userId shows whether the refused login writes any result field.
  context.updateLoginResults([&](LoginResults& r) { r.userId = "before"; });
  Params refused = full;
  refused["status"] = "0";
  answer(2, refused);
  // The refused login still stores loginName, which is written before sending, but none of the
  // reply's fields.
  EXPECT_EQ(logic_->login("bob", "DIGEST", "qvb"), kLoginRefused);
  EXPECT_EQ(context.loginResults().loginName, "bob") << "stored before sending";
  EXPECT_EQ(context.loginResults().userId, "before") << "a refusal changes no login field";
  const Params sent = server_.requests().back().params;
  EXPECT_EQ(sent, (Params{{"oemId", "qvb"}, {"userName", "bob"}, {"password", "DIGEST"}}));

  answer(2, full);
  EXPECT_EQ(logic_->login("bob", "DIGEST", "qvb"), kLoginSucceeded);
  const LoginResults login = context.loginResults();
  EXPECT_EQ(login.userId, "u7");
  EXPECT_EQ(login.viewUpdateUrl, "http://u");
  EXPECT_EQ(login.uploadUrl, "http://l");
  EXPECT_EQ(login.nodeVersion, "9");
  EXPECT_EQ(login.showMsg, "hello");
  EXPECT_EQ(login.permission, "p");
  EXPECT_EQ(login.permissionName, "pn");
  EXPECT_EQ(login.newVersion, "2.0");
  EXPECT_EQ(login.sysTime, "t");
  EXPECT_EQ(login.longitude, "120.1");
  EXPECT_EQ(login.latitude, "30.2");

  // One empty coordinate: both become the defaults.
  Params noLatitude = full;
  // With one coordinate empty, both stored coordinates take fixed defaults, not only the empty
  // one.
  noLatitude["latitude"] = "";
  answer(2, noLatitude);
  EXPECT_EQ(logic_->login("bob", "DIGEST", "qvb"), kLoginSucceeded);
  EXPECT_EQ(context.loginResults().longitude, "116.404");
  EXPECT_EQ(context.loginResults().latitude, "39.915");

  // The 200 ms limit keeps the no-answer case short. With no responder, the server records the
  // request but sends nothing.
  logic_->setAnswerLimit(200);
  server_.setResponder({});
  EXPECT_EQ(logic_->login("bob", "DIGEST", "qvb"), kLoginNoAnswer);
}

TEST_F(ServerLogicTest, RequestsFailAtOnceWithoutAConnection) {
  // An empty host or port fails connect, leaving the link with no connection.
  EXPECT_FALSE(logic_->connect("", server_.portText()));
  EXPECT_FALSE(logic_->connect("127.0.0.1", ""));
  const auto start = Clock::now();
  std::string text, other;
  EXPECT_FALSE(logic_->queryLogicServer());
  // login reports kLoginNoAnswer rather than a refusal when nothing could be sent.
  EXPECT_EQ(logic_->login("a", "b", "c"), kLoginNoAnswer);
  EXPECT_FALSE(logic_->getCatalogueVersion("u", text));
  EXPECT_FALSE(logic_->getOnlineState("1", "2", text, other));
  PlaybackTicket ticket;
  EXPECT_FALSE(logic_->requestPlayback("c1", ticket));
  // requestPlayback hands back its fixed error text even when it never sends.
  EXPECT_EQ(ticket.errorMsg, "前端设备不支持");
  // All five calls finishing within 500 ms shows none of them waits for an answer.
  EXPECT_LT(millisecondsSince(start), 500) << "nothing waits for an answer";
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ServerLogicTest, ALateReplyNeitherRescuesItsCallNorAnswersTheNextOne) {
  // The 300 ms limit ends the "slow" call well before its reply, which the responder delays 700
  // ms.
  logic_->setAnswerLimit(300);
  connect();
  server_.setResponder([](const MessageEnvelope& request) {
    // The fake server calls the responder inside its read loop, so this sleep also delays any
    // request queued behind it.
    if (request.param("userId") == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return std::vector<MessageEnvelope>{
        FakeLogicServer::reply(request, {{"status", "1"}, {"version", request.param("userId")}})};
  });
  std::string version;
  EXPECT_FALSE(logic_->getCatalogueVersion("slow", version));
  // A reply that comes after the call gave up must not fill its output.
  EXPECT_TRUE(version.empty());
  // Unclaimed by any call, the late reply is passed to the owner as a message.
  ASSERT_TRUE(notify_->waitFor([&] { return notify_->messages.size() == 1; })) << "the late reply arrives";

  EXPECT_TRUE(logic_->getCatalogueVersion("fast", version));
  EXPECT_EQ(version, "fast") << "the next call waits for its own reply";
}

// The server answers in order: a reply late past the limit comes before the
// next call's own, which must not take it (it would store A's cameras under B).
TEST_F(ServerLogicTest, ALateReplyIsDiscardedAndTheNextCallOfItsKindGetsItsOwn) {
  logic_->setAnswerLimit(300);
  connect();
  server_.setResponder([](const MessageEnvelope& request) {
    // One request at a time, in order, as a busy logic server answers.
    if (request.param("nodeId") == "A") std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return std::vector<MessageEnvelope>{FakeLogicServer::reply(
        request, {{"status", "1"}, {"cameraIdList", request.param("nodeId") + "-cam;"}})};
  });
  CameraListReply reply;
  EXPECT_FALSE(logic_->getCameraList("A", reply));
  // abandonedCalls(5) counts getCameraList calls (msgType 5) that gave up while their reply is
  // still owed on this connection.
  EXPECT_EQ(logic_->abandonedCalls(5), 1);
  logic_->setAnswerLimit(5000);  // B waits long enough to see A's late reply come first
  // B's request is answered after A's 700 ms sleep. A's reply arrives first and is discarded as
  // the one owed, so B gets its own.
  ASSERT_TRUE(logic_->getCameraList("B", reply)) << "B is sent while A's reply is still due";
  EXPECT_EQ(reply.cameraIdList, "B-cam;");
  // Discarding A's late reply clears what was owed.
  EXPECT_EQ(logic_->abandonedCalls(5), 0);
  ASSERT_TRUE(logic_->getCameraList("C", reply));
  EXPECT_EQ(reply.cameraIdList, "C-cam;");
}

TEST_F(ServerLogicTest, ALostLinkEndsTheWaitAtOnceAndOwesNoLateReplies) {
  logic_->setAnswerLimit(2000);
  connect();
  std::atomic<bool> silent{true};
  server_.setResponder([&silent](const MessageEnvelope& request) {
    if (silent) return std::vector<MessageEnvelope>{};
    return std::vector<MessageEnvelope>{
        FakeLogicServer::reply(request, {{"status", "1"}, {"version", request.param("userId")}})};
  });
  // A call that gave up leaves a reply due on this connection...
  std::string version;
  EXPECT_FALSE(logic_->getCatalogueVersion("gone", version));
  // msgType 22 is getCatalogueVersion; the silent server leaves this call's reply owed.
  EXPECT_EQ(logic_->abandonedCalls(22), 1);
  // ...and a call waiting when the link drops fails then, not at the limit.
  std::atomic<long long> waitedMs{-1};
  // This call blocks until the link drops, so it runs on its own thread, and waitedMs records how
  // long it took.
  std::thread waiting([&] {
    const auto start = Clock::now();
    std::string v;
    EXPECT_FALSE(logic_->getCatalogueVersion("waiting", v));
    waitedMs = millisecondsSince(start);
  });
  // Two requests received means the waiting call has sent its request and is now blocked on the
  // reply.
  ASSERT_TRUE(server_.waitForRequests(2));
  server_.dropConnection();
  waiting.join();
  // Well under the 2000 ms limit, so it was the drop that ended the wait.
  EXPECT_LT(waitedMs, 1500) << "the wait ends with the link";
  EXPECT_EQ(logic_->abandonedCalls(22), 0) << "the new connection owes nothing";

  // From here replies flow. The client reconnects by itself, and the server sees that as its
  // second connection.
  silent = false;
  ASSERT_TRUE(server_.waitForConnections(2));
  // Confirms the owner saw the reconnection before the next request is sent.
  ASSERT_TRUE(notify_->waitFor([&] { return notify_->reconnected == 1; }));
  EXPECT_TRUE(logic_->getCatalogueVersion("again", version));
  EXPECT_EQ(version, "again");
}

TEST_F(ServerLogicTest, APlaybackTicketIsMatchedByTheMsgIdItEchoes) {
  connect();
  server_.setResponder([](const MessageEnvelope& request) {
    // An older ticket of the same camera first, then this request's.
    return std::vector<MessageEnvelope>{
        FakeLogicServer::reply(request, {{"msgType", "Playback"}, {"cameraId", request.param("cameraId")},
                                         {"msgId", "1"}, {"status", "1"}, {"playBackId", "old"}}),
        FakeLogicServer::reply(request, {{"msgType", "Playback"}, {"cameraId", request.param("cameraId")},
                                         {"msgId", request.param("msgId")}, {"status", "1"}, {"playBackId", "new"}})};
  });
  PlaybackTicket ticket;
  ASSERT_TRUE(logic_->requestPlayback("c1", ticket)) << ticket.errorMsg;
  EXPECT_EQ(ticket.playBackId, "new");
}

TEST_F(ServerLogicTest, RequestsOfDifferentKindsRunSideBySide) {
  connect();
  // The version request is held back and answered after the node list.
  server_.setResponder([held = std::make_shared<MessageEnvelope>()](const MessageEnvelope& request) {
    if (request.msgType == 22) {
      *held = request;
      return std::vector<MessageEnvelope>{};
    }
    return std::vector<MessageEnvelope>{
        FakeLogicServer::reply(request, {{"status", "1"}, {"nodeIdList", "n"}}),
        FakeLogicServer::reply(*held, {{"status", "1"}, {"version", "v"}})};
  });
  std::string version;
  // The version call blocks until its reply, so it runs on its own thread while the node list is
  // sent.
  std::thread versionCall([&] { EXPECT_TRUE(logic_->getCatalogueVersion("u", version)); });
  // Waiting for the first request ensures the version request is held before the node list goes
  // out; otherwise *held would still be empty.
  ASSERT_TRUE(server_.waitForRequests(1));
  NodeListReply nodes;
  EXPECT_TRUE(logic_->getNodeList("u", nodes));
  // Both calls succeed only if replies are routed by kind rather than by arrival order.
  versionCall.join();
  EXPECT_EQ(nodes.nodeIdList, "n");
  EXPECT_EQ(version, "v");
}

TEST_F(ServerLogicTest, APlaybackReplyForAnotherCameraIsIgnoredUntilTheAnswerLimit) {
  connect();
  server_.setResponder([](const MessageEnvelope& request) {
    // Neither reply matches: one names another camera and the other has msgType "Stop", so the
    // call waits out its limit.
    return std::vector<MessageEnvelope>{
        FakeLogicServer::reply(request, {{"msgType", "Playback"}, {"cameraId", "other"}, {"status", "1"},
                                         {"playBackId", "wrong"}}),
        FakeLogicServer::reply(request, {{"msgType", "Stop"}, {"cameraId", request.param("cameraId")},
                                         {"status", "1"}, {"playBackId", "wrong"}})};
  });
  PlaybackTicket ticket;
  const auto start = Clock::now();
  EXPECT_FALSE(logic_->requestPlayback("c1", ticket));
  const auto waited = millisecondsSince(start);
  EXPECT_GE(waited, 4900) << "the answer limit is five seconds";
  EXPECT_LT(waited, 7000);
  EXPECT_EQ(ticket.errorMsg, "前端设备不支持");
  EXPECT_TRUE(ticket.playBackId.empty());
  // Both unmatched replies are still passed on to the owner as messages.
  EXPECT_TRUE(notify_->waitFor([&] { return notify_->messages.size() == 2; }))
      << "both replies were received and passed on";
}

TEST_F(ServerLogicTest, ForeignMessagesAreDroppedAndNoticesNeedBothFields) {
  logic_->setAnswerLimit(300);
  connect();
  MessageEnvelope notice;
  // Builds each notice on the shared envelope and pushes it unsolicited, outside any request.
  const auto pushNotice = [&](std::int32_t msgType, Params params, std::int32_t clientType = 2) {
    notice.msgType = msgType;
    notice.clientType = clientType;
    notice.params = std::move(params);
    ASSERT_TRUE(server_.push(notice));
  };
  pushNotice(14, {{"nodeId", "n5"}, {"active", "1"}});
  // An empty active value gives no node notice, though the message is still passed on.
  pushNotice(14, {{"nodeId", "n6"}, {"active", ""}});
  pushNotice(15, {{"cameraId", "c5"}, {"active", "0"}});
  // A camera notice without cameraId gives no notice.
  pushNotice(15, {{"active", "1"}});
  pushNotice(14, {{"nodeId", "n7"}, {"active", "1"}}, 3);  // not for this kind of client
  pushNotice(77, {{"anything", "x"}});
  // This body is framed but does not parse, so it yields no message at all.
  ASSERT_TRUE(server_.pushBody({'1', 'Z', 'm', '9', 0}));  // malformed
  pushNotice(78, {});
  // 78 is pushed last, so seeing it means the earlier pushes have all been handled.
  ASSERT_TRUE(notify_->waitFor([&] { return !notify_->messages.empty() && notify_->messages.back() == 78; }));
  // Expected: 14, 14, 15, 15, 77, 78. The clientType 3 notice and the malformed body are absent,
  // while notices missing a field still count as messages.
  EXPECT_EQ(notify_->copyOf(&RecordingNotify::messages), (std::vector<std::int32_t>{14, 14, 15, 15, 77, 78}));
  EXPECT_EQ(notify_->copyOf(&RecordingNotify::nodeNotices),
            (std::vector<std::pair<std::string, std::string>>{{"n5", "1"}}));
  EXPECT_EQ(notify_->copyOf(&RecordingNotify::cameraNotices),
            (std::vector<std::pair<std::string, std::string>>{{"c5", "0"}}));
}

TEST_F(ServerLogicTest, AReplyWithoutClientTypeTwoAnswersNothing) {
  logic_->setAnswerLimit(300);
  connect();
  server_.setResponder([](const MessageEnvelope& request) {
    auto reply = FakeLogicServer::reply(request, {{"status", "1"}, {"version", "v"}});
    reply.clientType = 0;  // what a reply without the member decodes to
    return std::vector<MessageEnvelope>{reply};
  });
  std::string version;
  // Without clientType 2 the reply neither answers the call nor reaches the owner, so the call
  // runs out its 300 ms.
  EXPECT_FALSE(logic_->getCatalogueVersion("u", version));
  EXPECT_TRUE(notify_->copyOf(&RecordingNotify::messages).empty());
}

TEST_F(ServerLogicTest, ConnectionEventsReachTheOwnerOnlyWhileItExists) {
  connect();
  server_.dropConnection();
  // A drop gives one disconnect and, after the automatic reconnect, one reconnect.
  ASSERT_TRUE(notify_->waitFor([&] { return notify_->disconnected == 1 && notify_->reconnected == 1; }));

  std::weak_ptr<RecordingNotify> watch = notify_;
  // Moving out of notify_ leaves owner as the test's only strong reference.
  auto owner = std::move(notify_);
  notify_ = std::make_shared<RecordingNotify>();  // the fixture's; not the link's
  owner.reset();
  EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "the link holds its owner weakly";
  // The second connection is the reconnect after the first drop; dropping it again brings
  // connection events with no owner alive.
  ASSERT_TRUE(server_.waitForConnections(2));
  server_.dropConnection();
  ASSERT_TRUE(server_.waitForConnections(3));
  // The link carries on without an owner.
  answer(22, {{"status", "1"}, {"version", "v"}});
  std::string version;
  // Retried because the link may still be reconnecting when the first call is made.
  EXPECT_TRUE(eventually([&] { return logic_->getCatalogueVersion("u", version); }));
}

TEST_F(ServerLogicTest, ReceivedMessagesAreLoggedByTheReceivingComponent) {
  connect();
  answer(22, {{"status", "1"}, {"version", "v1"}});
  std::string version;
  ASSERT_TRUE(logic_->getCatalogueVersion("u", version));
  std::string logs;
  ASSERT_TRUE(eventually([&] {
    logs.clear();
    // All log files are reread on each attempt until the receive line shows up, since the log
    // write may lag the reply.
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path() + "/Log"))
      logs += readFile(entry.path().string());
    return logs.find("接收到 ENCODRTYPE_BASE64 命令 data:") != std::string::npos;
  }));
  // The logged data holds the decoded JSON, so the reply's version param appears in it.
  EXPECT_NE(logs.find("\"version\":\"v1\""), std::string::npos) << logs;
  // The source file name in the log shows the line was written by CServerLogic.
  EXPECT_NE(logs.find("CServerLogic.cpp:"), std::string::npos) << logs;
}
