// The dispatcher and the logic server of platform-sim, driven over loopback
// by the project's own CServerLogic.
#include <chrono>
#include <thread>

#include "common/Split.h"
#include "tests/sim/LinkFixture.h"

using simtest::RecordingNotify;

namespace {

// The catalogue has two users and two nodes. User u1 sees n1 and n2, while u2 sees only n2. In n1,
// c2 is off line, c3 carries an expires field, and c5 has no recordings. Node n2 is off line, with
// camera c4. User u1 starts at catalogue version 7.
const char* const kCatalogue = R"({
  "relays": [{"name": "relay1", "rtmpPort": 1935}],
  "cameraDefaults": {"audio": {"codec": "none"}},
  "users": [
    {"name": "alice", "password": "secret", "userId": "u1", "permission": "1", "permissionName": "管理员",
     "viewNewVersion": "2.0.1", "longitude": "121.47", "latitude": "31.23", "version": "7", "nodes": ["n1", "n2"]},
    {"name": "bob", "password": "pw", "userId": "u2", "nodes": ["n2"]}
  ],
  "nodes": [
    {"id": "n1", "name": "Site A", "type": 9, "cameraVersion": "3", "channels": 8, "cameras": [
      {"id": "c1", "name": "Gate", "index": "1", "longitude": "121.5", "latitude": "31.2",
       "recordings": [{"day": "2024-05-01", "segments": [[0, 60]]}]},
      {"id": "c2", "name": "Hall", "index": "2", "online": false,
       "recordings": [{"day": "2024-05-01", "segments": [[0, 60]]}]},
      {"id": "c3", "name": "Old", "index": "3", "expires": "2020-01-01",
       "recordings": [{"day": "2024-05-01", "segments": [[0, 60]]}]},
      {"id": "c5", "name": "Lift", "index": "5"}
    ]},
    {"id": "n2", "name": "Site B", "type": 8, "online": false, "cameras": [{"id": "c4", "name": "Door"}]}
  ]
})";

class LogicServerTest : public simtest::SimLinkTest {
 protected:
  std::string config() const override { return kCatalogue; }

  // The node ids of the user's node list.
  static std::vector<std::string> nodeIds(CServerLogic& link, const std::string& userId) {
    NodeListReply nodes;
    EXPECT_TRUE(link.getNodeList(userId, nodes));
    // Splits the id list on ';' into separate ids.
    return mc::splitText(nodes.nodeIdList, ';', true);
  }
  // The id of the node named `name`, or empty.
  static std::string nodeNamed(CServerLogic& link, const std::string& userId, const std::string& name) {
    NodeListReply nodes;
    EXPECT_TRUE(link.getNodeList(userId, nodes));
    // Ids and names are parallel lists, so position i in one matches position i in the other.
    const auto ids = mc::splitText(nodes.nodeIdList, ';', false);
    const auto names = mc::splitText(nodes.nodeNameList, ';', false);
    // The loop stops at the shorter list if the lengths differ.
    for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i)
      if (names[i] == name) return ids[i];
    // Empty is returned both when no node has that name and when the list request failed, because
    // EXPECT_TRUE does not stop the test.
    return {};
  }
};

