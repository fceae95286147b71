/*
 * Tests the shared helpers: text splitting, MD5 hex digests, an auto-reset event, a millisecond
 * tick counter, folder creation and permissions, path-piece cleaning, number reading and
 * formatting, and the typed window-message table with its post hook. Most tests loop over a table
 * of cases and stream the input into each failure message. The post-message tests share one
 * process-wide hook set through setPostMessageHook, so each test that installs a hook removes it
 * again with an empty function before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/AutoResetEvent.h"
#include "common/FileSystem.h"
#include "common/Md5.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "common/Split.h"
#include "common/TickCount.h"
#include "common/WindowMessage.h"
#include "tests/support/TempFolder.h"

using mc::splitText;

// Each case gives the text, the separator, whether empty pieces are dropped, and the pieces
// expected. A trailing separator or an empty text yields one empty piece when empties are kept and
// none when they are dropped.
TEST(SplitText, CutsAtSeparatorAndDropsEmptyPiecesOnRequest) {
  struct Case {
    const char* text;
    char separator;
    bool dropEmpty;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a;b;c", ';', true, {"a", "b", "c"}},
      {"a;;c", ';', true, {"a", "c"}},
      {"a;;c", ';', false, {"a", "", "c"}},
      {"1.2.10", '.', true, {"1", "2", "10"}},
      {"127.0.0.1;", ';', true, {"127.0.0.1"}},
      {"127.0.0.1;", ';', false, {"127.0.0.1", ""}},
      {"", ';', true, {}},
      {"", ';', false, {""}},
      {";", ';', true, {}},
  };
  for (const auto& c : cases) {
    // The input is printed in quotes so that an empty text still shows in a failure message.
    EXPECT_EQ(splitText(c.text, c.separator, c.dropEmpty), c.expected) << '"' << c.text << '"';
  }
}

TEST(Md5Upper, GivesThirtyTwoUpperCaseHexDigits) {
  EXPECT_EQ(mc::md5Upper(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(mc::md5Upper("demo"), "FE01CE2A7FBAC8FAFAED7C982A04E229");
  // The string is built with an explicit length so it is not cut at the embedded NUL; only the
  // digest length is checked here.
  EXPECT_EQ(mc::md5Upper(std::string("a\0b", 3)).size(), 32u);
}

TEST(AutoResetEvent, ReleasesOneWaitPerSetAndTimesOut) {
  mc::AutoResetEvent event;
  // With nothing set, a 10 ms wait runs out and returns false.
  EXPECT_FALSE(event.wait(10));
  event.set();
  // A zero timeout still succeeds on an already signalled event, and that wait uses up the signal.
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(10)) << "an auto-reset event is unsignalled after one wait";

  // A second thread sets the event after 30 ms, while the main thread is most likely already
  // blocked in its 5000 ms wait, so set must wake a waiter rather than only serve later waits.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.set();
  });
  EXPECT_TRUE(event.wait(5000));
  // Joined before the test returns, because the lambda holds a reference to the event.
  setter.join();
}

TEST(TickCount, AdvancesInMilliseconds) {
  const std::uint32_t first = mc::tickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Unsigned 32-bit subtraction gives the right difference even if the counter wraps between the
  // two reads.
  const std::uint32_t elapsed = mc::tickCount() - first;
  // The 45 ms floor allows a little timer rounding below the 50 ms sleep. The 5000 ceiling catches
  // a counter in the wrong unit; microseconds, for example, would give about 50000.
  EXPECT_GE(elapsed, 45u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(FolderTree, CreatesEveryMissingLevel) {
  mc::test::TempFolder temp;
  const std::string nested = temp.path() + "/one/two/three";
  EXPECT_FALSE(mc::pathExists(nested));
  EXPECT_TRUE(mc::createFolderTree(nested));
  EXPECT_TRUE(mc::pathExists(temp.path() + "/one/two"));
  EXPECT_TRUE(mc::pathExists(nested));
  // A trailing slash on a folder that already exists still counts as success.
  EXPECT_TRUE(mc::createFolderTree(nested + "/")) << "an existing folder with a trailing slash";

  mc::test::writeFile(temp.file("plain"), "x");
  // A regular file stands where the path needs a folder, so creation must fail rather than treat
  // that level as present.
  EXPECT_FALSE(mc::createFolderTree(temp.file("plain/below"))) << "a file stands where a folder must be";
  // A single name part of 1100 bytes is longer than common Linux file systems allow (255 bytes),
  // so creation is expected to fail.
  EXPECT_FALSE(mc::createFolderTree(temp.path() + "/" + std::string(1100, 'a')));
}

TEST(FolderTree, APrivateFolderIsTheOwnersOnly) {
  mc::test::TempFolder temp;
  const std::string created = temp.path() + "/a/home";
  ASSERT_TRUE(mc::createPrivateFolder(created));
  struct stat info {};
  ASSERT_EQ(::stat(created.c_str(), &info), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so any
  // bit besides owner read, write and execute fails the check.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const std::string existing = temp.path() + "/open";
  // mkdir is followed by chmod because the process umask can strip bits from mkdir's 0777; chmod
  // sets all of them regardless.
  ASSERT_EQ(::mkdir(existing.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(existing.c_str(), 0777), 0);
  ASSERT_TRUE(mc::createPrivateFolder(existing));
  ASSERT_EQ(::stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "an existing folder is narrowed";

  mc::test::writeFile(temp.file("plain"), "x");
  EXPECT_FALSE(mc::createPrivateFolder(temp.file("plain")));
}

TEST(SafePathPiece, KeepsOrdinaryIdsAndDefusesPathsAndControls) {
  struct Case {
    std::string text, piece;
  };
  // Ordinary ids, including multi-byte UTF-8 and spaces, pass through unchanged. Slashes,
  // backslashes and control bytes each become one underscore. Dots inside a name survive, as in
  // .hidden or 2.v1, but a piece made only of dots is replaced, so the result can never name a
  // parent folder. An empty id becomes a single underscore.
  const Case cases[] = {
      {"1001", "1001"},
      {"cam-gate_2.v1", "cam-gate_2.v1"},
      {"大门摄像头", "大门摄像头"},
      {"仓库 #3", "仓库 #3"},
      {"../../x", "______x"},
      {"..", "__"},
      {"...", "___"},
      {"a/b", "a_b"},
      {"a\\..\\b", "a____b"},
      {"/etc/passwd", "_etc_passwd"},
      {std::string("a\nb\rc\0d\x7f", 8), "a_b_c_d_"},
      {"", "_"},
      {".hidden", ".hidden"},
  };
  for (const Case& c : cases) EXPECT_EQ(mc::safePathPiece(c.text), c.piece) << c.text;

  // Long ids are cut at a character boundary: 60 three-byte characters.
  std::string long_;
  for (int i = 0; i < 60; ++i) long_ += "摄";
  const std::string cut = mc::safePathPiece(long_);
  // Each character is three bytes, so the input is 180 bytes. The result must fit the limit, have
  // a size that is a multiple of 3, and equal the start of the input.
  EXPECT_LE(cut.size(), mc::kMaxPathPieceBytes);
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_EQ(long_.compare(0, cut.size(), cut), 0);
}

TEST(NumberText, ReadsNumbersLikeTheCLibraryWithoutItsUndefinedCases) {
  struct RealCase {
    const char* text;
    double value;
  };
  // Leading spaces and a single sign are read and trailing text is ignored. Text that gives no
  // number, nan, inf, or an out-of-range value such as 1e999 yields 0.
  const RealCase reals[] = {
      {"116.404", 116.404}, {" 39.915", 39.915}, {"-12.5", -12.5}, {"+3", 3}, {"7abc", 7},
      {"", 0},             {"abc", 0},          {"--1", 0},       {"+-1", 0}, {".5", 0.5},
      {"1e2", 100},         {"nan", 0},          {"inf", 0},       {"1e999", 0},
  };
  for (const auto& c : reals) EXPECT_DOUBLE_EQ(mc::parseReal(c.text), c.value) << c.text;

  struct IntCase {
    const char* text;
    std::int32_t value;
  };
  // Reading stops at the first non-digit, so 3.9 gives 3. Values past the int32 range are clamped,
  // not wrapped. The minimum is written as -2147483647 - 1 because 2147483648 alone does not fit
  // in an int literal.
  const IntCase integers[] = {
      {"12", 12},          {" -4", -4},          {"+8x", 8},           {"", 0},
      {"x1", 0},           {"3.9", 3},           {"2147483647", 2147483647},
      {"99999999999999999999", 2147483647},      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const auto& c : integers) EXPECT_EQ(mc::parseInteger(c.text), c.value) << c.text;

  struct WholeCase {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Only a whole text of decimal digits with an optional minus sign is accepted. A space, a plus
  // sign, a suffix, a fraction, an empty text or a value past int64 gives nullopt.
  const WholeCase wholes[] = {
      {"16", 16},          {"-3", -3},          {"0", 0},            {"", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"+5", std::nullopt}, {"5s", std::nullopt},
      {"1.5", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : wholes) EXPECT_EQ(mc::wholeNumber(c.text), c.value) << c.text;

  EXPECT_EQ(mc::formatReal(116.404), "116.404000");
  // Six decimal places are always printed. -0.0000004 rounds to zero but keeps its minus sign, and
  // NaN prints as 0.000000.
  EXPECT_EQ(mc::formatReal(-0.0000004), "-0.000000");
  EXPECT_EQ(mc::formatReal(std::nan("")), "0.000000");
}

// A message is made and read only with the payload its entry in the table
// names: a poster and a receiver that disagree do not compile.
template <std::uint32_t Id, typename Argument>
concept Postable = requires(Argument argument) { mc::message<Id>(argument); };
static_assert(Postable<mc::msg::MSG_MENU_COMMAND, std::string>);
static_assert(Postable<mc::msg::MSG_MENU_COMMAND, std::shared_ptr<std::string>>);
// The command's table entry takes a string, so a pointer to another type is rejected at compile
// time.
static_assert(!Postable<mc::msg::MSG_MENU_COMMAND, std::shared_ptr<int>>);
static_assert(!Postable<mc::msg::MSG_CLOSE_WAIT, std::shared_ptr<std::string>>, "MSG_CLOSE_WAIT carries none");
static_assert(std::is_same_v<decltype(mc::payload<mc::msg::MSG_OPEN_PLAYBACK>(mc::WindowMessage())),
                             std::shared_ptr<std::string>>);

TEST(PostMessage, GoesThroughTheInstalledHookAndDropsWithoutOne) {
  // With no hook installed, post reports the message as not delivered.
  EXPECT_FALSE(mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(7));

  std::vector<std::pair<mc::WindowHandle, mc::WindowMessage>> posted;
  // The recorder keeps each window and message. Its true return is what post reports to the
  // caller.
  mc::setPostMessageHook([&](mc::WindowHandle window, mc::WindowMessage message) {
    posted.emplace_back(window, std::move(message));
    return true;
  });
  auto payload = std::make_shared<std::string>("rename");
  std::weak_ptr<std::string> watch = payload;
  EXPECT_TRUE(mc::post<mc::msg::MSG_MENU_COMMAND>(7, std::move(payload)));
  // Posting to kNoWindow is refused before the hook runs, since the recorder holds only one entry
  // afterwards.
  EXPECT_FALSE(mc::post<mc::msg::MSG_MENU_COMMAND>(mc::kNoWindow, "delete")) << "posting to no window is dropped";
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 7u);
  EXPECT_EQ(posted[0].second.id, 1145u);
  ASSERT_TRUE(mc::payload<mc::msg::MSG_MENU_COMMAND>(posted[0].second));
  EXPECT_EQ(*mc::payload<mc::msg::MSG_MENU_COMMAND>(posted[0].second), "rename");
  EXPECT_FALSE(mc::payload<mc::msg::MSG_OPEN_PLAYBACK>(posted[0].second))
      << "read as another message of the same payload type, it has none";

  posted.clear();
  // Clearing the recorder destroys the last copy of the message. The expired weak pointer shows
  // the payload went with it and post kept no reference of its own.
  EXPECT_TRUE(watch.expired()) << "the payload is freed with the message";
  mc::setPostMessageHook({});
  EXPECT_FALSE(mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(7));
}

// A sink (a window, a test's recorder) removes its hook and is then destroyed:
// a worker still inside the old hook must be done with it by then.
TEST(PostMessage, RemovingTheHookWaitsForAPostInFlight) {
  // The hook signals that it is inside and then parks the poster until release is set. This lets
  // the test try to remove the hook while a post is in progress.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  mc::setPostMessageHook([&](mc::WindowHandle, mc::WindowMessage) {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return true;
  });
  std::thread poster([] { mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(5); });
  {
    // The remover starts only after the poster is inside the hook; otherwise the removal could
    // finish before any post began.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
  std::atomic<bool> removed{false};
  // Removal runs on its own thread because it is expected to block until the running hook returns.
  std::thread remover([&] {
    mc::setPostMessageHook({});
    removed = true;
  });
  // 100 ms gives a removal that does not wait time to finish and be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(removed) << "returned while the old hook was still running";
  {
    std::lock_guard lock(mutex);
    // Set under the mutex so the hook's wait predicate sees it; the notify that follows wakes the
    // parked hook.
    release = true;
  }
  changed.notify_all();
  poster.join();
  remover.join();
  EXPECT_TRUE(removed);
  // With the hook gone, a later post finds nothing to deliver to.
  EXPECT_FALSE(mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(5));
}

TEST(PostMessage, DropsThePayloadOfARefusedMessage) {
  // The hook refuses every message. The payload must still be freed when post returns false.
  mc::setPostMessageHook([](mc::WindowHandle, mc::WindowMessage) { return false; });
  auto payload = std::make_shared<std::string>("cam-1");
  std::weak_ptr<std::string> watch = payload;
  EXPECT_FALSE(mc::post<mc::msg::MSG_OPEN_PLAYBACK>(3, std::move(payload)));
  EXPECT_TRUE(watch.expired());
  mc::setPostMessageHook({});
}
