// The XDG autostart entry: its state as a desktop session reads it (the
// user's entry before the system's, Hidden=true), turning it on and off, the
// entry a desktop session accepts and launches, and writes that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/FileSystem.h"
#include "core/Autostart.h"
#include "tests/support/TempFolder.h"

using mc::test::readFile;
using mc::test::TempFolder;
using mc::test::writeFile;

namespace {

// The four entry contents the tests mix. In the last one Hidden=true sits in an action group, so
// it does not belong to [Desktop Entry] and must not hide the entry.
const char* const kShown = "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/true\n";
const char* const kHidden = "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/true\nHidden=true\n";
const char* const kHiddenFalse = "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/true\nHidden=false\n";
const char* const kHiddenInOtherGroup =
    "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/true\n[Desktop Action x]\nHidden=true\n";

// SetUp only points the user folder and the two system folders into the temporary folder. Nothing
// exists there until a test writes it.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.user = temp.file("home/autostart");
    folders.system = {temp.file("etc1/autostart"), temp.file("etc2/autostart")};
  }
  // Every folder uses the same file name, so a user entry and the system entries shadow one
  // another by name.
  static std::string entry(const std::string& folder) { return folder + "/MERIVANTOKSALIRUN.desktop"; }
  // Places an entry in a folder; a null content leaves it absent.
  static void put(const std::string& folder, const char* content) {
    // Null means "no entry here". Otherwise the folder tree is created first, because the folders
    // in each case do not exist yet.
    if (!content) return;
    mc::createFolderTree(folder);
    writeFile(entry(folder), content);
  }
  // Output is discarded, and the raw std::system status is returned, so callers compare it only
  // with 0.
  static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  TempFolder temp;
  mc::AutostartFolders folders;
};

}  // namespace

TEST_F(Autostart, StateFollowsTheUserEntryThenTheSystemFoldersInOrder) {
  struct Case {
    const char* name;
    const char* user;
    const char* system1;
    const char* system2;
    std::optional<bool> expected;
  };
  // The first folder, in the order user, system 1, system 2, that holds an entry decides the
  // state. For example, a user kHidden gives false even though both system entries show. A user
  // file that is not a desktop entry gives false without looking at the system folders.
  const Case cases[] = {
      {"no entry anywhere", nullptr, nullptr, nullptr, false},
      {"the user's entry", kShown, nullptr, nullptr, true},
      {"the user's entry with Hidden=false", kHiddenFalse, nullptr, nullptr, true},
      {"Hidden=true outside [Desktop Entry] is not the entry's", kHiddenInOtherGroup, nullptr, nullptr, true},
      {"the user's hidden entry hides the system's", kHidden, kShown, kShown, false},
      {"the user's entry wins over a hidden system one", kShown, kHidden, nullptr, true},
      {"a system entry alone", nullptr, kShown, nullptr, true},
      {"a hidden system entry", nullptr, kHidden, kShown, false},
      {"the second system folder when the first has none", nullptr, nullptr, kShown, true},
      {"a file that is no desktop entry starts nothing", "garbage\n", kShown, nullptr, false},
  };
  for (const Case& c : cases) {
    // A fresh root for each case, so files from one case cannot decide the next.
    TempFolder root;
    mc::AutostartFolders here{root.file("user"), {root.file("s1"), root.file("s2")}};
    put(here.user, c.user);
    put(here.system[0], c.system1);
    put(here.system[1], c.system2);
    // readAutostart returns std::optional<bool>, so every case here expects a definite true or
    // false.
    EXPECT_EQ(mc::readAutostart(here), c.expected) << c.name;
  }
}

// A directory at the entry's path exists but cannot be read as a file. The state is then unknown
// (nullopt), which is kept apart from false (no entry at all).
TEST_F(Autostart, AnEntryThatCannotBeReadLeavesTheStateUnknown) {
  // A folder where the entry should be: it exists but is no readable file.
  std::filesystem::create_directories(entry(folders.user));
  EXPECT_EQ(mc::readAutostart(folders), std::nullopt);
}

TEST_F(Autostart, TurningOnAndOffWithoutASystemEntry) {
  std::string error;
  ASSERT_TRUE(mc::writeAutostart(folders, true, "/opt/monitor/bin/monitor-client", error)) << error;
  EXPECT_EQ(mc::readAutostart(folders), true);
  // The newlines around the Exec line make the match cover the whole line, not a prefix of a
  // longer path.
  EXPECT_NE(readFile(entry(folders.user)).find("\nExec=/opt/monitor/bin/monitor-client\n"), std::string::npos);
  // Written again: replaced, not doubled.
  ASSERT_TRUE(mc::writeAutostart(folders, true, "/opt/other/monitor-client", error)) << error;
  EXPECT_NE(readFile(entry(folders.user)).find("\nExec=/opt/other/monitor-client\n"), std::string::npos);

  // With no system entry to hide, turning off removes the user's file instead of writing a hidden
  // one.
  ASSERT_TRUE(mc::writeAutostart(folders, false, "/opt/other/monitor-client", error)) << error;
  EXPECT_FALSE(mc::pathExists(entry(folders.user)));
  EXPECT_EQ(mc::readAutostart(folders), false);
  // Off when already off is no error.
  EXPECT_TRUE(mc::writeAutostart(folders, false, "/opt/other/monitor-client", error)) << error;
  // A directory iterator equal to the end iterator means the user folder is empty.
  EXPECT_EQ(std::filesystem::directory_iterator(folders.user), std::filesystem::directory_iterator())
      << "no temporary file is left behind";
}