TEST_F(LogicServerTest, DispatcherNamesTheLogicServerOfKnownUsers) {
  struct Case {
    const char* user;
    bool known;
  };
  // The cases cover two catalogue users, an unknown name and an empty one.
  for (const Case& c : {Case{"alice", true}, Case{"bob", true}, Case{"mallory", false}, Case{"", false}}) {
    SCOPED_TRACE(c.user);
    // Each case uses a fresh dispatcher link, which is closed at the end of the iteration.
    auto dispatcher = connect(sim().dispatcher());
    AppContext& app = AppContext::instance();
    app.setAccount({c.user, ""});
    // The logic server address is cleared first, so a value left over from an earlier case cannot
    // pass the checks.
    app.updateLoginResults([](LoginResults& r) { r.logicServerIp.clear(), r.logicServerPort.clear(); });
    // The answer is true only for users found in the catalogue.
    EXPECT_EQ(dispatcher->queryLogicServer(), c.known);
    if (c.known) {
      EXPECT_EQ(app.loginResults().logicServerIp, sim().logic().host);
      EXPECT_EQ(app.loginResults().logicServerPort, sim().logic().portText());
      // The hand-over works: the named address takes a login.
      const LoginResults where = app.loginResults();
      // The port text is turned back into a number to build the endpoint.
      auto logic = connect({where.logicServerIp, std::atoi(where.logicServerPort.c_str())});
      // Only an answer of some kind is required here, not success.
      EXPECT_NE(logic->login(c.user, mc::md5Upper(c.user == std::string("alice") ? "secret" : "pw"), "qvb"),
                kLoginNoAnswer);
    }
    dispatcher->close();
  }
  // The dispatcher answers the hand-over only.
  auto dispatcher = connect(sim().dispatcher());
  // The dispatcher refuses logins even for a valid user.
  EXPECT_EQ(dispatcher->login("alice", mc::md5Upper("secret"), "qvb"), kLoginRefused);
}

TEST_F(LogicServerTest, LoginChecksTheUpperCaseDigestAndAnswersTheUsersFields) {
  struct Case {
    const char* user;
    std::string digest;
    int result;
  };
  // The cases are a wrong password's digest, the right digest with its last character changed, an
  // unknown user, and the plain password. The successful login comes last, so the login results
  // below belong to u1.
  const Case cases[] = {
      {"alice", mc::md5Upper("wrong"), kLoginRefused},
      {"alice", mc::md5Upper("secret").substr(0, 31) + "x", kLoginRefused},
      {"nobody", mc::md5Upper("secret"), kLoginRefused},
      {"alice", "secret", kLoginRefused},  // the password itself is never accepted
      {"alice", mc::md5Upper("secret"), kLoginSucceeded},
  };
  auto link = connect(sim().logic());
  // One link carries every attempt, so a refused login must not end it.
  for (const Case& c : cases) EXPECT_EQ(link->login(c.user, c.digest, "qvb"), c.result) << c.user << " " << c.digest;

  const AppContext& app = AppContext::instance();
  // Login results are stored in AppContext, not in the link.
  const LoginResults login = app.loginResults();
  EXPECT_EQ(login.userId, "u1");
  EXPECT_EQ(login.nodeVersion, "7");
  EXPECT_EQ(login.permission, "1");
  EXPECT_EQ(login.permissionName, "管理员");
  EXPECT_EQ(login.newVersion, "2.0.1");
  EXPECT_EQ(login.longitude, "121.47");
  EXPECT_EQ(login.latitude, "31.23");
  // Only the length of the time text is checked.
  EXPECT_EQ(login.sysTime.size(), 19u);
  // The simulator saw exactly what the client sent.
  const std::string last = sim().controlOk("last logic 2");
  EXPECT_NE(last.find(mc::md5Upper("secret")), std::string::npos) << last;
  EXPECT_NE(last.find("\"oemId\":\"qvb\""), std::string::npos) << last;

  // A user without coordinates gets none; the client then uses its defaults.
  auto other = connect(sim().logic());
  EXPECT_EQ(other->login("bob", mc::md5Upper("pw"), "qvb"), kLoginSucceeded);
  // User u2 has no coordinates in the catalogue, so these values come from the client.
  EXPECT_EQ(app.loginResults().longitude, "116.404");
  EXPECT_EQ(app.loginResults().latitude, "39.915");
}

