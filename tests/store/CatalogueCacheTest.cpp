/*
 * Tests a cache that copies a server's node and camera catalogue into a local SQLite store, and
 * also tests how login accounts are saved. FakeServer builds the server's answers as
 * semicolon-joined parallel lists from ServerNode and ServerCamera records, counts each request
 * and can fail on demand. The fixture opens the store and a second raw connection to the same
 * file. On that connection it installs triggers that log every node or camera insert and update
 * into a Writes table. Each test configures the fake, runs mc::syncNodes, mc::syncCameras or
 * mc::refreshCatalogueCache, and then checks the stored rows, the logged writes and the request
 * counters.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CameraCount.h"
#include "core/AppContext.h"
#include "store/Accounts.h"
#include "store/CatalogueCache.h"
#include "store/LocalDb.h"
#include "tests/support/TempFolder.h"

using mc::test::TempFolder;

namespace {

// One node as the server reports it. Brace initialisation fills the fields in the order id, name,
// cameraVersion, cameraCount, type, so {"n1", "Site A", "c7", "3", "12"} sets all five. A shorter
// list keeps the defaults for the rest.
struct ServerNode {
  std::string id;
  std::string name;
  std::string cameraVersion = "c1";
  std::string cameraCount = "2";
  std::string type = "4";
};

// One camera as the server reports it. Tests brace-initialise it by field position, so reordering
// these members would silently change what every test sends.
struct ServerCamera {
  std::string id;
  std::string name;
  std::string ip = "127.0.0.1";
  std::string port = "9000";
  std::string rtmpPort = "1935";
  std::string longitude = "116.404";
  std::string latitude = "39.915";
  std::string expiry = "2030-01-01";
  std::string index = "1";
};

// Builds one parallel list by reading the same member, through a pointer to member, from each
// item. For ids n1 and n2 the result is "n1;n2", or "n1;n2;" when trailing is set. An empty vector
// gives "" even with trailing set.
template <typename Item, typename Field>
std::string join(const std::vector<Item>& items, Field field, bool trailing) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every item except the first, so the text never starts with ';'.
    if (i) text += ';';
    text += items[i].*field;
  }
  if (trailing && !items.empty()) text += ';';
  return text;
}

// The logic server's list answers, with request counters and failures on demand.
class FakeServer : public ICatalogueSource {
 public:
  // Replaces all five node lists of a user in one call, so they keep the same item count and stay
  // parallel. operator[] creates the user's entry if it is absent.
  void setNodes(const std::string& userId, const std::vector<ServerNode>& nodes, bool trailing = false) {
    NodeListTexts& lists = nodeLists[userId];
    lists.nodeIdList = join(nodes, &ServerNode::id, trailing);
    lists.nodeNameList = join(nodes, &ServerNode::name, trailing);
    lists.cameraVersionList = join(nodes, &ServerNode::cameraVersion, trailing);
    lists.cameraCountList = join(nodes, &ServerNode::cameraCount, trailing);
    lists.nodeTypeList = join(nodes, &ServerNode::type, trailing);
  }

  // Replaces all nine camera lists of a node at once. An empty vector stores all-empty texts,
  // which the fake then serves as a successful, empty answer.
  void setCameras(const std::string& nodeId, const std::vector<ServerCamera>& cameras, bool trailing = false) {
    CameraListTexts& lists = cameraLists[nodeId];
    lists.cameraIdList = join(cameras, &ServerCamera::id, trailing);
    lists.cameraNameList = join(cameras, &ServerCamera::name, trailing);
    lists.transpondIPList = join(cameras, &ServerCamera::ip, trailing);
    lists.transpondPortList = join(cameras, &ServerCamera::port, trailing);
    lists.transRtmpPortList = join(cameras, &ServerCamera::rtmpPort, trailing);
    lists.cameraLongitudeList = join(cameras, &ServerCamera::longitude, trailing);
    lists.cameraLatitudeList = join(cameras, &ServerCamera::latitude, trailing);
    lists.expiredList = join(cameras, &ServerCamera::expiry, trailing);
    lists.cameraIndexList = join(cameras, &ServerCamera::index, trailing);
  }

  // The request is counted before the failure check, so failed calls show up in nodeRequests too.
  // On failure the caller's lists are left untouched.
  bool getNodeList(const std::string& userId, NodeListTexts& lists) override {
    ++nodeRequests;
    const auto found = nodeLists.find(userId);
    if (failNodeList || found == nodeLists.end()) return false;
    lists = found->second;
    return true;
  }

  // Counts are kept per node id, so a test can see which nodes were asked and check that no
  // request ever went out for an empty id.
  bool getCameraList(const std::string& nodeId, CameraListTexts& lists) override {
    ++cameraRequests[nodeId];
    const auto found = cameraLists.find(nodeId);
    if (failingCameraLists.count(nodeId) || found == cameraLists.end()) return false;
    lists = found->second;
    return true;
  }

  int cameraRequestTotal() const {
    int total = 0;
    for (const auto& [node, count] : cameraRequests) total += count;
    return total;
  }

  // Only the counters are cleared; the configured lists and failure switches stay as they were.
  void resetCounters() {
    nodeRequests = 0;
    cameraRequests.clear();
  }

  std::map<std::string, NodeListTexts> nodeLists;
  std::map<std::string, CameraListTexts> cameraLists;
  // When set, every node list request fails, for any user.
  bool failNodeList = false;
  // Node ids whose camera list requests fail while listed here.
  std::set<std::string> failingCameraLists;
  int nodeRequests = 0;
  // Reading this with operator[] in a test inserts a zero entry for an unasked node, which adds
  // nothing to cameraRequestTotal.
  std::map<std::string, int> cameraRequests;
};

// The password holds a quote, so every save of such a user exercises quoting in the stored text.
mc::LoginUser loginUser(const std::string& name, const std::string& id) {
  mc::LoginUser user;
  user.userName = name;
  user.userId = id;
  user.password = "pw'" + name;
  user.rememberPassword = true;
  return user;
}

// A store on a fresh file; every write to a node or camera row is counted by
// triggers, so a test can tell "not rewritten" from "rewritten with the same values".
class CatalogueCacheTest : public ::testing::Test {
 protected:
  // The triggers name NodeTable and CameraTable, which must already exist when a trigger is
  // created, so the store is opened before the triggers are added.
  void SetUp() override {
    const std::string path = temp.file("paramInfo.db");
    ASSERT_TRUE(store.Open(path));
    ASSERT_TRUE(raw.Open(path.c_str()));
    // Each logged row holds the table kind, the operation and the id of the row that was written.
    ASSERT_TRUE(raw.Execute("create table Writes(tableName text, op text, id text)"));
    // The triggers fire once per written row, including updates that change no values. That is how
    // a test tells a skipped write from a rewrite with identical data.
    const char* const triggers[] = {
        "create trigger nodeUpdate after update on NodeTable begin "
        "insert into Writes values('node', 'update', new.nodeId); end",
        "create trigger nodeInsert after insert on NodeTable begin "
        "insert into Writes values('node', 'insert', new.nodeId); end",
        "create trigger cameraUpdate after update on CameraTable begin "
        "insert into Writes values('camera', 'update', new.cameraId); end",
        "create trigger cameraInsert after insert on CameraTable begin "
        "insert into Writes values('camera', 'insert', new.cameraId); end",
    };
    for (const char* trigger : triggers) ASSERT_TRUE(raw.Execute(trigger));
  }

  // Returns -1 if the count query yields no row, so a broken log shows up as a mismatch rather
  // than as zero writes.
  int writes(const std::string& table, const std::string& op) {
    SqliteQuery query =
        raw.Prepare("select count(*) from Writes where tableName='" + table + "' and op='" + op + "'");
    return query.Step() ? query.Int(0) : -1;
  }

  // Called just before the step under test, so the counts that follow cover only that step.
  void forgetWrites() { ASSERT_TRUE(raw.Execute("delete from Writes")); }

  // EXPECT rather than ASSERT: a failed read records the failure and still returns whatever was
  // filled, so the caller's checks go on.
  std::vector<mc::StoredNode> catalogue(const std::string& userId) {
    std::vector<mc::StoredNode> list;
    EXPECT_TRUE(mc::readStoredCatalogue(store, userId, list));
    return list;
  }

  std::vector<std::string> nodeIds(const std::string& userId) {
    std::vector<std::string> ids;
    for (const auto& entry : catalogue(userId)) ids.push_back(entry.node.nodeId);
    return ids;
  }

  std::vector<CameraRow> cameras(const std::string& nodeId) {
    std::vector<CameraRow> list;
    EXPECT_TRUE(store.LoadCameras(nodeId, list));
    return list;
  }

  std::vector<std::string> cameraIds(const std::string& nodeId) {
    std::vector<std::string> ids;
    for (const auto& row : cameras(nodeId)) ids.push_back(row.cameraId);
    return ids;
  }

  // Owns the folder that holds the database file; the store and the raw connection both open that
  // file.
  TempFolder temp;
  CLocalDb store;
  SqliteDb raw;
  FakeServer server;
};

using Ids = std::vector<std::string>;

}  // namespace

// A node's camera count bounds loops over its channels: it is kept within
// 0..mc::kMaxNodeCameraCount as it comes in.
TEST_F(CatalogueCacheTest, CameraCountsAreClampedAsTheyArrive) {
  server.setNodes("u1", {{"n1", "Huge", "c1", "2147483647"}, {"n2", "Negative", "c1", "-3"}, {"n3", "Fine", "c1", "7"}});
  // Each node gets an empty, successful camera list, so the sync can return true.
  for (const char* node : {"n1", "n2", "n3"}) server.setCameras(node, {});
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
  const auto stored = catalogue("u1");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].node.cameraCount, mc::kMaxNodeCameraCount);
  EXPECT_EQ(stored[1].node.cameraCount, 0);
  EXPECT_EQ(stored[2].node.cameraCount, 7);
}

TEST_F(CatalogueCacheTest, AFirstSynchronisationStoresTheParallelLists) {
  // n2 takes the defaults: camera stamp "c1", count 2, type 4.
  server.setNodes("u1", {{"n1", "Site A", "c7", "3", "12"}, {"n2", "Site B"}});
  server.setCameras("n1", {{"cam1", "Gate", "127.0.0.5", "9100", "1936", "116.5", "39.5", "2031-05-01", "2"},
                           {"cam2", "Yard", "127.0.0.6", "9101", "1937", "", "40.5", "", "3"}});
  server.setCameras("n2", {});
  // A list shorter than the id list reads as empty text.
  server.cameraLists["n1"].transpondPortList = "9100";

  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
  const auto stored = catalogue("u1");
  ASSERT_EQ(stored.size(), 2u);
  const NodeRow& site = stored[0].node;
  EXPECT_EQ(site.nodeId, "n1");
  EXPECT_EQ(site.nodeName, "Site A");
  EXPECT_EQ(site.CameraVersion, "c7");
  EXPECT_EQ(site.userId, "u1");
  // The count and type arrive as text and are stored as integers.
  EXPECT_EQ(site.cameraCount, 3);
  EXPECT_EQ(site.nodeType, 12);
  EXPECT_EQ(stored[1].node.nodeId, "n2");
  // An empty camera list leaves the node stored with no cameras.
  EXPECT_TRUE(stored[1].cameras.empty());

  ASSERT_EQ(stored[0].cameras.size(), 2u);
  const CameraRow& gate = stored[0].cameras[0];
  EXPECT_EQ(gate.cameraId, "cam1");
  EXPECT_EQ(gate.cameraName, "Gate");
  EXPECT_EQ(gate.transIp, "127.0.0.5");
  EXPECT_EQ(gate.transPort, "9100");
  EXPECT_EQ(gate.nodeId, "n1");
  EXPECT_DOUBLE_EQ(gate.cameraLongitude, 116.5);
  EXPECT_DOUBLE_EQ(gate.cameraLatitude, 39.5);
  EXPECT_EQ(gate.ExpiredTime, "2031-05-01");
  EXPECT_EQ(gate.SxtIndex, "2");
  EXPECT_EQ(gate.RtmpPort, "1936");
  // The port list was cut to one item, so the second camera finds no port text. Its longitude text
  // is also empty.
  const CameraRow& yard = stored[0].cameras[1];
  EXPECT_EQ(yard.transPort, "");
  // No longitude: both coordinates are 0 even though a latitude came.
  EXPECT_DOUBLE_EQ(yard.cameraLongitude, 0);
  EXPECT_DOUBLE_EQ(yard.cameraLatitude, 0);
  EXPECT_EQ(yard.ExpiredTime, "");
}

// "old" is written straight to the store and is absent from the server's list, so the sync is
// expected to delete it.
TEST_F(CatalogueCacheTest, AnEmptyCameraIdEndsTheWalkAndUnlistedCamerasGo) {
  store.InsertCamera([] {
    CameraRow row;
    row.nodeId = "n1";
    row.cameraId = "old";
    return row;
  }());
  // The walk stops at the third, empty id, so "c4" after it is never stored either.
  server.setCameras("n1", {{"c1", "A"}, {"c2", "B"}, {"", "C"}, {"c4", "D"}});
  EXPECT_TRUE(mc::syncCameras(store, server, "n1"));
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1", "c2"}));

  // A trailing ";" and an empty list.
  server.setCameras("n1", {{"c1", "A"}}, true);
  // The trailing separator must not add a camera with an empty id.
  EXPECT_TRUE(mc::syncCameras(store, server, "n1"));
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1"}));
  server.setCameras("n1", {});
  EXPECT_TRUE(mc::syncCameras(store, server, "n1"));
  // An empty list removes every camera of the node, and the sync still succeeds.
  EXPECT_TRUE(cameraIds("n1").empty());
}

TEST_F(CatalogueCacheTest, OnlyNameRelayAndLongitudeChangesRewriteACamera) {
  struct Case {
    const char* what;
    void (*change)(ServerCamera&);
    bool rewritten;
  };
  // Per these cases, longitude is compared as a number to six decimals. Extra digits past the
  // sixth, a leading space or trailing zeros do not count as a change.
  const Case cases[] = {
      {"nothing", [](ServerCamera&) {}, false},
      {"latitude", [](ServerCamera& c) { c.latitude = "45.125"; }, false},
      {"expiry", [](ServerCamera& c) { c.expiry = "2099-12-31"; }, false},
      {"channel index", [](ServerCamera& c) { c.index = "9"; }, false},
      {"rtmp port", [](ServerCamera& c) { c.rtmpPort = "2935"; }, false},
      {"longitude beyond six decimals", [](ServerCamera& c) { c.longitude = "116.4040001"; }, false},
      {"longitude written differently", [](ServerCamera& c) { c.longitude = " 116.40400"; }, false},
      {"name", [](ServerCamera& c) { c.name = "Gate'2"; }, true},
      {"relay address", [](ServerCamera& c) { c.ip = "127.0.0.9"; }, true},
      {"relay port", [](ServerCamera& c) { c.port = "9001"; }, true},
      {"longitude", [](ServerCamera& c) { c.longitude = "116.405"; }, true},
      {"longitude emptied", [](ServerCamera& c) { c.longitude = ""; }, true},
  };
  const ServerCamera original{"cam1", "Gate"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the table makes the first sync an insert, so every case starts from the same stored
    // row.
    ASSERT_TRUE(raw.Execute("delete from CameraTable"));
    server.setCameras("n1", {original, {"cam2", "Other"}});
    ASSERT_TRUE(mc::syncCameras(store, server, "n1"));
    // Clears the inserts, so only the second sync's writes are counted.
    forgetWrites();

    ServerCamera changed = original;
    c.change(changed);
    // Latitude and expiry travel along: written only when the row is rewritten.
    changed.latitude = "45.125";
    changed.expiry = "2099-12-31";
    server.setCameras("n1", {changed, {"cam2", "Other"}});
    ASSERT_TRUE(mc::syncCameras(store, server, "n1"));
    // At most one update, for cam1; cam2 comes back unchanged and is never rewritten.
    EXPECT_EQ(writes("camera", "update"), c.rewritten ? 1 : 0);
    EXPECT_EQ(writes("camera", "insert"), 0);

    const auto rows = cameras("n1");
    ASSERT_EQ(rows.size(), 2u);
    // On a rewrite the new latitude is stored, except when longitude was emptied: then both
    // coordinates become 0, as with the camera that had no longitude. Without a rewrite the first
    // insert's latitude, 39.915, stays.
    EXPECT_DOUBLE_EQ(rows[0].cameraLatitude, c.rewritten ? (changed.longitude.empty() ? 0 : 45.125) : 39.915);
    EXPECT_EQ(rows[0].ExpiredTime, c.rewritten ? "2099-12-31" : "2030-01-01");
    // Even a rewrite leaves the channel index and RTMP port as first inserted, so an update writes
    // only some of the columns.
    EXPECT_EQ(rows[0].SxtIndex, "1");     // kept from the first insert
    EXPECT_EQ(rows[0].RtmpPort, "1935");  // kept from the first insert
    if (c.rewritten) {
      EXPECT_EQ(rows[0].cameraName, changed.name);
      EXPECT_EQ(rows[0].transIp, changed.ip);
      EXPECT_EQ(rows[0].transPort, changed.port);
    }
  }
}

TEST_F(CatalogueCacheTest, TheCatalogueVersionDecidesWhatIsAsked) {
  server.setNodes("u1", {{"n1", "Site A"}, {"n2", "Site B"}});
  server.setCameras("n1", {{"c1", "Gate"}});
  server.setCameras("n2", {{"c2", "Door"}, {"c3", "Hall"}});
  const auto user = loginUser("ann", "u1");

  // No stamp is stored yet, so the result is Missing and everything is fetched: one node request
  // and one camera request for each of the two nodes.
  auto refresh = mc::refreshCatalogueCache(store, server, user, "v1");
  EXPECT_EQ(refresh.cached, mc::CachedCatalogue::Missing);
  EXPECT_TRUE(refresh.synchronised);
  EXPECT_TRUE(refresh.complete);
  EXPECT_EQ(server.nodeRequests, 1);
  EXPECT_EQ(server.cameraRequestTotal(), 2);
  std::string version;
  ASSERT_TRUE(store.GetUserNodeVersion("u1", version));
  EXPECT_EQ(version, "v1");

  // The same version: nothing is asked and the cache stays as it was.
  server.resetCounters();
  // The server's data changes, but with the same version string nothing is requested and both
  // cached nodes remain.
  server.setNodes("u1", {{"n1", "Renamed meanwhile"}});
  refresh = mc::refreshCatalogueCache(store, server, user, "v1");
  EXPECT_EQ(refresh.cached, mc::CachedCatalogue::Equal);
  EXPECT_FALSE(refresh.synchronised);
  EXPECT_EQ(server.nodeRequests, 0);
  EXPECT_EQ(server.cameraRequestTotal(), 0);
  EXPECT_EQ(nodeIds("u1"), (Ids{"n1", "n2"}));

  // A new version: the node list is asked; only the node whose camera stamp
  // changed has its cameras asked; the node gone from the list goes with its cameras.
  server.resetCounters();
  // n1's camera stamp moves from the default "c1" to "c2", and n2 leaves the list.
  server.setNodes("u1", {{"n1", "Site A", "c2"}});
  server.setCameras("n1", {{"c1", "Gate"}, {"c9", "New"}});
  refresh = mc::refreshCatalogueCache(store, server, user, "v2");
  EXPECT_EQ(refresh.cached, mc::CachedCatalogue::Different);
  EXPECT_TRUE(refresh.complete);
  EXPECT_EQ(server.nodeRequests, 1);
  EXPECT_EQ(server.cameraRequests["n1"], 1);
  EXPECT_EQ(server.cameraRequestTotal(), 1);
  EXPECT_EQ(nodeIds("u1"), (Ids{"n1"}));
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1", "c9"}));
  EXPECT_TRUE(cameraIds("n2").empty());
  ASSERT_TRUE(store.GetUserNodeVersion("u1", version));
  EXPECT_EQ(version, "v2");

  // A new version where no camera stamp changed: cameras are kept unasked.
  server.resetCounters();
  // The server now lists no cameras for n1, but n1's stamp is still "c2", so its list is never
  // asked for and the cached cameras survive.
  server.setCameras("n1", {});
  refresh = mc::refreshCatalogueCache(store, server, user, "v3");
  EXPECT_EQ(server.nodeRequests, 1);
  EXPECT_EQ(server.cameraRequestTotal(), 0);
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1", "c9"}));
}

TEST_F(CatalogueCacheTest, NodesAreRewrittenOnlyForNameOrCameraStamp) {
  server.setNodes("u1", {{"n1", "Site"}});
  server.setCameras("n1", {{"c1", "Gate"}});
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));

  struct Case {
    const char* what;
    ServerNode node;
    bool rewritten;
    bool camerasAsked;
  };
  // The cases run in order against the same stored row. The "name" case renames it to Site'2, and
  // the "camera stamp" case keeps that name and changes only the stamp, so each case differs from
  // the stored row in one respect only.
  const Case cases[] = {
      {"nothing", {"n1", "Site"}, false, false},
      {"type and count", {"n1", "Site", "c1", "40", "9"}, false, false},
      {"name", {"n1", "Site'2"}, true, false},
      {"camera stamp", {"n1", "Site'2", "c2"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forgetWrites();
    server.resetCounters();
    server.setNodes("u1", {c.node});
    ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
    EXPECT_EQ(writes("node", "update"), c.rewritten ? 1 : 0);
    EXPECT_EQ(writes("node", "insert"), 0);
    EXPECT_EQ(server.cameraRequestTotal(), c.camerasAsked ? 1 : 0);
    const auto stored = catalogue("u1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].node.nodeName, c.node.name);
    EXPECT_EQ(stored[0].node.CameraVersion, c.node.cameraVersion);
    // The type and count sent in the "type and count" case are not stored, because that case
    // causes no rewrite.
    EXPECT_EQ(stored[0].node.nodeType, 4);  // as first inserted
    EXPECT_EQ(stored[0].node.cameraCount, 2);
  }
}

TEST_F(CatalogueCacheTest, ListsWithoutRealIdsMakeNoPhantomRows) {
  struct Case {
    const char* what;
    const char* nodeIds;
    const char* names;
    Ids expected;
  };
  // Repeated node ids keep their first occurrence. Empty items inside the node list are skipped,
  // whereas an empty camera id ends the camera walk.
  const Case cases[] = {
      {"trailing separator", "n1;n2;", "A;B;", {"n1", "n2"}},
      {"repeated id", "n1;n2;n1", "A;B;A again", {"n1", "n2"}},
      {"empty item inside", "n1;;n2", "A;;B", {"n1", "n2"}},
      {"empty list", "", "", {}},
  };
  // Both nodes get empty, successful camera lists, so the sync succeeds whichever node each case
  // lists.
  server.setCameras("n1", {});
  server.setCameras("n2", {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NodeListTexts lists;
    lists.nodeIdList = c.nodeIds;
    lists.nodeNameList = c.names;
    server.nodeLists["u1"] = lists;
    ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
    EXPECT_EQ(nodeIds("u1"), c.expected);
    // count is used rather than operator[], so this check does not itself add an entry for the
    // empty id.
    EXPECT_EQ(server.cameraRequests.count(""), 0u);
  }
  // The duplicate c1 keeps its first occurrence, which is why the stored name is "A".
  server.setCameras("n1", {{"c1", "A"}, {"c2", "B"}, {"c1", "A again"}});
  ASSERT_TRUE(mc::syncCameras(store, server, "n1"));
  const auto rows = cameras("n1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].cameraName, "A");

  // A row stored twice (by an older writer) must not cost the camera itself.
  ASSERT_TRUE(raw.Execute("insert into CameraTable(cameraId,nodeId,cameraName) values('c1','n1','A')"));
  server.setCameras("n1", {{"c1", "A"}});
  ASSERT_TRUE(mc::syncCameras(store, server, "n1"));
  // A sync that lists c1 once leaves both stored copies in place.
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1", "c1"}));
}

TEST_F(CatalogueCacheTest, AFailedNodeListLeavesTheCacheAndIsAskedAgain) {
  server.setNodes("u1", {{"n1", "Site"}});
  server.setCameras("n1", {{"c1", "Gate"}});
  const auto user = loginUser("ann", "u1");
  // Stores the stamp v1 along with n1 and its cameras.
  ASSERT_TRUE(mc::refreshCatalogueCache(store, server, user, "v1").complete);

  server.setNodes("u1", {{"n2", "Other"}});
  server.setCameras("n2", {});
  server.failNodeList = true;
  // A refresh counts as synchronised once it has tried the server, but it is not complete when the
  // node list fails.
  const auto refresh = mc::refreshCatalogueCache(store, server, user, "v2");
  EXPECT_TRUE(refresh.synchronised);
  EXPECT_FALSE(refresh.complete);
  EXPECT_EQ(nodeIds("u1"), (Ids{"n1"}));
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1"}));
  // The stamp of what is really cached stays, so the next login asks again.
  std::string version;
  ASSERT_TRUE(store.GetUserNodeVersion("u1", version));
  EXPECT_EQ(version, "v1");

  server.failNodeList = false;
  server.resetCounters();
  // v2 still differs from the stored v1, so the node list is requested again. n1 drops out, and
  // its cameras go with it.
  EXPECT_TRUE(mc::refreshCatalogueCache(store, server, user, "v2").complete);
  EXPECT_EQ(server.nodeRequests, 1);
  EXPECT_EQ(nodeIds("u1"), (Ids{"n2"}));
  EXPECT_TRUE(cameraIds("n1").empty());

  // A first login whose node list fails stores no stamp at all.
  server.failNodeList = true;
  const auto other = loginUser("bob", "u2");
  EXPECT_FALSE(mc::refreshCatalogueCache(store, server, other, "v5").complete);
  // The lookup succeeds for a user with no stored stamp and yields empty text.
  ASSERT_TRUE(store.GetUserNodeVersion("u2", version));
  EXPECT_EQ(version, "");
}

TEST_F(CatalogueCacheTest, AFailedCameraListKeepsTheOldStampSoItIsAskedAgain) {
  server.setNodes("u1", {{"n1", "Site", "c1"}});
  server.setCameras("n1", {{"c1", "Gate"}});
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));

  // A changed node whose cameras cannot be had keeps its cameras and stamp.
  server.setNodes("u1", {{"n1", "Site renamed", "c2"}, {"n2", "New", "c5"}});
  server.setCameras("n1", {{"c1", "Gate"}, {"c2", "Door"}});
  server.setCameras("n2", {{"c7", "Hall"}});
  server.failingCameraLists = {"n1", "n2"};
  // Any failed camera list makes syncNodes return false. The node rows are still written: the
  // renamed n1 and the new n2.
  EXPECT_FALSE(mc::syncNodes(store, server, "u1"));
  auto stored = catalogue("u1");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].node.nodeName, "Site renamed");
  // The name is updated, but the old stamp stays, so the next sync still sees a change and asks
  // for n1's cameras again.
  EXPECT_EQ(stored[0].node.CameraVersion, "c1");
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1"}));
  EXPECT_EQ(stored[1].node.nodeId, "n2");
  // A new node whose cameras failed is stored with an empty stamp, which differs from any stamp
  // the server sends.
  EXPECT_EQ(stored[1].node.CameraVersion, "");
  EXPECT_TRUE(stored[1].cameras.empty());

  server.failingCameraLists.clear();
  server.resetCounters();
  // Each node is asked once, and only after success do the new stamps get stored.
  EXPECT_TRUE(mc::syncNodes(store, server, "u1"));
  EXPECT_EQ(server.cameraRequests["n1"], 1);
  EXPECT_EQ(server.cameraRequests["n2"], 1);
  stored = catalogue("u1");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].node.CameraVersion, "c2");
  EXPECT_EQ(stored[1].node.CameraVersion, "c5");
  EXPECT_EQ(cameraIds("n1"), (Ids{"c1", "c2"}));
  EXPECT_EQ(cameraIds("n2"), (Ids{"c7"}));
}

TEST_F(CatalogueCacheTest, NamesWithQuotesRoundTripAndCompareEqual) {
  // Quotes appear in ids, names and the port text, so every stored value and every comparison must
  // handle them.
  server.setNodes("u1", {{"n'1", "Bob's site"}});
  server.setCameras("n'1", {{"c'1", "O'Brien's gate", "127.0.0.1", "90'00"}});
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
  const auto stored = catalogue("u1");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].node.nodeId, "n'1");
  EXPECT_EQ(stored[0].node.nodeName, "Bob's site");
  ASSERT_EQ(stored[0].cameras.size(), 1u);
  EXPECT_EQ(stored[0].cameras[0].cameraId, "c'1");
  EXPECT_EQ(stored[0].cameras[0].cameraName, "O'Brien's gate");
  EXPECT_EQ(stored[0].cameras[0].transPort, "90'00");

  // Read back equal, so the same lists again write nothing.
  forgetWrites();
  // Latitude alone never causes a rewrite, so a pass with zero writes shows the quoted name,
  // address and port read back equal to what was sent.
  server.cameraLists["n'1"].cameraLatitudeList = "1";
  ASSERT_TRUE(mc::syncCameras(store, server, "n'1"));
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
  EXPECT_EQ(writes("node", "update") + writes("node", "insert"), 0);
  EXPECT_EQ(writes("camera", "update") + writes("camera", "insert"), 0);
}

// Node rows carry their userId, so each account's catalogue is separate even when two accounts
// share node n1.
TEST_F(CatalogueCacheTest, OneAccountDroppingASharedNodeLeavesTheOthersCache) {
  server.setNodes("ann", {{"n1", "Shared"}, {"n2", "Ann's"}});
  server.setNodes("bob", {{"n1", "Shared"}});
  server.setCameras("n1", {{"c1", "Gate"}});
  server.setCameras("n2", {{"c2", "Door"}});
  ASSERT_TRUE(mc::syncNodes(store, server, "ann"));
  ASSERT_TRUE(mc::syncNodes(store, server, "bob"));

  server.setNodes("ann", {{"n2", "Ann's"}});
  // When the first account drops n1, only that account's n1 row goes. The second account keeps n1
  // and its camera c1.
  ASSERT_TRUE(mc::syncNodes(store, server, "ann"));
  EXPECT_EQ(nodeIds("ann"), (Ids{"n2"}));
  const auto bobs = catalogue("bob");
  ASSERT_EQ(bobs.size(), 1u);
  EXPECT_EQ(bobs[0].node.nodeId, "n1");
  ASSERT_EQ(bobs[0].cameras.size(), 1u);
  EXPECT_EQ(bobs[0].cameras[0].cameraId, "c1");
}

TEST_F(CatalogueCacheTest, ACameraMovedToAnotherNodeKeepsItsNewRow) {
  server.setNodes("u1", {{"n1", "First"}, {"n2", "Second"}});
  server.setCameras("n1", {{"c1", "Gate"}, {"c2", "Door"}});
  server.setCameras("n2", {});
  // The second sync changes both stamps from the default "c1" to "c2", so both camera lists are
  // requested.
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));

  // n2 comes first in the list, so it takes c1 before n1 lets it go.
  server.setNodes("u1", {{"n2", "Second", "c2"}, {"n1", "First", "c2"}});
  server.setCameras("n2", {{"c1", "Gate"}});
  server.setCameras("n1", {{"c2", "Door"}});
  // Nodes are synced in list order: n2 takes c1 first, and n1's removal of unlisted cameras must
  // then leave n2's c1 alone.
  ASSERT_TRUE(mc::syncNodes(store, server, "u1"));
  EXPECT_EQ(cameraIds("n2"), (Ids{"c1"}));
  EXPECT_EQ(cameraIds("n1"), (Ids{"c2"}));
}

// The expected text is year, month and day as eight digits, a hyphen, then hours, minutes and
// seconds with colons, each zero-padded.
TEST(LoginTime, IsDateDigitsHyphenAndColonSeparatedTime) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* expected;
  };
  const Case cases[] = {
      {2014, 7, 5, 9, 3, 7, "20140705-09:03:07"},
      {1999, 12, 31, 23, 59, 59, "19991231-23:59:59"},
      {2024, 1, 1, 0, 0, 0, "20240101-00:00:00"},
  };
  for (const auto& c : cases) {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, hence the offsets.
    time.tm_year = c.year - 1900;
    time.tm_mon = c.month - 1;
    time.tm_mday = c.day;
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(mc::formatLoginTime(time), c.expected);
  }
}

TEST_F(CatalogueCacheTest, APasswordIsStoredOnlyWhenItIsToBeRemembered) {
  std::tm time{};
  time.tm_year = 114;
  time.tm_mon = 6;
  time.tm_mday = 5;
  time.tm_hour = 9;
  time.tm_min = 3;
  time.tm_sec = 7;
  struct Case {
    bool remember;
    bool autoLogin;
    const char* storedPassword;
  };
  // The last case repeats the first, so turning remembering off after a remembered save must clear
  // the stored password. Each save replaces the account's single row.
  const Case cases[] = {{false, false, ""}, {true, false, "s3cr'et"}, {true, true, "s3cr'et"}, {false, false, ""}};
  for (const auto& c : cases) {
    mc::LoginUser user = loginUser("ann", "u1");
    user.password = "s3cr'et";
    user.rememberPassword = c.remember;
    user.autoLogin = c.autoLogin;
    ASSERT_TRUE(mc::saveLoginUser(store, user, "v1", time));
    std::vector<UserRow> users;
    ASSERT_TRUE(store.LoadUsers(users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].userPwd, c.storedPassword);
    // The flags are stored as the integers 0 and 1.
    EXPECT_EQ(users[0].remember, c.remember ? 1 : 0);
    EXPECT_EQ(users[0].autoLogin, c.autoLogin ? 1 : 0);
    EXPECT_EQ(users[0].LoginTime, "20140705-09:03:07");
  }
}

TEST_F(CatalogueCacheTest, TwoLoginsKeepOneRowListedBeforeEarlierAccounts) {
  std::tm early{};
  early.tm_year = 120;
  early.tm_mday = 1;
  std::tm later = early;
  // later is one hour after early, and latest is one day after early.
  later.tm_hour = 1;
  std::tm latest = early;
  latest.tm_mday = 2;
  ASSERT_TRUE(mc::saveLoginUser(store, loginUser("ann", "u1"), "v1", early));
  ASSERT_TRUE(mc::saveLoginUser(store, loginUser("bob", "u2"), "v1", later));
  // Saving the first account again keeps one row for it and moves its latest login past the second
  // account's.
  ASSERT_TRUE(mc::saveLoginUser(store, loginUser("ann", "u1"), "v2", latest));

  std::vector<SavedAccount> accounts;
  // Accounts are listed with the most recent login first, so the first account, saved last, comes
  // before the second.
  ASSERT_TRUE(mc::loadSavedAccounts(store, accounts));
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].name, "ann");
  EXPECT_EQ(accounts[0].password, "pw'ann");
  EXPECT_TRUE(accounts[0].rememberPassword);
  EXPECT_FALSE(accounts[0].autoLogin);
  EXPECT_FALSE(accounts[0].deleted);
  EXPECT_EQ(accounts[1].name, "bob");
  std::string version;
  ASSERT_TRUE(store.GetUserNodeVersion("u1", version));
  EXPECT_EQ(version, "v2");

  // Turns on automatic login for an account that already exists. Reloading into the same vector
  // shows the new flag.
  ASSERT_TRUE(store.SetAutoLogin("u2", true));
  ASSERT_TRUE(mc::loadSavedAccounts(store, accounts));
  EXPECT_TRUE(accounts[1].autoLogin);
}

TEST_F(CatalogueCacheTest, ANameStoredUnderAnOlderAccountIdIsReplaced) {
  // The overload without a time argument is used. A later save of the same name under a new id
  // replaces the row, keeping one row with the new id, password and stamp.
  ASSERT_TRUE(mc::saveLoginUser(store, loginUser("ann", "old-id"), "v1"));
  mc::LoginUser again = loginUser("ann", "new-id");
  again.password = "new";
  ASSERT_TRUE(mc::saveLoginUser(store, again, "v2"));
  std::vector<UserRow> users;
  ASSERT_TRUE(store.LoadUsers(users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].userId, "new-id");
  EXPECT_EQ(users[0].userPwd, "new");
  EXPECT_EQ(users[0].nodeVersion, "v2");
}