TEST_F(Autostart, TurningOffWhileASystemEntryStartsTheClientHidesIt) {
  // Only the second system folder has an entry, so it alone turns the client on.
  put(folders.system[1], kShown);
  ASSERT_EQ(mc::readAutostart(folders), true);
  std::string error;
  // Removing a user file could not turn the client off here, so the off state must come from a
  // user entry that hides the system one. The next check confirms the system file is byte-for-byte
  // unchanged.
  ASSERT_TRUE(mc::writeAutostart(folders, false, "/usr/bin/monitor-client", error)) << error;
  EXPECT_EQ(mc::readAutostart(folders), false);
  EXPECT_EQ(readFile(entry(folders.system[1])), kShown) << "the system's entry is not touched";
  // Turning on again must undo the hiding user entry.
  ASSERT_TRUE(mc::writeAutostart(folders, true, "/usr/bin/monitor-client", error)) << error;
  EXPECT_EQ(mc::readAutostart(folders), true);
}

TEST_F(Autostart, TheWrittenEntryIsValidAndLaunchesTheProgram) {
  // The test is skipped, not failed, when either external tool is missing.
  if (run("command -v desktop-file-validate") != 0 || run("command -v gio") != 0)
    GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) or gio (libglib2.0-bin) is not installed";
  // A program whose path needs every kind of quoting a desktop entry knows.
  // (No "%": desktop entries write it "%%", which GLib does
  // not undo before looking for the program.)
  const std::string folder = temp.file("Program Files $HOME \"x\" `y`");
  // The folder name holds spaces, a dollar sign, double quotes and backticks. The program name
  // below adds a backslash and a space.
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/start \\ me";
  const std::string marker = temp.file("started");
  // The script only writes a marker file, which is the proof that the Exec line really ran the
  // program.
  writeFile(program, "#!/bin/sh\necho started > '" + marker + "'\n");
  ::chmod(program.c_str(), 0755);

  std::string error;
  ASSERT_TRUE(mc::writeAutostart(folders, true, program, error)) << error;
  EXPECT_EQ(run("desktop-file-validate '" + entry(folders.user) + "'"), 0) << readFile(entry(folders.user));
  // timeout 20 bounds the launch, so a hanging gio cannot stall the suite.
  ASSERT_EQ(run("timeout 20 gio launch '" + entry(folders.user) + "'"), 0) << readFile(entry(folders.user));
  // The launched program runs on its own, so the test polls for the marker up to 400 × 50 ms,
  // which is 20 seconds.
  for (int i = 0; i < 400 && !mc::pathExists(marker); ++i) ::usleep(50 * 1000);
  EXPECT_EQ(readFile(marker), "started\n") << "gio ran the entry's Exec line";

  // The entry that hides a system entry is valid too.
  put(folders.system[0], kShown);
  // Turning off while system folder 1 holds a shown entry writes a hiding user entry, and that
  // entry must pass validation too.
  ASSERT_TRUE(mc::writeAutostart(folders, false, program, error)) << error;
  EXPECT_EQ(run("desktop-file-validate '" + entry(folders.user) + "'"), 0) << readFile(entry(folders.user));
}

TEST_F(Autostart, AWriteThatFailsSaysWhereAndWhy) {
  // The user's configuration folder is a file: the autostart folder cannot be made.
  mc::createFolderTree(temp.file("home"));
  // A regular file named like the user autostart folder stops the folder from being created. The
  // error must name the folder, and the blocking file must stay untouched.
  writeFile(temp.file("home/autostart"), "not a folder");
  std::string error;
  EXPECT_FALSE(mc::writeAutostart(folders, true, "/usr/bin/monitor-client", error));
  EXPECT_NE(error.find(folders.user), std::string::npos) << error;
  EXPECT_EQ(readFile(temp.file("home/autostart")), "not a folder");

  // The entry's name is taken by a folder that holds something: it cannot be
  // replaced nor removed.
  mc::AutostartFolders blocked{temp.file("blocked"), {}};
  // A non-empty directory at the entry's path can be neither replaced nor removed. The on and off
  // writes must both fail and name the entry path.
  std::filesystem::create_directories(entry(blocked.user) + "/inside");
  error.clear();
  EXPECT_FALSE(mc::writeAutostart(blocked, true, "/usr/bin/monitor-client", error));
  EXPECT_NE(error.find(entry(blocked.user)), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(mc::writeAutostart(blocked, false, "/usr/bin/monitor-client", error));
  EXPECT_NE(error.find(entry(blocked.user)), std::string::npos) << error;
}

TEST_F(Autostart, FoldersComeFromTheXdgVariables) {
  struct Case {
    const char* configHome;
    const char* configDirs;
    std::string user;
    std::vector<std::string> system;
  };
  // An unset XDG_CONFIG_HOME falls back to HOME/.config, and an unset XDG_CONFIG_DIRS to /etc/xdg.
  // In the third case the relative XDG_CONFIG_HOME is ignored, and the relative and empty parts of
  // "rel:/c::" are dropped, leaving only /c.
  const Case cases[] = {
      {"/cfg", "/a:/b", "/cfg/autostart", {"/a/autostart", "/b/autostart"}},
      {nullptr, nullptr, "/home/op/.config/autostart", {"/etc/xdg/autostart"}},
      {"relative", "rel:/c::", "/home/op/.config/autostart", {"/c/autostart"}},
  };
  for (const Case& c : cases) {
    ::setenv("HOME", "/home/op", 1);
    if (c.configHome) ::setenv("XDG_CONFIG_HOME", c.configHome, 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    if (c.configDirs) ::setenv("XDG_CONFIG_DIRS", c.configDirs, 1);
    else ::unsetenv("XDG_CONFIG_DIRS");
    const mc::AutostartFolders folders = mc::AutostartFolders::fromEnvironment();
    EXPECT_EQ(folders.user, c.user);
    EXPECT_EQ(folders.system, c.system);
  }
}