TEST_F(LogicServerTest, CatalogueRequestsNeedALoginAndTheUsersOwnData) {
  auto link = connect(sim().logic());
  NodeListReply nodes;
  std::string version;
  // Before any login, catalogue requests fail.
  EXPECT_FALSE(link->getNodeList("u1", nodes));
  EXPECT_FALSE(link->getCatalogueVersion("u1", version));
  EXPECT_EQ(link->login("bob", mc::md5Upper("pw"), "qvb"), kLoginSucceeded);
  // Logged in as u2, a request for u1's list is refused.
  EXPECT_FALSE(link->getNodeList("u1", nodes)) << "another user's list";
  CameraListReply cameras;
  EXPECT_FALSE(link->getCameraList("n1", cameras)) << "a node bob does not see";
  EXPECT_TRUE(link->getCameraList("n2", cameras));
  // The only camera of n2 is c4.
  EXPECT_EQ(cameras.cameraIdList, "c4");
}

TEST_F(LogicServerTest, NodeAndCameraListsAreParallelSemicolonTexts) {
  auto link = loggedIn("alice", "secret");
  NodeListReply nodes;
  ASSERT_TRUE(link->getNodeList("u1", nodes));
  EXPECT_EQ(nodes.nodeIdList, "n1;n2");
  EXPECT_EQ(nodes.nodeNameList, "Site A;Site B");
  // The count for n1 is 8, taken from its channels field rather than its four cameras. Node n2 has
  // no channels field and reports 1.
  EXPECT_EQ(nodes.cameraCountList, "8;1");
  // Node n2 has no cameraVersion in the catalogue but reports 1.
  EXPECT_EQ(nodes.cameraVersionList, "3;1");
  EXPECT_EQ(nodes.nodeTypeList, "9;8");

  CameraListReply c;
  ASSERT_TRUE(link->getCameraList("n1", c));
  // The forwarding port is the relay's actual listening port, not the rtmpPort from the catalogue.
  const std::string port = sim().relay().portText();
  EXPECT_EQ(c.cameraIdList, "c1;c2;c3;c5");
  EXPECT_EQ(c.cameraNameList, "Gate;Hall;Old;Lift");
  // Every list has four entries, one per camera, in catalogue order.
  EXPECT_EQ(c.transpondIPList, "127.0.0.1;127.0.0.1;127.0.0.1;127.0.0.1");
  EXPECT_EQ(c.transpondPortList, port + ";" + port + ";" + port + ";" + port);
  // Only c3 has an expiry, so the other three positions stay empty but keep their separators.
  EXPECT_EQ(c.expiredList, ";;2020-01-01;");
  // Only c1 has coordinates, so the other three positions are empty.
  EXPECT_EQ(c.cameraLongitudeList, "121.5;;;");
  EXPECT_EQ(c.cameraLatitudeList, "31.2;;;");
  EXPECT_EQ(c.cameraIndexList, "1;2;3;5");
  // The rtmpPort of 1935 comes from the relays entry.
  EXPECT_EQ(c.transRtmpPortList, "1935;1935;1935;1935");
  // An unknown node fails the request.
  EXPECT_FALSE(link->getCameraList("no-such-node", c));
}

TEST_F(LogicServerTest, OnlineStateAnswersTheOnLineIdsAmongThoseAsked) {
  auto link = loggedIn("alice", "secret");
  std::string nodes, cameras;
  // Both request lists end with ';' and may name unknown ids such as ghost. The reply keeps only
  // the ids that are on line.
  ASSERT_TRUE(link->getOnlineState("n1;n2;", "c1;c2;c3;c4;c5;ghost;", nodes, cameras));
  EXPECT_EQ(nodes, "n1;");
  EXPECT_EQ(cameras, "c1;c3;c5;");  // c2 is off line, c4 sits on an off-line node

  // These control commands change the states the next query reports.
  sim().controlOk("camera-online c2 1");
  sim().controlOk("node-online n2 1");
  sim().controlOk("camera-online c5 0");
  ASSERT_TRUE(link->getOnlineState("n1;n2;", "c1;c2;c3;c4;c5;", nodes, cameras));
  EXPECT_EQ(nodes, "n1;n2;");
  // Camera c4 counts now that n2 is on line, and c5 has gone.
  EXPECT_EQ(cameras, "c1;c2;c3;c4;");
}

