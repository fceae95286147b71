/*
 * Tests the update decision and the update flow. It checks decideUpdate's verdict on pairs of
 * version texts, runs runVersionCheck with the question dialog and the program launch replaced by
 * a Recorder, and calls launchProgram on real files. runVersionCheck takes its inputs from the
 * AppContext singleton: the client version, the offered version, the update URL, the ignored
 * version and the loaded LockSetConfig.ini. For that reason the fixture resets this state before
 * each test. The tests then compare the recorded questions and launch arguments with what they
 * expect.
 */
#include <gtest/gtest.h>

#include "core/AppContext.h"
#include "core/VersionCheck.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

using mc::test::readFile;
using mc::test::TempFolder;
using mc::test::writeFile;

TEST(VersionCheck, DecidesTheOfferByTextualPieceComparison) {
  struct Case {
    const char* client;
    const char* offered;
    const char* ignored;
    UpdateOffer expected;
  };
  // The cases fix these rules. Versions are split into pieces that are compared as text, not as
  // numbers. Differing piece counts, an empty offer, or an offer equal to the ignored version give
  // None. A greater first piece gives Mandatory. A greater later piece under an equal first piece
  // gives Optional, as 1.2.3 to 1.2.4 shows. A fourth piece is never compared.
  const Case cases[] = {
      {"1.2.9", "1.2.10", "", UpdateOffer::None},       // "10" sorts before "9"
      {"1.9.9", "2.0.0", "", UpdateOffer::Mandatory},
      {"1.2.9", "1.3.0", "1.3.0", UpdateOffer::None},   // declined before
      {"1.2.5", "1.3", "", UpdateOffer::None},          // piece counts differ
      {"2.0.0", "1.5.0", "", UpdateOffer::None},        // older: the first piece decides, not the greater second
      {"1.2.1", "1.1.9", "", UpdateOffer::None},        // older, though its third piece is greater
      {"1.2.9", "2.0.0", "", UpdateOffer::Mandatory},
      {"3", "3", "", UpdateOffer::None},
      {"3", "4", "", UpdateOffer::Mandatory},
      {"1.2.3", "1.2.4", "", UpdateOffer::Optional},
      {"1.2.3.4", "1.2.3.9", "", UpdateOffer::None},    // a fourth piece is never looked at
      {"1.2.3", "", "", UpdateOffer::None},
      {"", "", "", UpdateOffer::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decideUpdate(c.client, c.offered, c.ignored), c.expected) << c.client << " -> " << c.offered;
}

namespace {

// Stands in for the dialog and the launcher. It records each question with its two-button flag and
// each launch with its arguments, and returns `answer` and `launchResult`. An answer of 1 accepts
// and 0 declines. A result of 42 lets the launch count as done, while 2 makes it fail.
struct Recorder {
  std::vector<std::pair<std::string, bool>> asked;
  std::vector<std::pair<std::string, std::string>> launched;
  int answer = 1;
  int launchResult = 42;

  VersionCheckActions actions() {
    return {[this](const std::string& text, bool twoButtons) {
              asked.emplace_back(text, twoButtons);
              return answer;
            },
            [this](const std::string& program, const std::string& parameters) {
              launched.emplace_back(program, parameters);
              return launchResult;
            }};
  }
};

class VersionCheckRun : public ::testing::Test {
 protected:
  // AppContext is a process-wide singleton shared by every test. SetUp therefore reloads a fresh
  // ini that holds Version=1.9.9, points the app folder at this test's folder, sets the update URL
  // and clears any ignored version left by an earlier test.
  void SetUp() override {
    writeFile(temp.file("LockSetConfig.ini"), "[Client]\nVersion=1.9.9\n");
    AppContext& context = AppContext::instance();
    context.lockSetIni.clear();
    ASSERT_TRUE(context.lockSetIni.load(temp.file("LockSetConfig.ini")));
    context.setAppFolder(temp.path());
    context.updateLoginResults([&](LoginResults& r) { r.viewUpdateUrl = "http://updates.example/client"; });
    context.ignoreVersion.clear();
  }
  TempFolder temp;
  Recorder recorder;
};

}  // namespace

TEST_F(VersionCheckRun, MandatoryUpdateLaunchesTheUpdaterWhateverTheAnswer) {
  AppContext& context = AppContext::instance();
  context.clientVersion = "1.9.9";
  context.updateLoginResults([&](LoginResults& r) { r.newVersion = "2.0.0"; });
  // The cancel answer is given, yet a mandatory update asks a one-button question and launches the
  // updater anyway.
  recorder.answer = 0;  // "取消"
  EXPECT_TRUE(runVersionCheck(recorder.actions()));
  ASSERT_EQ(recorder.asked.size(), 1u);
  EXPECT_EQ(recorder.asked[0], std::make_pair(std::string("发现新版本，系统升级"), false));
  ASSERT_EQ(recorder.launched.size(), 1u);
  EXPECT_TRUE(recorder.launched[0].first.ends_with("/UpdateManage"));
  // The updater's parameter joins the update URL, the offered version and the ini file name with %
  // signs.
  EXPECT_EQ(recorder.launched[0].second, "http://updates.example/client%2.0.0%LockSetConfig.ini");
}

TEST_F(VersionCheckRun, DecliningAnOptionalUpdateWritesIgnoreVersionAndIsNotAskedAgain) {
  AppContext& context = AppContext::instance();
  context.clientVersion = "2.0.0";
  context.updateLoginResults([&](LoginResults& r) { r.newVersion = "2.1.0"; });
  recorder.answer = 0;
  // Declining returns false and writes the offered version to IgnoreVersion in the ini file on
  // disk.
  EXPECT_FALSE(runVersionCheck(recorder.actions()));
  ASSERT_EQ(recorder.asked.size(), 1u);
  EXPECT_EQ(recorder.asked[0], std::make_pair(std::string("发现新版本，是否升级"), true));
  EXPECT_TRUE(recorder.launched.empty());
  EXPECT_NE(readFile(temp.file("LockSetConfig.ini")).find("IgnoreVersion=2.1.0"), std::string::npos);

  // The next start reads the declined version back and stays silent.
  context.lockSetIni.clear();
  ASSERT_TRUE(context.lockSetIni.load(temp.file("LockSetConfig.ini")));
  // With the declined 2.1.0 copied back into the context, the same offer asks nothing, so the
  // number of questions stays at one.
  context.ignoreVersion = context.lockSetIni.get("Client", "IgnoreVersion");
  EXPECT_FALSE(runVersionCheck(recorder.actions()));
  EXPECT_EQ(recorder.asked.size(), 1u);
}

TEST_F(VersionCheckRun, AcceptingAnOptionalUpdateLaunches) {
  AppContext& context = AppContext::instance();
  context.clientVersion = "2.0.0";
  context.updateLoginResults([&](LoginResults& r) { r.newVersion = "2.0.1"; });
  recorder.answer = 1;
  EXPECT_TRUE(runVersionCheck(recorder.actions()));
  EXPECT_EQ(recorder.launched.size(), 1u);
}

TEST_F(VersionCheckRun, AFailedLaunchPrintsItsResultAndContinues) {
  AppContext& context = AppContext::instance();
  // Going from 1.0 to 2.0 is a Mandatory offer, so the launcher is called, and its result of 2
  // makes the check return false after printing that value.
  context.clientVersion = "1.0";
  context.updateLoginResults([&](LoginResults& r) { r.newVersion = "2.0"; });
  recorder.launchResult = 2;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(runVersionCheck(recorder.actions()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("return value:2\n"), std::string::npos);
}

TEST(LaunchProgram, ReportsShellStyleResults) {
  TempFolder temp;
  // A missing file gives 2, an existing file without execute permission gives 5, and a program
  // that starts gives a value above 32.
  EXPECT_EQ(launchProgram(temp.file("absent"), "x"), 2);
  writeFile(temp.file("not-executable"), "#!/bin/sh\n");
  EXPECT_EQ(launchProgram(temp.file("not-executable"), "x"), 5);

  // A real program receives the parameter text as its one argument.
  writeFile(temp.file("updater"), "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/received\"\n");
  // Execute permission is the only thing that separates this script from the not-executable one.
  ASSERT_EQ(::chmod(temp.file("updater").c_str(), 0755), 0);
  EXPECT_GT(launchProgram(temp.file("updater"), "u%1.0%LockSetConfig.ini"), 32);
  // The script runs on its own, so the test waits up to ten seconds for the file it writes.
  mc::test::eventually([&] { return !readFile(temp.file("received")).empty(); }, std::chrono::seconds(10));
  EXPECT_EQ(readFile(temp.file("received")), "u%1.0%LockSetConfig.ini\n");
}
