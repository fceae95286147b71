/*
 * Tests OLog loggers that exist only on threads started through OThread. Each thread appends to
 * Log/<thread name>.txt under the application folder held by AppContext. A logger first writes a
 * dated header, then lines with time, level, message and source file:line. The tests also check
 * that a long-lived thread follows a change of application folder, that other threads write
 * nothing, and that unnamed threads use their numeric thread id. Further cases cover names that
 * are cleaned to stay inside Log/, rotation into a single .bak file, and the stderr message when
 * the file cannot be opened.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>

#include "common/FileSystem.h"
#include "core/AppContext.h"
#include "core/OLog.h"
#include "core/OThread.h"
#include "tests/support/TempFolder.h"

using mc::test::readFile;
using mc::test::TempFolder;
using mc::test::writeFile;

namespace {

// Runs `work` on an OThread called `name` and waits for it to finish.
void runOnThread(const std::string& name, std::function<void()> work) {
  // An ASSERT failure here returns only from this helper, not from the calling test.
  auto thread = OThread::create();
  ASSERT_TRUE(thread->start(name, std::move(work)));
  thread->stop();
}

int count(const std::string& text, const std::string& what) {
  int found = 0;
  // Each search restarts one character past the last hit, so overlapping matches count too:
  // count("aaa", "aa") is 2.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

}  // namespace

TEST(OLog, EachLoggerStartsWithTheDayHeaderThenFormattedLines) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  runOnThread("worker", [] {
    LOG_ERROR("first %d", 1);
    LOG_WARNING("second");
  });
  runOnThread("worker", [] { LOG_PROMPT("third %s", "x"); });
  runOnThread("worker", [] { OLOG_WRITE(9, "levelless"); });

  const std::string text = readFile(temp.file("Log/worker.txt"));
  // Three loggers on the same name append to one file, and each writes its own header. The 22
  // hashes counted here are the closing run of a header.
  EXPECT_EQ(count(text, "######################\n"), 3) << "one header per logger, even on the same day";
  // A header is a blank line, 20 hashes, the date in brackets and 22 hashes.
  const std::regex header(R"(^\n#{20}\[\d{4}-\d{2}-\d{2}\]#{22}\n)");
  EXPECT_TRUE(std::regex_search(text, header)) << text;
  const std::regex line(R"(\[\d{2}:\d{2}:\d{2}\]\[Error:\] first 1 "LogTest\.cpp:\d+" \n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  EXPECT_NE(text.find("[Warning:] second \"LogTest.cpp:"), std::string::npos);
  EXPECT_NE(text.find("[Prompt:] third x \"LogTest.cpp:"), std::string::npos);
  // Level 9 has no name, so its brackets stay empty.
  EXPECT_NE(text.find("[] levelless \"LogTest.cpp:"), std::string::npos);
}

// Pool threads live as long as the process; their logs go where the
// application folder is now, not where it was when the thread started.
TEST(OLog, ALongLivedThreadFollowsTheApplicationFolder) {
  TempFolder first;
  TempFolder second;
  AppContext::instance().setAppFolder(first.path());
  auto thread = OThread::create();
  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;
  // The step counter, guarded by the mutex, orders the run: the thread logs "before", then the
  // test switches folders, and only then does the thread log "after".
  auto waitFor = [&](int wanted) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return step == wanted; });
  };
  auto advance = [&] {
    {
      std::lock_guard lock(mutex);
      ++step;
    }
    changed.notify_all();
  };
  ASSERT_TRUE(thread->start("pool", [&] {
    LOG_PROMPT("before");
    advance();  // 1
    waitFor(2);
    LOG_PROMPT("after");
  }));
  waitFor(1);
  AppContext::instance().setAppFolder(second.path());
  advance();  // 2
  thread->stop();
  EXPECT_NE(readFile(first.file("Log/pool.txt")).find("before"), std::string::npos);
  // The line logged after the switch must not land in the first folder.
  EXPECT_EQ(readFile(first.file("Log/pool.txt")).find("after"), std::string::npos);
  EXPECT_NE(readFile(second.file("Log/pool.txt")).find("after"), std::string::npos);
}

TEST(OLog, ThreadsNotStartedThroughOThreadWriteNothing) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  // A thread not started through OThread has no logger, and logging from it does not even create
  // the Log folder.
  EXPECT_EQ(OLog::current(), nullptr);
  LOG_ERROR("from the test's own thread");
  EXPECT_FALSE(mc::pathExists(temp.file("Log")));
}

TEST(OLog, UnnamedThreadLogsUnderItsNumericId) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  long id = 0;
  runOnThread("", [&] {
    // The thread id is read inside the thread, and the file takes its decimal form as its name.
    id = ::syscall(SYS_gettid);
    LOG_PROMPT("hello");
  });
  EXPECT_TRUE(mc::pathExists(temp.file("Log/" + std::to_string(id) + ".txt")));
}

// Thread names may be camera ids from the server: the log stays in Log/.
TEST(OLog, ThreadNamesFromPeersNameFilesInsideTheLogFolder) {
  TempFolder temp;
  const std::string home = temp.file("home");
  AppContext::instance().setAppFolder(home);
  struct Case {
    const char* name;
    const char* file;
  };
  // Each '/' and '.' in a name becomes '_': "../../x" turns into six underscores and x, ".." into
  // two. Non-ASCII characters are kept.
  const Case cases[] = {{"../../x", "______x.txt"}, {"a/b", "a_b.txt"}, {"大门摄像头", "大门摄像头.txt"}, {"..", "__.txt"}};
  for (const Case& c : cases) {
    runOnThread(c.name, [] { LOG_PROMPT("hello"); });
    EXPECT_NE(readFile(home + "/Log/" + c.file).find("hello"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(mc::pathExists(temp.file("x.txt")));
  EXPECT_FALSE(mc::pathExists(home + "/x.txt"));
  EXPECT_FALSE(mc::pathExists(home + "/Log/a"));
}

// Every rotation replaces the backup of the one before: the log and its
// backup together stay near twice the limit however long the program runs.
TEST(OLog, RotatesAboveTheLimitEveryTimeKeepingOneBackup) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  mc::createFolderTree(temp.file("Log"));
  const std::string log = temp.file("Log/big.txt");
  // A 10,000,000-byte log is over the limit. The next line is written, then the file is moved to
  // .bak, so the line is found in the backup.
  writeFile(log, std::string(10'000'000, 'x'));
  runOnThread("big", [] { LOG_PROMPT("one more line"); });
  EXPECT_FALSE(mc::pathExists(log));
  ASSERT_TRUE(mc::pathExists(log + ".bak"));
  EXPECT_NE(readFile(log + ".bak").find("one more line"), std::string::npos);

  writeFile(log, std::string(10'000'000, 'y'));
  runOnThread("big", [] { LOG_PROMPT("second rotation"); });
  EXPECT_FALSE(mc::pathExists(log)) << "the second rotation happens too";
  const std::string backup = readFile(log + ".bak");
  EXPECT_NE(backup.find("second rotation"), std::string::npos);
  // The second rotation replaces the backup, so the first rotated text is gone.
  EXPECT_EQ(backup.find("one more line"), std::string::npos) << "the older backup is gone";

  runOnThread("big", [] { LOG_PROMPT("after"); });
  // After rotation, a new log holds only its header and one line.
  EXPECT_LT(std::filesystem::file_size(log), 1000u);
}

TEST(OLog, AnUnopenableFileLeavesOnlyStandardOutput) {
  TempFolder temp;
  // A directory at the file's path makes opening the file fail, so only the stderr message is
  // left.
  mc::createFolderTree(temp.file("Log/locked.txt"));  // a folder where the file should be
  testing::internal::CaptureStderr();
  runOnThread("", [&] {
    // Builds an OLog directly, with a file name and a folder, instead of using the thread's own
    // logger.
    OLog log("locked.txt", temp.path());
    log.setSource("x", 1);
    log.write(OLog::Error, "lost");
  });
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error : fopen false."), std::string::npos);
}