TEST_F(LogicServerTest, VersionStampsChangeWheneverTheCatalogueChanges) {
  auto link = loggedIn("alice", "secret");
  std::string v0, v1, v2, v3;
  ASSERT_TRUE(link->getCatalogueVersion("u1", v0));
  // The first stamp is the version given for u1 in the catalogue.
  EXPECT_EQ(v0, "7");

  // Renaming a node changes the user's stamp.
  ASSERT_TRUE(link->renameNode("u1", "n1", "Site A2"));
  ASSERT_TRUE(link->getCatalogueVersion("u1", v1));
  EXPECT_NE(v1, v0);
  NodeListReply nodes;
  ASSERT_TRUE(link->getNodeList("u1", nodes));
  EXPECT_EQ(nodes.nodeNameList, "Site A2;Site B");
  // The rename leaves the node's camera version alone.
  EXPECT_EQ(nodes.cameraVersionList, "3;1") << "a node name is not part of its camera list";

  // Updating a camera in n1 bumps the camera version of n1 and changes the user's stamp.
  ASSERT_TRUE(link->updateCamera({"n1", "c1", "Gate 2", "121.6", "31.3"}));
  ASSERT_TRUE(link->getCatalogueVersion("u1", v2));
  EXPECT_NE(v2, v1);
  ASSERT_TRUE(link->getNodeList("u1", nodes));
  const auto versions = mc::splitText(nodes.cameraVersionList, ';', false);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_NE(versions[0], "3");
  // The camera version of n2 is untouched.
  EXPECT_EQ(versions[1], "1");
  CameraListReply cameras;
  ASSERT_TRUE(link->getCameraList("n1", cameras));
  EXPECT_EQ(mc::splitText(cameras.cameraNameList, ';', false).front(), "Gate 2");
  EXPECT_EQ(mc::splitText(cameras.cameraLongitudeList, ';', false).front(), "121.6");

  // Refused changes leave the stamp alone.
  EXPECT_FALSE(link->renameNode("u1", "no-such-node", "x"));
  // The refused changes are an unknown node, an empty name, a name with ';', a camera name with
  // ';', and a camera asked for under a node it does not belong to.
  EXPECT_FALSE(link->renameNode("u1", "n1", ""));
  EXPECT_FALSE(link->renameNode("u1", "n1", "A;B")) << "a name would split the lists";
  EXPECT_FALSE(link->updateCamera({"n1", "c1", "Gate;3", "", ""}));
  EXPECT_FALSE(link->updateCamera({"n1", "c4", "wrong node", "", ""}));
  ASSERT_TRUE(link->getCatalogueVersion("u1", v3));
  // None of those refusals moved the stamp.
  EXPECT_EQ(v3, v2);

  // bob shares n2 only: n1's changes are not his.
  auto bob = loggedIn("bob", "pw");
  std::string bobVersion;
  ASSERT_TRUE(bob->getCatalogueVersion("u2", bobVersion));
  // The stamp for u2 stays at 1 even though n1 changed twice.
  EXPECT_EQ(bobVersion, "1");
}

