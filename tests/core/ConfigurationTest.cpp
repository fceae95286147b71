/*
 * Tests AppContext::readConfiguration with Config.ini and LockSetConfig.ini written into a
 * temporary folder. It checks how server addresses pair with ports, how default folders are
 * applied and written back when the [Client] section is missing, that deep configured folders get
 * created, and that missing or malformed files fail. AppContext is a single shared instance, so
 * the fixture clears its ini and server state before each load. It also checks that
 * resolveApplicationFolder creates the application folder with owner-only permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/FileSystem.h"
#include "core/AppContext.h"
#include "core/AppFolder.h"
#include "tests/support/TempFolder.h"

using mc::test::readFile;
using mc::test::TempFolder;
using mc::test::writeFile;

namespace {

class Configuration : public ::testing::Test {
 protected:
  // The singleton keeps its state across tests, so values from an earlier test would otherwise
  // leak into this one.
  void SetUp() override {
    AppContext& context = AppContext::instance();
    context.configIni.clear();
    context.lockSetIni.clear();
    context.servers.clear();
  }
  // Writes both files into the temporary folder and returns what readConfiguration reports for
  // that folder.
  bool load(const std::string& config, const std::string& lockSet) {
    writeFile(temp.file("Config.ini"), config);
    writeFile(temp.file("LockSetConfig.ini"), lockSet);
    return AppContext::instance().readConfiguration(temp.path());
  }
  TempFolder temp;
};

}  // namespace

TEST_F(Configuration, PairsAddressesAndPortsByPosition) {
  struct Case {
    const char* ip;
    const char* port;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // IP and PORT are split at ';' and paired by position. Two addresses with two ports give two
  // servers. Two addresses with one port give none. A trailing ';' leaves an empty part, so one
  // address with one port gives one pair.
  const Case cases[] = {
      {"10.0.0.1;10.0.0.2", "7000;7001", {{"10.0.0.1", "7000"}, {"10.0.0.2", "7001"}}},
      {"10.0.0.1;10.0.0.2", "7000", {}},
      {"10.0.0.1;", "7000", {{"10.0.0.1", "7000"}}},
  };
  for (const auto& c : cases) {
    // SetUp is called again so that the servers of the previous case are cleared before the next
    // load.
    SetUp();
    ASSERT_TRUE(load(std::string("[Server]\nIP=") + c.ip + "\nPORT=" + c.port +
                         "\n[RtspServer]\nIP=rtsp.host\nPORT=554\n",
                     "[Client]\nVersion=1.0.0\n"));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& server : AppContext::instance().servers) got.emplace_back(server.ip, server.port);
    EXPECT_EQ(got, c.expected) << c.ip << " / " << c.port;
  }
  // All cases share the same [RtspServer] section, so the values from the last load are the ones
  // expected.
  EXPECT_EQ(AppContext::instance().rtspServerIp, "rtsp.host");
  EXPECT_EQ(AppContext::instance().rtspServerPort, "554");
}

TEST_F(Configuration, WithoutClientSectionAppliesAndWritesBackTheFolderDefaults) {
  ASSERT_TRUE(load("[Server]\nIP=127.0.0.1\nPORT=9000\n", "[Other]\nx=1\n"));
  AppContext& context = AppContext::instance();
  EXPECT_EQ(context.capturePath, temp.path() + "/Capture");
  EXPECT_EQ(context.savePath, temp.path() + "/Save");
  EXPECT_EQ(context.alarmPath, temp.path() + "/Alarm");
  EXPECT_EQ(context.qrCodePath, temp.path() + "/ErWeiMa");
  EXPECT_EQ(context.clientVersion, "");
  EXPECT_EQ(context.ignoreVersion, "");
  for (const char* folder : {"Capture", "Save", "Alarm", "ErWeiMa"})
    EXPECT_TRUE(mc::pathExists(temp.file(folder))) << folder;
  const std::string p = temp.path();
  // The write-back lists the four folder keys in name order under [Client] and keeps [Other]. No
  // Version key is written.
  EXPECT_EQ(readFile(temp.file("LockSetConfig.ini")),
            "[Client]\nAlarmPath=" + p + "/Alarm\nErWeiMaFile=" + p + "/ErWeiMa\nPath=" + p +
                "/Capture\nSavePath=" + p + "/Save\n[Other]\nx=1\n");
}

TEST_F(Configuration, ConfiguredFoldersAreCreatedLevelByLevel) {
  const std::string deep = temp.path() + "/media/cam/shots";
  // None of the three levels below the temporary folder exist before the load.
  ASSERT_TRUE(load("[Server]\nIP=a\nPORT=1\n", "[Client]\nPath=" + deep + "\nVersion=2.0.0\n"));
  EXPECT_EQ(AppContext::instance().capturePath, deep);
  EXPECT_EQ(AppContext::instance().clientVersion, "2.0.0");
  EXPECT_TRUE(mc::pathExists(deep));
}

TEST_F(Configuration, FailsOnAMissingOrMalformedFile) {
  writeFile(temp.file("Config.ini"), "[Server]\nIP=a\nPORT=1\n");
  // Config.ini alone is not enough: without LockSetConfig.ini the read fails.
  EXPECT_FALSE(AppContext::instance().readConfiguration(temp.path())) << "no LockSetConfig.ini";
  EXPECT_FALSE(load("[Server]\nIP=a\nIP=b\n", "[Client]\n")) << "duplicate key in Config.ini";
  EXPECT_FALSE(load("[Server]\nIP=a\n", "[Client\n")) << "malformed LockSetConfig.ini";
}

namespace {

// Sets an environment variable (or removes it, for a null value) while it
// lives; the old value comes back afterwards.
class EnvironmentValue {
 public:
  // The old value is saved before the change so the destructor can restore it. Only the name
  // pointer is stored, so the string it points to must outlive the object.
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvironmentValue() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

unsigned modeOf(const std::string& path) {
  struct stat info {};
  // Returns the permission and special bits. It returns 0 when stat fails, which matches none of
  // the modes tested.
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

}  // namespace

// The application folder holds remembered passwords: a folder the program
// makes is its owner's only, and its own folder under the user's
// configuration is narrowed when an older version left it open.
TEST(ApplicationFolder, IsTheOwnersOnly) {
  // A Config.ini beside the executable would pick a different folder, so the test requires that it
  // is absent.
  ASSERT_FALSE(mc::pathExists(executableFolder() + "/Config.ini")) << "a portable install decides otherwise";
  TempFolder temp;
  {
    EnvironmentValue home("MONITOR_CLIENT_HOME", nullptr);
    EnvironmentValue config("XDG_CONFIG_HOME", temp.path().c_str());
    // With MONITOR_CLIENT_HOME unset, the folder is monitor-client under XDG_CONFIG_HOME, created
    // with mode 0700.
    EXPECT_EQ(resolveApplicationFolder(), temp.file("monitor-client"));
    EXPECT_EQ(modeOf(temp.file("monitor-client")), 0700u);
    // After widening the folder to 0755, resolving again must narrow it back to 0700.
    ASSERT_EQ(::chmod(temp.file("monitor-client").c_str(), 0755), 0);
    EXPECT_EQ(resolveApplicationFolder(), temp.file("monitor-client"));
    EXPECT_EQ(modeOf(temp.file("monitor-client")), 0700u);
  }
  {
    // A named folder that does not exist is created, together with its parent "made", and gets
    // mode 0700.
    EnvironmentValue home("MONITOR_CLIENT_HOME", temp.file("made/here").c_str());
    EXPECT_EQ(resolveApplicationFolder(), temp.file("made/here"));
    EXPECT_EQ(modeOf(temp.file("made/here")), 0700u);
  }
  {
    // A folder the caller names and that exists is the caller's.
    ASSERT_TRUE(mc::createFolderTree(temp.file("shared")));
    ASSERT_EQ(::chmod(temp.file("shared").c_str(), 0755), 0);
    EnvironmentValue home("MONITOR_CLIENT_HOME", temp.file("shared").c_str());
    EXPECT_EQ(resolveApplicationFolder(), temp.file("shared"));
    // A named folder that already exists keeps its 0755 mode.
    EXPECT_EQ(modeOf(temp.file("shared")), 0755u);
  }
}
