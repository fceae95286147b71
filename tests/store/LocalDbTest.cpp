/*
 * Tests CLocalDb, the client's cache of accounts, nodes and cameras, against real files in a
 * temporary folder. Results are checked through a second SqliteDb connection opened on the same
 * path. The fixture opens the store first, so the tables exist before that raw connection looks at
 * them. The builders user, node and camera fill every column with fixed values, so each test
 * changes only the fields it checks. The cases cover the schema text, the write-ahead log,
 * reopening, failure and recovery on open, file modes, ordering and updates, quoting, the
 * statement size limit, clearing passwords on open, lock waits and locale-independent reals.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/FileSystem.h"
#include "store/LocalDb.h"
#include "tests/support/TempFolder.h"

using mc::test::TempFolder;
using mc::test::writeFile;

namespace {

// The tables as the store must create them, word for word.
const char* const kUserTable =
    "CREATE TABLE [UserTable] ([colId] INTEGER PRIMARY KEY AUTOINCREMENT , [userName] NVARCHAR(64) UNIQUE "
    ",[userId] NVARCHAR(64),[userPwd] NVARCHAR(64),[nodeVersion] NVARCHAR(64),[remember] INTEGER,[autoLogin] "
    "INTEGER,[LoginTime] NVARCHAR(64))";
// sqlite_master keeps each CREATE statement exactly as it was issued, so any change in spacing or
// brackets, here or in the store, fails the schema test.
const char* const kNodeTable =
    "CREATE TABLE [NodeTable] ([colId] INTEGER PRIMARY KEY AUTOINCREMENT , [nodeName] NVARCHAR(64),[nodeId] "
    "NVARCHAR(64),[CameraVersion] NVARCHAR(64),[userId] NVARCHAR(64),[nodeType] INTEGER,[cameraCount] INTEGER)";
// Only longitude and latitude are double columns; ports, the index and the expiry time are all
// stored as text.
const char* const kCameraTable =
    "CREATE TABLE [CameraTable] ([colId] INTEGER PRIMARY KEY AUTOINCREMENT , [cameraName] NVARCHAR(64),[cameraId] "
    "NVARCHAR(64),[transIp] NVARCHAR(64),[transPort] NVARCHAR(64),[nodeId] NVARCHAR(64) ,[cameraLongitude] "
    "double, [cameraLatitude] double,[ExpiredTime] NVARCHAR(64),[SxtIndex] NVARCHAR(64),[RtmpPort] NVARCHAR(64))";

// The password is derived from the name, so user("ann", ...) stores "pw-ann". remember is 1 and
// autoLogin is 0, so a test that flips either one sees a change.
UserRow user(const std::string& name, const std::string& id, const std::string& time) {
  UserRow row;
  row.userName = name;
  row.userId = id;
  row.userPwd = "pw-" + name;
  row.nodeVersion = "v1";
  row.remember = 1;
  row.autoLogin = 0;
  row.LoginTime = time;
  return row;
}

// nodeType 4 and cameraCount 2 are fixed here so the update test can check that UpdateNode leaves
// them as they were.
NodeRow node(const std::string& userId, const std::string& id, const std::string& name) {
  NodeRow row;
  row.userId = userId;
  row.nodeId = id;
  row.nodeName = name;
  row.CameraVersion = "c1";
  row.nodeType = 4;
  row.cameraCount = 2;
  return row;
}

// SxtIndex "1" and RtmpPort "1935" are the values CameraUpdateKeepsIndexAndRtmpPort expects to
// survive an update that passes other values.
CameraRow camera(const std::string& nodeId, const std::string& id, const std::string& name) {
  CameraRow row;
  row.nodeId = nodeId;
  row.cameraId = id;
  row.cameraName = name;
  row.transIp = "127.0.0.1";
  row.transPort = "9000";
  row.cameraLongitude = 116.404;
  row.cameraLatitude = 39.915;
  row.ExpiredTime = "2030-01-01";
  row.SxtIndex = "1";
  row.RtmpPort = "1935";
  return row;
}

// A store on a fresh file, with a second raw connection for looking inside.
class LocalDbTest : public ::testing::Test {
 protected:
  // The store opens first and creates the file and its tables. A fatal failure here skips the test
  // body, so no test runs on a half-opened fixture.
  void SetUp() override {
    path = temp.file("paramInfo.db");
    ASSERT_TRUE(store.Open(path));
    ASSERT_TRUE(raw.Open(path.c_str()));
  }

  // Returns -1 when the statement yields no row, which cannot be confused with a real count of 0.
  int count(const std::string& statement) {
    SqliteQuery query = raw.Prepare(statement);
    return query.Step() ? query.Int(0) : -1;
  }

  // EXPECT rather than ASSERT, because a helper that returns a value cannot use a fatal assertion;
  // a failed load still hands back the list.
  std::vector<CameraRow> cameras(const std::string& nodeId) {
    std::vector<CameraRow> list;
    EXPECT_TRUE(store.LoadCameras(nodeId, list));
    return list;
  }

  std::vector<NodeRow> nodes(const std::string& userId) {
    std::vector<NodeRow> list;
    EXPECT_TRUE(store.LoadNodes(userId, list));
    return list;
  }

  // Members are destroyed in reverse order, so raw closes first, then store, and the temporary
  // folder goes last, after both connections have let go of the file.
  TempFolder temp;
  std::string path;
  CLocalDb store;
  SqliteDb raw;
};

}  // namespace

TEST_F(LocalDbTest, ANewFileGetsTheThreeTablesWordForWord) {
  struct Case {
    const char* table;
    const char* create;
  };
  // Each table name is paired with the exact CREATE text the store must have issued for it.
  const Case cases[] = {{"UserTable", kUserTable}, {"NodeTable", kNodeTable}, {"CameraTable", kCameraTable}};
  for (const auto& c : cases) {
    // Plain concatenation is enough here because the names are fixed literals from the cases
    // above.
    SqliteQuery query = raw.Prepare(std::string("select sql from sqlite_master where type='table' and name='") +
                                    c.table + "'");
    ASSERT_TRUE(query.Step()) << c.table;
    EXPECT_EQ(query.Text(0), c.create);
  }
}

TEST_F(LocalDbTest, CommitsGoToAWriteAheadLog) {
  // Without it every single-statement commit waits for the disk several times.
  SqliteQuery mode = raw.Prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  // The journal mode is recorded in the database file, so the raw connection sees the mode that
  // the store set.
  EXPECT_EQ(mode.Text(0), "wal");
}

TEST_F(LocalDbTest, OpeningAgainKeepsTablesAndRows) {
  ASSERT_TRUE(store.InsertUser(user("ann", "1", "20240101-10:00:00")));
  ASSERT_TRUE(store.InsertNode(node("1", "n1", "Site")));
  // Counted before the second open, so a reopen that added or recreated schema objects would
  // change the number.
  const int objects = count("select count(*) from sqlite_master");

  // A second store on the same path while the fixture's store is still open.
  CLocalDb second;
  ASSERT_TRUE(second.Open(path));
  EXPECT_EQ(count("select count(*) from sqlite_master"), objects);
  std::vector<UserRow> users;
  ASSERT_TRUE(second.LoadUsers(users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].userName, "ann");
  // The node is read through the fixture's first store, which still works after the second
  // connection has opened the file.
  EXPECT_EQ(nodes("1").size(), 1u);
}

TEST(LocalDbOpen, FailsWhenTheFileOrATableCannotBeHad) {
  TempFolder temp;
  {
    // A file that already names an index NodeTable: the table cannot be created.
    SqliteDb raw;
    // The raw connection lives only inside this block, so it is closed before any store touches
    // the file.
    ASSERT_TRUE(raw.Open(temp.file("clash.db").c_str()));
    ASSERT_TRUE(raw.Execute("create table other(a)"));
    // In sqlite, tables and indexes share one name space, so this index takes the name NodeTable.
    ASSERT_TRUE(raw.Execute("create index NodeTable on other(a)"));
  }
  struct Case {
    const char* what;
    std::string path;
  };
  // Each case is a path that cannot yield a usable store: empty, under a missing folder, a folder
  // itself, or a file whose schema blocks one of the tables.
  const Case cases[] = {
      {"empty path", ""},
      {"missing folder", temp.file("no/such/folder/paramInfo.db")},
      {"a folder", temp.path()},
      {"table name taken", temp.file("clash.db")},
  };
  for (const auto& c : cases) {
    CLocalDb store;
    EXPECT_FALSE(store.Open(c.path)) << c.what;
    // The list starts with one row, so the check below shows that a failed load empties its output
    // instead of leaving it as it was.
    std::vector<UserRow> users{UserRow{}};
    EXPECT_FALSE(store.LoadUsers(users)) << c.what;
    EXPECT_TRUE(users.empty()) << c.what;
  }
  // The first two tables were created before the clash stopped the rest.
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(temp.file("clash.db").c_str()));
  EXPECT_TRUE(raw.TableExists("UserTable"));
  // CameraTable is created after NodeTable, so its absence shows that table creation stops at the
  // first failure.
  EXPECT_FALSE(raw.TableExists("CameraTable"));
}

namespace {

// Keeps the permission bits, including setuid, setgid and sticky, and masks off the file type. It
// returns 0 when stat fails, which never equals 0600, so a missing file fails the mode checks.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A store file of several pages holding accounts, as a client leaves it.
std::string storeWithAccounts(const TempFolder& temp, const std::string& name) {
  // 200 users and 200 nodes make the file span several pages, so truncation and overwriting both
  // hit real data.
  const std::string path = temp.file(name);
  CLocalDb store;
  EXPECT_TRUE(store.Open(path));
  for (int i = 0; i < 200; ++i)
    EXPECT_TRUE(store.InsertUser(user("user" + std::to_string(i), std::to_string(i), "20240101-10:00:00")));
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(store.InsertNode(node("1", "n" + std::to_string(i), "Site")));
  // Closed before returning, so the caller can damage the file without an open connection in the
  // way.
  store.Close();
  return path;
}

}  // namespace

// The store is a cache: a damaged file must not stop the client at start.
TEST(LocalDbOpen, ADamagedFileIsMovedAsideAndANewOneMade) {
  TempFolder temp;
  struct Case {
    const char* what;
    void (*damage)(const std::string& path);
  };
  // Three kinds of damage: a file that is not a database at all, a file cut short, and a file with
  // pages overwritten.
  const Case cases[] = {
      {"not a database", [](const std::string& path) { writeFile(path, std::string(4096, 'x')); }},
      {"truncated", [](const std::string& path) {
         // Keeps half the file plus 100 bytes; a 40960-byte file, for example, becomes 20580
         // bytes.
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2 + 100);
       }},
      {"garbled pages", [](const std::string& path) {
         // "r+b" opens for update without truncating, so only the overwritten range changes.
         std::FILE* file = std::fopen(path.c_str(), "r+b");
         ASSERT_NE(file, nullptr);
         // Page 2 on: the tables' first pages.
         std::fseek(file, 4096, SEEK_SET);
         // Two 4096-byte pages filled with one repeated byte.
         const std::string noise(8192, '\x5a');
         std::fwrite(noise.data(), 1, noise.size(), file);
         std::fclose(file);
       }},
  };
  for (const Case& c : cases) {
    const std::string path = storeWithAccounts(temp, std::string("paramInfo-") + c.what + ".db");
    // Removing any leftover log and shared-memory files leaves the damaged main file as the only
    // source, so no pages can be recovered from the log.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    c.damage(path);
    // Read before Open, so the bytes can be compared with the copy moved aside.
    const std::string damagedBytes = mc::test::readFile(path);

    CLocalDb store;
    ASSERT_TRUE(store.Open(path)) << c.what;
    // Seeded with one row to show that LoadUsers replaces the list, so an empty result means the
    // new file really has no accounts.
    std::vector<UserRow> users{UserRow{}};
    EXPECT_TRUE(store.LoadUsers(users)) << c.what;
    EXPECT_TRUE(users.empty()) << c.what << ": the accounts went with the damaged file";
    // A successful insert shows the replacement file has working tables, not just a file that
    // opens.
    EXPECT_TRUE(store.InsertUser(user("ann", "1", "20240101-10:00:00"))) << c.what;
    // The damaged file must be found at the original path plus kDamagedSuffix, byte for byte
    // unchanged.
    EXPECT_EQ(mc::test::readFile(path + kDamagedSuffix), damagedBytes) << c.what << ": kept aside as it was";
    // The fresh file gets the owner-only mode, just as a first-time file does.
    EXPECT_EQ(modeOf(path), 0600u) << c.what;
  }
}

// Remembered passwords are in the file: no other local user may read it.
TEST(LocalDbOpen, TheFileAndItsJournalAreTheOwnersOnly) {
  TempFolder temp;
  const std::string fresh = temp.file("fresh.db");
  CLocalDb store;
  ASSERT_TRUE(store.Open(fresh));
  ASSERT_TRUE(store.InsertUser(user("ann", "1", "20240101-10:00:00")));
  EXPECT_EQ(modeOf(fresh), 0600u);
  // In WAL mode a write creates the -wal file next to the database, so it must exist before its
  // mode can be checked.
  ASSERT_TRUE(mc::pathExists(fresh + "-wal"));
  EXPECT_EQ(modeOf(fresh + "-wal"), 0600u);
  store.Close();

  // A file an older version left readable by everyone is narrowed.
  const std::string old = storeWithAccounts(temp, "old.db");
  // Widens the file to 0644, the mode an older build could have left.
  ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
  CLocalDb again;
  // Open must narrow the mode back to 0600 without recreating the file; the 200 accounts left
  // afterward show the rows were kept.
  ASSERT_TRUE(again.Open(old));
  EXPECT_EQ(modeOf(old), 0600u);
  std::vector<UserRow> users;
  ASSERT_TRUE(again.LoadUsers(users));
  EXPECT_EQ(users.size(), 200u) << "its rows stay";
}

// Users load in descending order of LoginTime. The "YYYYMMDD-hh:mm:ss" text sorts by time, so
// after the update "old" (20150101) comes first and "new" comes before "mid" by one second.
TEST_F(LocalDbTest, UsersListMostRecentFirstAndUpdateByUserId) {
  ASSERT_TRUE(store.InsertUser(user("old", "1", "20131231-23:59:59")));
  ASSERT_TRUE(store.InsertUser(user("new", "2", "20140705-09:03:07")));
  ASSERT_TRUE(store.InsertUser(user("mid", "3", "20140705-09:03:06")));

  UserRow again = user("old", "1", "20150101-00:00:00");
  again.userPwd = "changed";
  again.nodeVersion = "v9";
  again.remember = 0;
  again.autoLogin = 1;
  // UpdateUser finds the row by userId "1" and rewrites password, version, flags and time; the
  // userName passed in is the same one.
  ASSERT_TRUE(store.UpdateUser(again));

  std::vector<UserRow> users;
  ASSERT_TRUE(store.LoadUsers(users));
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].userName, "old");
  EXPECT_EQ(users[1].userName, "new");
  EXPECT_EQ(users[2].userName, "mid");
  EXPECT_EQ(users[0].userId, "1");
  EXPECT_EQ(users[0].userPwd, "changed");
  EXPECT_EQ(users[0].nodeVersion, "v9");
  EXPECT_EQ(users[0].remember, 0);
  EXPECT_EQ(users[0].autoLogin, 1);
  EXPECT_EQ(users[0].LoginTime, "20150101-00:00:00");
  // colId comes from AUTOINCREMENT and is loaded back, so it is positive for any stored row.
  EXPECT_GT(users[0].colId, 0);

  std::string version;
  EXPECT_TRUE(store.GetUserNodeVersion("1", version));
  EXPECT_EQ(version, "v9");
  // Preset so the failed lookup below can show that it leaves the output untouched.
  version = "untouched";
  EXPECT_FALSE(store.GetUserNodeVersion("404", version));
  EXPECT_EQ(version, "untouched");
}

TEST_F(LocalDbTest, AccountOperationsChangeOnlyTheirRow) {
  ASSERT_TRUE(store.InsertUser(user("ann", "1", "20240101-10:00:00")));
  ASSERT_TRUE(store.InsertUser(user("bob", "2", "20240101-11:00:00")));
  // The name is unique: the same name under another id is refused.
  EXPECT_FALSE(store.InsertUser(user("ann", "7", "20240102-10:00:00")));

  ASSERT_TRUE(store.SetAutoLogin("2", true));
  std::vector<UserRow> users;
  ASSERT_TRUE(store.LoadUsers(users));
  ASSERT_EQ(users.size(), 2u);
  // bob comes first because his LoginTime, 11:00, is later than ann's.
  EXPECT_EQ(users[0].autoLogin, 1);  // bob
  EXPECT_EQ(users[1].autoLogin, 0);
  // Turning the flag off again lets the last check show that deleting ann left bob's row as it
  // was.
  ASSERT_TRUE(store.SetAutoLogin("2", false));

  ASSERT_TRUE(store.DeleteUser("ann"));
  ASSERT_TRUE(store.LoadUsers(users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].userName, "bob");
  EXPECT_EQ(users[0].autoLogin, 0);
}

TEST_F(LocalDbTest, NodeUpdateRewritesOnlyNameAndCameraVersion) {
  ASSERT_TRUE(store.InsertNode(node("1", "n1", "Site")));
  ASSERT_TRUE(store.InsertNode(node("1", "n2", "Other")));
  ASSERT_TRUE(store.InsertNode(node("2", "n3", "Not mine")));

  NodeRow changed = node("1", "n1", "Renamed");
  changed.CameraVersion = "c2";
  changed.nodeType = 9;
  changed.cameraCount = 30;
  // nodeType and cameraCount differ from the stored 4 and 2, so seeing the old values afterward
  // proves UpdateNode writes only the name and CameraVersion.
  ASSERT_TRUE(store.UpdateNode(changed));

  const auto list = nodes("1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].nodeId, "n1");
  EXPECT_EQ(list[0].nodeName, "Renamed");
  EXPECT_EQ(list[0].CameraVersion, "c2");
  EXPECT_EQ(list[0].userId, "1");
  EXPECT_EQ(list[0].nodeType, 4);
  EXPECT_EQ(list[0].cameraCount, 2);
  EXPECT_EQ(list[1].nodeName, "Other");
  // Nodes are listed per userId, so user "2" sees only its own node, and an unknown user gets an
  // empty list that still counts as a successful load.
  EXPECT_EQ(nodes("2").size(), 1u);
  EXPECT_TRUE(nodes("nobody").empty());
}

TEST_F(LocalDbTest, CameraUpdateKeepsIndexAndRtmpPort) {
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c1", "Gate")));
  CameraRow changed = camera("n1", "c1", "Gate 2");
  changed.transIp = "127.0.0.2";
  changed.transPort = "9001";
  changed.cameraLongitude = 1.5;
  changed.cameraLatitude = -2.25;
  changed.ExpiredTime = "2031-01-01";
  changed.SxtIndex = "5";
  changed.RtmpPort = "2000";
  // SxtIndex 5 and RtmpPort 2000 are passed in, but the checks below expect the stored 1 and 1935.
  ASSERT_TRUE(store.UpdateCamera(changed));

  const auto list = cameras("n1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].cameraName, "Gate 2");
  EXPECT_EQ(list[0].cameraId, "c1");
  EXPECT_EQ(list[0].transIp, "127.0.0.2");
  EXPECT_EQ(list[0].transPort, "9001");
  EXPECT_EQ(list[0].nodeId, "n1");
  EXPECT_DOUBLE_EQ(list[0].cameraLongitude, 1.5);
  EXPECT_DOUBLE_EQ(list[0].cameraLatitude, -2.25);
  EXPECT_EQ(list[0].ExpiredTime, "2031-01-01");
  EXPECT_EQ(list[0].SxtIndex, "1");
  EXPECT_EQ(list[0].RtmpPort, "1935");
}

// Positions are stored as %f prints them, with six decimals: 116.40412345 becomes 116.404123,
// while -39.9 is stored as -39.900000 and reads back as -39.9.
TEST_F(LocalDbTest, PositionsAreStoredWithSixDecimals) {
  CameraRow row = camera("n1", "c1", "Gate");
  row.cameraLongitude = 116.40412345;
  row.cameraLatitude = -39.9;
  ASSERT_TRUE(store.InsertCamera(row));
  const auto list = cameras("n1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_DOUBLE_EQ(list[0].cameraLongitude, 116.404123);
  EXPECT_DOUBLE_EQ(list[0].cameraLatitude, -39.9);
}

TEST_F(LocalDbTest, DeletingACameraLeavesOtherNodesAlone) {
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c1", "Gate")));
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c2", "Yard")));
  // The same camera, moved to another node.
  ASSERT_TRUE(store.InsertCamera(camera("n2", "c1", "Gate")));
  // The delete matches both nodeId and cameraId, so c1 under n2 survives.
  ASSERT_TRUE(store.DeleteCamera(camera("n1", "c1", "Gate")));
  const auto first = cameras("n1");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].cameraId, "c2");
  EXPECT_EQ(cameras("n2").size(), 1u);
}

TEST_F(LocalDbTest, DeletingANodeRemovesItsCameras) {
  ASSERT_TRUE(store.InsertNode(node("1", "n1", "Site")));
  ASSERT_TRUE(store.InsertNode(node("1", "n2", "Other")));
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c1", "Gate")));
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c2", "Yard")));
  ASSERT_TRUE(store.InsertCamera(camera("n2", "c3", "Door")));

  // DeleteNode removes the node row and every camera whose nodeId is n1; n2's camera stays.
  ASSERT_TRUE(store.DeleteNode(node("1", "n1", "Site")));
  const auto left = nodes("1");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].nodeId, "n2");
  EXPECT_TRUE(cameras("n1").empty());
  EXPECT_EQ(cameras("n2").size(), 1u);
}

TEST_F(LocalDbTest, ANodeThatCannotBeDeletedKeepsItsCameras) {
  ASSERT_TRUE(store.InsertNode(node("1", "n1", "Site")));
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c1", "Gate")));
  // The trigger aborts any delete on NodeTable, so the node delete fails.
  ASSERT_TRUE(raw.Execute("create trigger keep before delete on NodeTable begin select raise(abort, 'kept'); end"));

  // The cameras survive as well, so their removal happens only when the node's own delete
  // succeeds.
  EXPECT_FALSE(store.DeleteNode(node("1", "n1", "Site")));
  EXPECT_EQ(nodes("1").size(), 1u);
  EXPECT_EQ(cameras("n1").size(), 1u);
}

// A node row is keyed by both userId and nodeId, but cameras carry only nodeId, so they stay while
// any account still lists the node.
TEST_F(LocalDbTest, ANodeSharedByTwoAccountsKeepsItsCamerasUntilBothDropIt) {
  ASSERT_TRUE(store.InsertNode(node("ann", "n1", "Shared")));
  ASSERT_TRUE(store.InsertNode(node("bob", "n1", "Shared")));
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c1", "Gate")));

  ASSERT_TRUE(store.DeleteNode(node("ann", "n1", "Shared")));
  EXPECT_TRUE(nodes("ann").empty());
  EXPECT_EQ(nodes("bob").size(), 1u);
  EXPECT_EQ(cameras("n1").size(), 1u);

  ASSERT_TRUE(store.DeleteNode(node("bob", "n1", "Shared")));
  EXPECT_TRUE(nodes("bob").empty());
  EXPECT_TRUE(cameras("n1").empty());
}

TEST_F(LocalDbTest, QuotesInEveryTextRoundTripAndChangeNothingElse) {
  // Quotes alone and doubled, SQL-like injections and non-ASCII text, each of which must be stored
  // as plain data.
  const std::string texts[] = {"O'Brien", "'", "''", "it's a 'test'", "x'); drop table NodeTable; --",
                               "a' or '1'='1", "门口'摄像机"};
  int index = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The index makes every id unique; the first one is "O'Brien0", which the deletions at the end
    // use.
    const std::string id = text + std::to_string(index++);
    UserRow account = user(text, id, "20240101-10:00:00");
    account.userPwd = text;
    account.nodeVersion = text;
    ASSERT_TRUE(store.InsertUser(account));
    std::string version;
    ASSERT_TRUE(store.GetUserNodeVersion(id, version));
    EXPECT_EQ(version, text);
    ASSERT_TRUE(store.UpdateUser(account));
    ASSERT_TRUE(store.SetAutoLogin(id, true));

    NodeRow site = node(id, id, text);
    site.CameraVersion = text;
    ASSERT_TRUE(store.InsertNode(site));
    ASSERT_TRUE(store.UpdateNode(site));
    const auto siteRows = nodes(id);
    ASSERT_EQ(siteRows.size(), 1u);
    EXPECT_EQ(siteRows[0].nodeName, text);
    EXPECT_EQ(siteRows[0].nodeId, id);
    EXPECT_EQ(siteRows[0].CameraVersion, text);

    CameraRow cam = camera(id, id, text);
    // The chained assignment sets all five text fields to the same text.
    cam.transIp = cam.transPort = cam.ExpiredTime = cam.SxtIndex = cam.RtmpPort = text;
    ASSERT_TRUE(store.InsertCamera(cam));
    ASSERT_TRUE(store.UpdateCamera(cam));
    const auto camRows = cameras(id);
    ASSERT_EQ(camRows.size(), 1u);
    for (const auto* field : {&camRows[0].cameraName, &camRows[0].cameraId, &camRows[0].transIp,
                              &camRows[0].transPort, &camRows[0].nodeId, &camRows[0].ExpiredTime,
                              &camRows[0].SxtIndex, &camRows[0].RtmpPort}) {
      // cameraId and nodeId were given id; every other text field was given text.
      EXPECT_EQ(*field, field == &camRows[0].cameraId || field == &camRows[0].nodeId ? id : text);
    }
  }
  std::vector<UserRow> users;
  ASSERT_TRUE(store.LoadUsers(users));
  ASSERT_EQ(users.size(), std::size(texts));
  for (const auto& row : users) {
    // userPwd was set to the same text as userName, so they must match in every row.
    EXPECT_EQ(row.userPwd, row.userName);
    EXPECT_EQ(row.autoLogin, 1);
  }
  // One node and one camera per text, so a text that ran as SQL and dropped or added rows would
  // change these counts.
  EXPECT_EQ(count("select count(*) from NodeTable"), static_cast<int>(std::size(texts)));
  EXPECT_EQ(count("select count(*) from CameraTable"), static_cast<int>(std::size(texts)));

  // Deletions by a quoted key remove exactly their row.
  ASSERT_TRUE(store.DeleteUser("O'Brien"));
  // The node with user and id "O'Brien0" also takes its camera, whose nodeId is the same id.
  ASSERT_TRUE(store.DeleteNode(node("O'Brien0", "O'Brien0", "")));
  EXPECT_EQ(count("select count(*) from UserTable"), static_cast<int>(std::size(texts)) - 1);
  EXPECT_EQ(count("select count(*) from NodeTable"), static_cast<int>(std::size(texts)) - 1);
  EXPECT_EQ(count("select count(*) from CameraTable"), static_cast<int>(std::size(texts)) - 1);
}

TEST_F(LocalDbTest, AStatementOver512BytesFailsWithoutTouchingTheStore) {
  // "delete from UserTable where userName = ''" is 41 bytes: a name of 470
  // bytes fills the 511 bytes that fit beside the terminator.
  const std::string fits(470, 'a');
  // 41 + 471 = 512 bytes, one more than fits.
  const std::string tooLong(471, 'b');
  const std::string quotedTooLong(469, 'c');  // plus one quote, doubled: 471

  // The raw connection has no length limit, so these rows can be put in place for the store to try
  // to delete.
  ASSERT_TRUE(raw.Execute("insert into UserTable(userName,userId) values('" + fits + "','1')"));
  ASSERT_TRUE(raw.Execute("insert into UserTable(userName,userId) values('" + tooLong + "','2')"));
  ASSERT_TRUE(raw.Execute("insert into UserTable(userName,userId) values('" + quotedTooLong + "''','3')"));

  // Both statements are one byte too long, so they are refused and all three rows remain.
  EXPECT_FALSE(store.DeleteUser(tooLong));
  EXPECT_FALSE(store.DeleteUser(quotedTooLong + "'"));
  EXPECT_EQ(count("select count(*) from UserTable"), 3);
  EXPECT_TRUE(store.DeleteUser(fits));
  EXPECT_EQ(count("select count(*) from UserTable"), 2);

  // Inserts and updates are refused whole.
  EXPECT_FALSE(store.InsertNode(node("1", "n1", std::string(600, 'n'))));
  EXPECT_FALSE(store.InsertCamera(camera("n1", "c1", std::string(600, 'n'))));
  ASSERT_TRUE(store.InsertCamera(camera("n1", "c1", "Gate")));
  // The refused update leaves the stored name "Gate" unchanged.
  EXPECT_FALSE(store.UpdateCamera(camera("n1", "c1", std::string(600, 'n'))));
  EXPECT_EQ(count("select count(*) from NodeTable"), 0);
  const auto list = cameras("n1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].cameraName, "Gate");

  // The camera statement alone would fit, the node's does not: neither runs.
  const std::string longId(460, 'i');
  // The 460-byte id appears in both the node delete and the camera delete; the node statement also
  // names userId, which makes it the longer of the two.
  ASSERT_TRUE(raw.Execute("insert into NodeTable(nodeId,userId) values('" + longId + "','1')"));
  ASSERT_TRUE(raw.Execute("insert into CameraTable(cameraId,nodeId) values('c9','" + longId + "')"));
  // The delete is refused before either statement runs, so both rows stay.
  EXPECT_FALSE(store.DeleteNode(node("1", longId, "")));
  EXPECT_EQ(count("select count(*) from NodeTable"), 1);
  // Two cameras: "Gate" under n1 from above and c9 under the long id.
  EXPECT_EQ(count("select count(*) from CameraTable"), 2);
}

// On open, the store empties userPwd for rows whose remember is 0 or null, and keeps it where
// remember is 1.
TEST_F(LocalDbTest, PasswordsOfAccountsNotRememberedAreEmptiedOnOpen) {
  // As an older build left them: the typed password stored in every case.
  ASSERT_TRUE(raw.Execute("insert into UserTable(userName,userId,userPwd,remember) values('ann','1','secret',0)"));
  ASSERT_TRUE(raw.Execute("insert into UserTable(userName,userId,userPwd,remember) values('bob','2','kept',1)"));
  ASSERT_TRUE(raw.Execute("insert into UserTable(userName,userId,userPwd) values('cid','3','orphan')"));
  // The clearing is done by Open, so a second store on the same path is what triggers it.
  CLocalDb reopened;
  ASSERT_TRUE(reopened.Open(path));
  SqliteQuery query = raw.Prepare("select userName, userPwd from UserTable order by userName");
  const char* expected[][2] = {{"ann", ""}, {"bob", "kept"}, {"cid", ""}};
  for (const auto& row : expected) {
    ASSERT_TRUE(query.Step());
    EXPECT_EQ(query.Text(0), row[0]);
    EXPECT_EQ(query.Text(1), row[1]);
  }
}

TEST_F(LocalDbTest, OperationsOnAClosedStoreFail) {
  store.Close();
  // The list starts with one row to show that the failed load still empties it.
  std::vector<NodeRow> list{NodeRow{}};
  std::string version;
  EXPECT_FALSE(store.LoadNodes("1", list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(store.GetUserNodeVersion("1", version));
  EXPECT_FALSE(store.InsertUser(user("ann", "1", "")));
  EXPECT_FALSE(store.InsertCamera(camera("n1", "c1", "Gate")));
  EXPECT_FALSE(store.DeleteNode(node("1", "n1", "")));
}

TEST_F(LocalDbTest, AWriteWaitsForAnotherConnectionsLock) {
  // Another client holds the file's write lock for a moment.
  ASSERT_TRUE(raw.Execute("begin immediate"));
  // The insert runs on its own thread, so this thread can release the lock while the insert waits
  // for it.
  auto insert = std::async(std::launch::async, [this] { return store.InsertUser(user("ann", "1", "")); });
  // The insert succeeds only if the store waits for the lock longer than it is held here, about
  // 200 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(raw.Execute("commit"));
  // get blocks until the insert thread finishes and returns its result.
  EXPECT_TRUE(insert.get());
  EXPECT_EQ(count("select count(*) from UserTable"), 1);
}

// Reals must be written with a decimal point even when the process runs in a
// locale whose decimal separator is a comma (Qt sets the user's locale).
TEST_F(LocalDbTest, RealsAreWrittenTheSameInACommaLocale) {
  TempFolder locales;
  // Compiles a de_DE locale into the temporary folder; if localedef is missing or fails, the test
  // is skipped.
  const std::string command = "localedef -i de_DE -f UTF-8 " + locales.file("de_DE.UTF-8") + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef with de_DE unavailable";
  ::setenv("LOCPATH", locales.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char probe[32];
  // Confirms the comma decimal separator is really in force before the store writes any reals.
  std::snprintf(probe, sizeof probe, "%f", 1.5);
  EXPECT_STREQ(probe, "1,500000");  // the locale is really in force

  CameraRow row = camera("n1", "c1", "Gate");
  row.cameraLongitude = 116.5;
  row.cameraLatitude = 39.25;
  // The results are kept and the locale is restored before any fatal assertion, so a failure
  // cannot leave later tests running in the comma locale.
  const bool inserted = store.InsertCamera(row);
  row.cameraLongitude = 117.75;
  const bool updated = store.UpdateCamera(row);
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");

  ASSERT_TRUE(inserted);
  ASSERT_TRUE(updated);
  const auto list = cameras("n1");
  ASSERT_EQ(list.size(), 1u);
  // The update wrote 117.75, and the latitude kept its inserted value of 39.25.
  EXPECT_DOUBLE_EQ(list[0].cameraLongitude, 117.75);
  EXPECT_DOUBLE_EQ(list[0].cameraLatitude, 39.25);
}