TEST_F(LogicServerTest, DeletionsRemoveTheEntryForEveryone) {
  auto link = loggedIn("alice", "secret");
  std::string error, before, after;
  ASSERT_TRUE(link->getCatalogueVersion("u1", before));
  // Deleting c2 removes it from the list of n1, leaving c1, c3 and c5.
  ASSERT_TRUE(link->deleteCamera("n1", "c2", error)) << error;
  CameraListReply cameras;
  ASSERT_TRUE(link->getCameraList("n1", cameras));
  EXPECT_EQ(cameras.cameraIdList, "c1;c3;c5");
  // A second delete of the same camera fails and explains why in the error text.
  EXPECT_FALSE(link->deleteCamera("n1", "c2", error));
  EXPECT_EQ(error, "摄像头不存在");
  // Camera c4 exists but sits under n2, so deleting it through n1 fails.
  EXPECT_FALSE(link->deleteCamera("n1", "c4", error)) << "c4 belongs to n2";

  // Deleting n2 changes the stamp of u1.
  ASSERT_TRUE(link->deleteNode("u1", "n2", error)) << error;
  EXPECT_EQ(nodeIds(*link, "u1"), std::vector<std::string>{"n1"});
  ASSERT_TRUE(link->getCatalogueVersion("u1", after));
  EXPECT_NE(after, before);
  // A second delete of the same node fails.
  EXPECT_FALSE(link->deleteNode("u1", "n2", error));
  EXPECT_EQ(error, "节点不存在");
  EXPECT_FALSE(link->deleteNode("u2", "n1", error)) << "sonId must be the user logged in";

  auto bob = loggedIn("bob", "pw");
  // The only node u2 had was n2, so their list is now empty as well.
  EXPECT_TRUE(nodeIds(*bob, "u2").empty());
}

TEST_F(LogicServerTest, RegistrationsAppearInTheNextNodeList) {
  auto link = loggedIn("alice", "secret");
  std::string error;
  // One device of each kind is registered, and each becomes a new node for u1.
  ASSERT_TRUE(link->registerIpcDevice({"IPC-1", "Shop IPC", "通道1", "0", "120.1", "30.2", "8"}, error)) << error;
  ASSERT_TRUE(link->registerNvrDevice({"NVR-1", "Shop NVR", "120.1", "30.2", "9"}, error)) << error;
  ASSERT_TRUE(link->registerOtherDevice({"OTH-1", "Phone", "11", "3", "120.1", "30.2"}, error)) << error;
  EhomeParams ehome;
  // Only the EHome registration returns connection parameters.
  ASSERT_TRUE(link->registerEhomeDevice({"DS-2CD0001", "Hik", "16", "1;2;", "u1"}, ehome, error)) << error;
  EXPECT_EQ(ehome.EhomeIp, "127.0.0.1");
  EXPECT_EQ(ehome.EhomePort, "7660");
  EXPECT_EQ(ehome.EhomeID, "DS-2CD0001");

  struct Expect {
    const char* name;
    const char* type;
    const char* count;
    const char* cameraIndexes;
  };
  // The IPC gets one camera on channel 0. The NVR reports a count of 16 but has no cameras yet.
  // The other device gets channels 0 to 2. The EHome device's "1;2;" gives two cameras, indexes 1
  // and 2.
  const Expect expected[] = {
      {"Shop IPC", "8", "1", "0"}, {"Shop NVR", "9", "16", ""}, {"Phone", "11", "3", "0;1;2"}, {"Hik", "16", "2", "1;2"}};
  NodeListReply nodes;
  ASSERT_TRUE(link->getNodeList("u1", nodes));
  const auto names = mc::splitText(nodes.nodeNameList, ';', false);
  const auto types = mc::splitText(nodes.nodeTypeList, ';', false);
  const auto counts = mc::splitText(nodes.cameraCountList, ';', false);
  const auto ids = mc::splitText(nodes.nodeIdList, ';', false);
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    // Nodes are found by name because the test assumes no order among new nodes.
    const auto at = std::find(names.begin(), names.end(), e.name);
    ASSERT_NE(at, names.end());
    // The same index reads the type, count and id from the parallel lists.
    const std::size_t i = static_cast<std::size_t>(at - names.begin());
    EXPECT_EQ(types[i], e.type);
    EXPECT_EQ(counts[i], e.count);
    CameraListReply cameras;
    ASSERT_TRUE(link->getCameraList(ids[i], cameras));
    EXPECT_EQ(cameras.cameraIndexList, e.cameraIndexes);
  }
  // The EHome node keeps its parameters; other nodes have none.
  EhomeParams again;
  // EHome parameters can be read back later by node id.
  EXPECT_TRUE(link->getEhomeParams(nodeNamed(*link, "u1", "Hik"), again, error));
  EXPECT_EQ(again.EhomeID, "DS-2CD0001");
  EXPECT_FALSE(link->getEhomeParams(nodeNamed(*link, "u1", "Shop NVR"), again, error));
  EXPECT_EQ(error, "该节点不是EHome设备");

  // A camera added to the recorder shows in its list; its channel is taken then.
  const std::string nvr = nodeNamed(*link, "u1", "Shop NVR");
  // The new camera takes channel 1 on the NVR.
  ASSERT_TRUE(link->addCamera({nvr, "9", "Entrance", "1", "120.1", "30.2"}, error)) << error;
  CameraListReply nvrCameras;
  ASSERT_TRUE(link->getCameraList(nvr, nvrCameras));
  EXPECT_EQ(nvrCameras.cameraNameList, "Entrance");
  // The same channel cannot be taken twice.
  EXPECT_FALSE(link->addCamera({nvr, "9", "Twice", "1", "", ""}, error));
  EXPECT_EQ(error, "通道已存在");
}

