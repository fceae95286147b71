/*
 * Tests IniFile on temporary files. load parses sections and trimmed key=value lines and rejects
 * duplicates, unterminated sections, lines without '=' and missing files. get returns an empty
 * string for anything absent. set stores the value in memory and rewrites the whole file with
 * sections and keys in order and without comments. When that write fails, set returns false but
 * keeps the value in memory, and the old file stays whole with its permissions.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/IniFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

using mc::test::readFile;
using mc::test::TempFolder;
using mc::test::writeFile;

TEST(IniFile, ReadsSectionsAndKeysWithTrimmedWhitespace) {
  TempFolder temp;
  // Leading and trailing spaces are trimmed, and a ';' inside a value is kept, while a line that
  // starts with ';' is a comment.
  writeFile(temp.file("a.ini"), "; comment\n[Server]\n  IP = 10.0.0.1;10.0.0.2 \nPORT=7000;7001\n[Empty]\n");
  IniFile ini;
  ASSERT_TRUE(ini.load(temp.file("a.ini")));
  EXPECT_EQ(ini.get("Server", "IP"), "10.0.0.1;10.0.0.2");
  EXPECT_EQ(ini.get("Server", "PORT"), "7000;7001");
  EXPECT_EQ(ini.get("Server", "Missing"), "");
  EXPECT_EQ(ini.get("Nowhere", "IP"), "");
}

TEST(IniFile, RejectsMissingAndMalformedFiles) {
  TempFolder temp;
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"duplicate key", "[A]\nk=1\nk=2\n"},
      {"duplicate section", "[A]\nk=1\n[A]\nj=2\n"},
      {"unterminated section", "[A\nk=1\n"},
      {"line without equals", "[A]\njustatext\n"},
  };
  for (const auto& c : cases) {
    writeFile(temp.file("bad.ini"), c.content);
    IniFile ini;
    EXPECT_FALSE(ini.load(temp.file("bad.ini"))) << c.name;
  }
  IniFile ini;
  EXPECT_FALSE(ini.load(temp.file("absent.ini")));
}

TEST(IniFile, SetRewritesTheWholeFileSortedWithoutComments) {
  TempFolder temp;
  writeFile(temp.file("lock.ini"),
            "# installed version\n[Client]\nVersion=1.2.9\nSavePath=/s\n\n[Zeta]\nz=1\n[Alpha]\n");
  IniFile ini;
  ASSERT_TRUE(ini.load(temp.file("lock.ini")));
  ini.set("Client", "Path", "/cap");
  ini.set("Client", "IgnoreVersion", "");
  ini.set("Client", "AlarmPath", "/alarm");
  ini.set("Client", "ErWeiMaFile", "/qr");
  // The expected text has [Client] before [Zeta] and keys in name order. The comment, the blank
  // line and the empty [Alpha] section are gone, and the empty IgnoreVersion is still written as
  // "IgnoreVersion=".
  EXPECT_EQ(readFile(temp.file("lock.ini")),
            "[Client]\nAlarmPath=/alarm\nErWeiMaFile=/qr\nIgnoreVersion=\nPath=/cap\nSavePath=/s\nVersion=1.2.9\n"
            "[Zeta]\nz=1\n");
  IniFile again;
  ASSERT_TRUE(again.load(temp.file("lock.ini")));
  EXPECT_EQ(again.get("Client", "Path"), "/cap");
}

TEST(IniFile, AKeyWithADotFailsTheWriteAndLeavesTheFileButKeepsTheValue) {
  TempFolder temp;
  const std::string original = "[Client]\nVersion=1\n";
  writeFile(temp.file("lock.ini"), original);
  IniFile ini;
  ASSERT_TRUE(ini.load(temp.file("lock.ini")));
  // A key containing a dot makes the write fail: the file is unchanged, but the value is still in
  // memory.
  EXPECT_FALSE(ini.set("Client", "a.b", "deep"));
  EXPECT_EQ(readFile(temp.file("lock.ini")), original);
  EXPECT_EQ(ini.get("Client", "a.b"), "deep");
}

TEST(IniFile, SetReportsAWriteThatFailsAndKeepsTheValue) {
  TempFolder temp;
  // No folder to write in.
  IniFile missing;
  // A failed load still leaves an object that set can use; its write then fails for lack of a
  // folder.
  EXPECT_FALSE(missing.load("/nonexistent-folder/x.ini"));
  EXPECT_FALSE(missing.set("A", "k", "v"));
  EXPECT_EQ(missing.get("A", "k"), "v");

  // A full disk.
  writeFile(temp.file("lock.ini"), "[Client]\nVersion=1\n");
  IniFile full;
  ASSERT_TRUE(full.load(temp.file("lock.ini")));
  ASSERT_TRUE(full.set("Client", "Path", "/cap"));
  {
    // While this limit is in force, the rewrite cannot complete, so set returns false. The new
    // value still reads back after the limit is lifted.
    mc::test::FileSizeLimit limit(8);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(full.set("Client", "Path", "/other"));
  }
  EXPECT_EQ(full.get("Client", "Path"), "/other");
}


// A write that fails half-way (a full disk) must not leave a truncated file:
// the next start would stop at the configuration message.
TEST(IniFile, AFailingWriteLeavesTheOldFileWhole) {
  TempFolder temp;
  const std::string path = temp.file("LockSetConfig.ini");
  const std::string original = "[Client]\nPath=/cap\nVersion=1.0.0\n";
  writeFile(path, original);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  IniFile ini;
  ASSERT_TRUE(ini.load(path));
  {
    // The original is 33 bytes, so the limit is 41, while the rewrite with a 200-character
    // SavePath needs about 243 bytes.
    mc::test::FileSizeLimit limit(original.size() + 8);
    ASSERT_TRUE(limit.ok());
    ini.set("Client", "SavePath", std::string(200, 's'));
  }
  EXPECT_EQ(readFile(path), original);
  IniFile reread;
  EXPECT_TRUE(reread.load(path)) << "the next start reads it";
  EXPECT_EQ(reread.get("Client", "Version"), "1.0.0");
  int files = 0;
  // Counts every entry in the temporary folder; only the configuration file itself may remain.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";

  // Once there is room again the same value is written, and the mode kept.
  ini.set("Client", "Path", "/other");
  // This set also writes the SavePath from the failed call, because that value stayed in memory.
  EXPECT_NE(readFile(path).find("SavePath=" + std::string(200, 's')), std::string::npos);
  EXPECT_NE(readFile(path).find("Path=/other"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The rewritten file keeps the 0640 mode it had before.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