TEST_F(LogicServerTest, RegistrationsThatMakeNoSenseAreRefusedWithAReadableText) {
  auto link = loggedIn("alice", "secret");
  std::string error;
  // A first NVR is registered so that the duplicate case has something to collide with.
  ASSERT_TRUE(link->registerNvrDevice({"NVR-1", "First", "", "", "9"}, error));
  struct Case {
    const char* what;
    std::function<bool(std::string&)> request;
    const char* errorMsg;
  };
  const Case cases[] = {
      {"duplicate mac", [&](std::string& e) { return link->registerNvrDevice({"NVR-1", "Again", "", "", "9"}, e); },
       "设备已注册"},
      {"no node name", [&](std::string& e) { return link->registerNvrDevice({"NVR-2", "", "", "", "9"}, e); },
       "缺少参数：nodeName"},
      {"no mac", [&](std::string& e) { return link->registerIpcDevice({"", "X", "a", "1", "", "", "8"}, e); },
       "缺少参数：mac"},
      {"lists of different lengths",
       [&](std::string& e) { return link->registerIpcDevice({"IPC-9", "X", "a;b", "1", "", "", "8"}, e); },
       "摄像头名称与通道号数量不一致"},
      {"camera type code", [&](std::string& e) { return link->registerOtherDevice({"O-1", "X", "13", "1", "", ""}, e); },
       "设备类型错误：13"},
      {"camera type code for a recorder",
       [&](std::string& e) { return link->registerNvrDevice({"NVR-13", "X", "", "", "13"}, e); }, "设备类型错误：13"},
      {"bad channel count",
       [&](std::string& e) { return link->registerOtherDevice({"O-2", "X", "1", "many", "", ""}, e); },
       "通道数错误：many"},
      {"a name holding the list separator",
       [&](std::string& e) { return link->registerNvrDevice({"NVR-3", "East;West", "", "", "9"}, e); },
       "参数不能包含分号：nodeName"},
      {"a coordinate holding the list separator",
       [&](std::string& e) { return link->addCamera({"n1", "9", "X", "9", "1;2", ""}, e); },
       "参数不能包含分号：cameraLongitude"},
      {"camera to an unknown node",
       [&](std::string& e) { return link->addCamera({"no-such-node", "9", "X", "1", "", ""}, e); }, "节点不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error is cleared each time, so text left by an earlier case cannot match.
    error.clear();
    EXPECT_FALSE(c.request(error));
    EXPECT_EQ(error, c.errorMsg);
  }
  EhomeParams ehome;
  // The user id in the request is u2 while the link is logged in as u1.
  EXPECT_FALSE(link->registerEhomeDevice({"DS-1", "Hik", "16", "1;", "u2"}, ehome, error)) << "another user's id";
}

TEST_F(LogicServerTest, PlaybackTicketsOnlyForCamerasWithRecordings) {
  auto link = loggedIn("alice", "secret");
  struct Case {
    const char* camera;
    bool granted;
    const char* errorMsg;
  };
  // Camera c1 is on line with recordings. c2 is off line, c3 has expired, c5 has no recordings,
  // and ghost does not exist.
  const Case cases[] = {
      {"c1", true, ""},
      {"c2", false, "设备不在线"},
      {"c3", false, "服务已过期"},
      {"c5", false, "前端设备不支持"},
      {"ghost", false, "摄像头不存在"},
  };
  std::string first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    PlaybackTicket ticket;
    EXPECT_EQ(link->requestPlayback(c.camera, ticket), c.granted);
    // Status is "1" only for a granted ticket, and a grant carries an empty error text.
    EXPECT_EQ(ticket.status, c.granted ? "1" : "0");
    EXPECT_EQ(ticket.errorMsg, c.errorMsg);
    if (c.granted) {
      EXPECT_FALSE(ticket.playBackId.empty());
      first = ticket.playBackId;
    }
  }
  PlaybackTicket again;
  ASSERT_TRUE(link->requestPlayback("c1", again));
  // Asking again for the same camera yields a different id.
  EXPECT_NE(again.playBackId, first) << "every request gets a ticket of its own";
}

TEST_F(LogicServerTest, WithheldAnswerFailsTheRequestAfterFiveSeconds) {
  auto link = loggedIn("alice", "secret");
  // The simulator now holds back the answers of one message kind only.
  sim().controlOk("withhold logic 22");
  std::string version;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link->getCatalogueVersion("u1", version));
  const auto waited = std::chrono::steady_clock::now() - start;
  // A window from 4.9 s to 7 s brackets the five-second limit with some allowance for scheduling.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::milliseconds(7000));
  // The request arrived; only the answer was held back.
  EXPECT_NE(sim().controlOk("stats").find("\"22\":1"), std::string::npos);

  // Other kinds are answered meanwhile, and a late answer within the limit still counts.
  NodeListReply nodes;
  // Another request kind is still answered while that one is withheld.
  EXPECT_TRUE(link->getNodeList("u1", nodes));
  // The answer now comes 1500 ms late, which is inside the limit.
  sim().controlOk("delay logic 22 1500");
  const auto delayed = std::chrono::steady_clock::now();
  EXPECT_TRUE(link->getCatalogueVersion("u1", version));
  // The success really waited for the delayed answer.
  EXPECT_GE(std::chrono::steady_clock::now() - delayed, std::chrono::milliseconds(1400));
  // The simulator returns to prompt answers.
  sim().controlOk("normal logic");
  EXPECT_TRUE(link->getCatalogueVersion("u1", version));
}

TEST_F(LogicServerTest, DroppedLinksComeBackAndLogInAgain) {
  auto notify = std::make_shared<RecordingNotify>();
  auto link = loggedIn("alice", "secret", notify);
  EXPECT_EQ(sim().controlOk("drop logic"), "1");
  // Waits up to 10 s for the link to reconnect by itself.
  ASSERT_TRUE(notify->waitFor([](const RecordingNotify& n) { return n.reconnectsLocked() >= 1; },
                              std::chrono::seconds(10)));
  NodeListReply nodes;
  // After the reconnect the session is gone, so catalogue requests fail until the next login.
  EXPECT_FALSE(link->getNodeList("u1", nodes)) << "a new link starts logged out";
  EXPECT_EQ(link->login("alice", mc::md5Upper("secret"), "qvb"), kLoginSucceeded);
  EXPECT_TRUE(link->getNodeList("u1", nodes));

  // A stopped logic server refuses connections until it starts again.
  sim().controlOk("stop logic");
  // A second disconnect follows the drop, caused by stopping the server.
  ASSERT_TRUE(notify->waitFor([](const RecordingNotify& n) { return n.disconnectsLocked() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // While the server is stopped, half a second passes without a new reconnect.
  EXPECT_EQ(notify->reconnects(), 1);
  sim().controlOk("start logic");
  // Starting the server again lets the link reconnect a second time.
  ASSERT_TRUE(notify->waitFor([](const RecordingNotify& n) { return n.reconnectsLocked() >= 2; },
                              std::chrono::seconds(10)));
  EXPECT_EQ(link->login("alice", mc::md5Upper("secret"), "qvb"), kLoginSucceeded);
}

TEST_F(LogicServerTest, StateNoticesReachTheLinksOfUsersWhoSeeTheEntry) {
  auto aliceSeen = std::make_shared<RecordingNotify>();
  auto bobSeen = std::make_shared<RecordingNotify>();
  auto alice = loggedIn("alice", "secret", aliceSeen);
  auto bob = loggedIn("bob", "pw", bobSeen);
  auto anonymous = std::make_shared<RecordingNotify>();
  // This link never logs in, so it must receive no notices.
  connect(sim().logic(), anonymous);  // not logged in: no notices

  // Camera c1 is seen only by u1, so only u1 is told.
  sim().controlOk("camera-online c1 0");
  ASSERT_TRUE(aliceSeen->waitFor([](const RecordingNotify& n) { return !n.camerasLocked().empty(); }));
  EXPECT_EQ(aliceSeen->cameras(), (RecordingNotify::Pairs{{"c1", "0"}}));

  // Bringing n2 on line also brings its camera c4, and both users see n2.
  sim().controlOk("node-online n2 1");
  auto sawNode = [](const RecordingNotify& n) { return !n.nodesLocked().empty() && !n.camerasLocked().empty(); };
  ASSERT_TRUE(bobSeen->waitFor(sawNode));
  EXPECT_EQ(bobSeen->nodes(), (RecordingNotify::Pairs{{"n2", "1"}}));
  EXPECT_EQ(bobSeen->cameras(), (RecordingNotify::Pairs{{"c4", "1"}})) << "bob saw nothing of c1";
  // The notice for c4 reaches u1 after the earlier one for c1.
  ASSERT_TRUE(aliceSeen->waitFor([](const RecordingNotify& n) { return n.camerasLocked().size() >= 2; }));
  EXPECT_EQ(aliceSeen->nodes(), (RecordingNotify::Pairs{{"n2", "1"}}));
  EXPECT_EQ(aliceSeen->cameras(), (RecordingNotify::Pairs{{"c1", "0"}, {"c4", "1"}}));

  // Setting a state it already has tells nobody.
  sim().controlOk("camera-online c4 1");
  // A short wait gives any wrong notice time to arrive before the counts are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(bobSeen->cameras().size(), 1u);
  EXPECT_TRUE(anonymous->cameras().empty());
  EXPECT_TRUE(anonymous->nodes().empty());

  // Messages made up by the test reach every link as sent: the client drops
  // a notice without its state.
  EXPECT_EQ(sim().controlOk(R"(send logic 14 {"nodeId":"n1","active":""})"), "3");
  EXPECT_EQ(sim().controlOk(R"(send logic 14 {"nodeId":"n1","active":"0"})"), "3");
  ASSERT_TRUE(bobSeen->waitFor([](const RecordingNotify& n) { return n.nodesLocked().size() >= 2; }));
  // Only the notice that carries a state arrives. It reaches u2 even though n1 is not in that
  // user's catalogue.
  EXPECT_EQ(bobSeen->nodes(), (RecordingNotify::Pairs{{"n2", "1"}, {"n1", "0"}}));
}

}  // namespace
