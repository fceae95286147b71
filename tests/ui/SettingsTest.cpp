// The settings window on a private Xvfb, with its own XDG folders (the
// user's and two system ones), application folder, LockSetConfig.ini and
// local store: what each page shows when it opens, the autostart entry as the
// desktop session reads it, the capture folder and the automatic login saved
// or refused, and writes that fail.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/FileSystem.h"
#include "core/AppContext.h"
#include "core/AppFolder.h"
#include "core/Autostart.h"
#include "store/LocalDb.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lib/SkinPaths.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/lib/WindowStyle.h"
#include "ui/settings/SetDlg.h"

namespace {

using mc::test::MessageBoxes;
using mc::test::readFile;
using mc::test::TempFolder;
using mc::test::waitUntil;
using mc::test::writeFile;

// The two entries differ only by Hidden=true; the tests expect an entry marked hidden to count as
// not starting the client.
const char* const kShownEntry = "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/monitor-client\n";
const char* const kHiddenEntry = "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/monitor-client\nHidden=true\n";
// The texts shown by the message box after a save succeeds or fails; save() returns that text for
// comparison.
const QString kSaved = "保存成功";
const QString kFailed = "保存失败，请重试";

struct Account {
  std::string name;
  bool autoLogin = false;
};

class Settings : public ::testing::Test {
 protected:
  // Pointing both XDG variables into the temp folder keeps autostart reads and writes there; xdg1
  // is listed before xdg2.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", temp.file("config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (temp.file("xdg1") + ":" + temp.file("xdg2")).c_str(), 1);
    AppContext& context = AppContext::instance();
    context.setAppFolder(temp.file("app"));
    mc::createFolderTree(temp.file("app"));
    mc::createFolderTree(temp.file("app/Capture"));
    // The ini carries Client/Path, the capture folder, plus a Version key that a later test
    // expects to survive a folder save.
    writeFile(temp.file("app/LockSetConfig.ini"), "[Client]\nPath=" + temp.file("app/Capture") + "\nVersion=1.0.0\n");
    // The context is a singleton, so it is cleared before loading to drop entries left over from
    // an earlier test.
    context.lockSetIni.clear();
    ASSERT_TRUE(context.lockSetIni.load(temp.file("app/LockSetConfig.ini")));
    context.capturePath = temp.file("app/Capture");
    db = std::make_shared<CLocalDb>();
    ASSERT_TRUE(db->Open(temp.file("app/paramInfo.db")));
    context.localDb = db;
    context.savedAccounts.clear();
    // The signed-in user is alice with id id-alice; tests on automatic login expect only the row
    // named alice to change.
    context.setAccount({"alice", "secret", false, true});
    context.updateLoginResults([](LoginResults& results) { results.userId = "id-alice"; });
  }
  void TearDown() override {
    AppContext& context = AppContext::instance();
    // Releasing the store from the singleton stops the next test from reaching this test's
    // database.
    context.localDb.reset();
    context.savedAccounts.clear();
    context.capturePath.clear();
  }

  // Remembered accounts, in the store and in AppContext as the login window leaves them.
  void remember(const std::vector<Account>& accounts) {
    for (const Account& account : accounts) {
      UserRow row;
      row.userName = account.name;
      row.userId = "id-" + account.name;
      row.userPwd = "pw";
      row.remember = 1;
      row.autoLogin = account.autoLogin ? 1 : 0;
      row.LoginTime = "20240501-10:00:00";
      ASSERT_TRUE(db->InsertUser(row));
      // Mirrors each stored row into savedAccounts, because the window's initial tick is expected
      // to follow both views of the accounts.
      AppContext::instance().savedAccounts.push_back({account.name, "pw", account.autoLogin, true, false});
    }
  }
  // Returns -1 when no row has that name, which differs from a stored 0 or 1.
  int storedAutoLogin(const std::string& name) {
    std::vector<UserRow> rows;
    EXPECT_TRUE(db->LoadUsers(rows));
    for (const UserRow& row : rows)
      if (row.userName == name) return row.autoLogin;
    return -1;
  }

  // The user's entry lives under XDG_CONFIG_HOME, and systemEntry(n) lives under the folder xdgn
  // from XDG_CONFIG_DIRS.
  std::string userEntry() const { return temp.file("config/autostart/MERIVANTOKSALIRUN.desktop"); }
  std::string systemEntry(int n) const {
    return temp.file("xdg" + std::to_string(n) + "/autostart/MERIVANTOKSALIRUN.desktop");
  }
  static void put(const std::string& path, const char* content) {
    mc::createFolderTree(std::filesystem::path(path).parent_path().string());
    writeFile(path, content);
  }

  // The window as the program makes it, but not modal: the test acts on it
  // and closes it.
  void open(CSetDlg& window) {
    ASSERT_NE(window.Create(mc::kNoWindow, "CSetMainDlg", ui::UI_WNDSTYLE_POPUP_CAPTION, 0, 0, 0, 500, 400),
              mc::kNoWindow);
    window.CenterWindow();
    window.ShowWindow();
    // Waiting until the window is visible makes the later QTest clicks reach real widgets.
    ASSERT_TRUE(waitUntil([&] { return window.GetWidget()->isVisible(); }));
  }
  CSetDlg::Environment environment() {
    CSetDlg::Environment e;
    // Records each call's title and start folder and returns chooserAnswer, which stays empty
    // until a test sets it; an empty answer is treated as a cancel and leaves the folder field
    // unchanged.
    e.chooseFolder = [this](QWidget*, const QString& title, const QString& start) {
      chooserTitles.push_back(title);
      chooserStarts.push_back(start);
      return chooserAnswer;
    };
    return e;
  }
  static QAbstractButton* button(CSetDlg& window, const char* name) {
    auto* b = window.FindControl<QAbstractButton>(name);
    // EXPECT rather than ASSERT, so a missing control is named in the failure and the caller
    // receives null.
    EXPECT_TRUE(b) << name;
    return b;
  }
  static void click(CSetDlg& window, const char* name) { QTest::mouseClick(button(window, name), Qt::LeftButton); }
  // Page 0 is the start page, 1 the file page and 2 the account page, reached by basicset, fileset
  // and accountset.
  static int page(CSetDlg& window) { return window.FindControl<CTabLayoutUI>("setmainfirst")->GetCurSel(); }
  static QString folderText(CSetDlg& window) { return window.FindControl<QLineEdit>("filesavepath")->text(); }
  // Clicks a save button and waits for the message it gives.
  QString save(CSetDlg& window, const char* name) {
    // Messages left from earlier actions are discarded first, so the wait sees only this click's
    // message; 10 seconds allows for the wait on a locked store.
    boxes.take();
    click(window, name);
    EXPECT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }, 10000)) << name;
    // An empty QString means no message appeared in time.
    return boxes.texts.empty() ? QString() : boxes.take().front();
  }

  TempFolder temp;
  std::shared_ptr<CLocalDb> db;
  MessageBoxes boxes;
  QString chooserAnswer;
  std::vector<QString> chooserTitles;
  std::vector<QString> chooserStarts;
};

}  // namespace

TEST_F(Settings, WhatThePagesShowWhenTheWindowOpens) {
  // "login" starts ticked in a copy of the layout, so that leaving it as the
  // layout has it differs from unticking it.
  TempFolder skin;
  QString layout = QString::fromStdString(readFile(ui::skinFolderPath("Skin").toStdString() + "/SetMain.xml"));
  const QString loginOption = R"(<widget class="QCheckBox" name="login">)";
  // Asserted first, because replace would quietly change nothing if the tag were missing.
  ASSERT_TRUE(layout.contains(loginOption));
  layout.replace(loginOption, loginOption + R"(<property name="checked"><bool>true</bool></property>)");
  writeFile(skin.file("SetMain.xml"), layout.toStdString());

  struct Case {
    const char* name;
    std::vector<Account> accounts;
    const char* userEntry;
    const char* systemEntry;
    bool login;
    bool bootStart;
  };
  // login is unticked with no remembered account, keeps the layout's tick when no account is named
  // alice, and otherwise follows alice's stored automatic login; bootStart follows the entries.
  const std::vector<Case> cases = {
      {"no remembered account: unticked", {}, nullptr, nullptr, false, false},
      {"no account named like the user: the layout's tick", {{"bob", false}, {"carol", true}}, nullptr, nullptr, true,
       false},
      {"the user's account without automatic login", {{"bob", true}, {"alice", false}}, nullptr, nullptr, false,
       false},
      {"the user's account with automatic login", {{"alice", true}}, kShownEntry, nullptr, true, true},
      {"a system entry starts the client", {{"alice", true}}, nullptr, kShownEntry, true, true},
      {"the user's hidden entry hides the system's", {{"alice", true}}, kHiddenEntry, kShownEntry, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppContext::instance().savedAccounts.clear();
    // Deleting all three names and clearing savedAccounts makes each case start with only its own
    // accounts.
    db->DeleteUser("alice");
    db->DeleteUser("bob");
    db->DeleteUser("carol");
    remember(c.accounts);
    // Both entries are removed before each case, so an entry from the previous case cannot decide
    // this one.
    std::filesystem::remove(userEntry());
    std::filesystem::remove(systemEntry(2));
    if (c.userEntry) put(userEntry(), c.userEntry);
    if (c.systemEntry) put(systemEntry(2), c.systemEntry);

    // The skin folder path makes the window load the copied layout with login ticked.
    CSetDlg window(environment(), skin.path().c_str());
    open(window);
    EXPECT_EQ(button(window, "login")->isChecked(), c.login);
    EXPECT_EQ(button(window, "basicbootstart")->isChecked(), c.bootStart);
    EXPECT_EQ(folderText(window), QString::fromStdString(temp.file("app/Capture")));
    // The field is read-only, so a new folder can only come from the chooser.
    EXPECT_TRUE(window.FindControl<QLineEdit>("filesavepath")->isReadOnly());
    EXPECT_EQ(page(window), 0);
    window.Close(ui::kIdCancel);
  }
}

TEST_F(Settings, ChoosingTheStartPageAgainShowsTheEntryAsChangedOutside) {
  // No skin path is passed, so the window uses the stock layout, where the start box begins
  // unticked.
  CSetDlg window(environment());
  open(window);
  ASSERT_FALSE(button(window, "basicbootstart")->isChecked());
  mc::test::saveSnapshot(window.GetWidget()->grab().toImage(), "settings-start");

  struct Step {
    const char* change;
    std::function<void()> act;
    std::optional<bool> expected;  // nothing: the tick stays as it was
  };
  const std::vector<Step> steps = {
      {"a system entry appears", [&] { put(systemEntry(1), kShownEntry); }, true},
      {"the user hides it", [&] { put(userEntry(), kHiddenEntry); }, false},
      {"the user's entry starts it again", [&] { put(userEntry(), kShownEntry); }, true},
      {"the user's entry becomes unreadable (a folder in its place)",
       [&] {
         std::filesystem::remove(userEntry());
         // A folder created with the entry's name leaves a path that exists but cannot be read as
         // a file.
         std::filesystem::create_directories(userEntry());
       },
       std::nullopt},
      {"every entry gone",
       [&] {
         // remove_all is needed because the user's entry is now a folder.
         std::filesystem::remove_all(userEntry());
         std::filesystem::remove(systemEntry(1));
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    // The user's own tick, not saved, is replaced by what the files say.
    const bool before = !button(window, "basicbootstart")->isChecked();
    button(window, "basicbootstart")->setChecked(before);
    step.act();
    // Switching to the file page and back to the start page is what makes the window read the
    // entries again.
    click(window, "fileset");
    EXPECT_EQ(page(window), 1);
    click(window, "basicset");
    EXPECT_EQ(page(window), 0);
    // An unreadable entry keeps the user's unsaved tick; every other step must show what the files
    // say.
    EXPECT_EQ(button(window, "basicbootstart")->isChecked(), step.expected.value_or(before));
  }
  click(window, "accountset");
  EXPECT_EQ(page(window), 2);
}

TEST_F(Settings, SavingTheStartPageWritesOrRemovesTheEntry) {
  CSetDlg window(environment());
  open(window);
  // Unticked with no entry anywhere: saved, nothing written.
  EXPECT_EQ(save(window, "basicsaveset"), kSaved);
  // With the box unticked and no entry anywhere, the save succeeds and leaves no user entry
  // behind.
  EXPECT_FALSE(mc::pathExists(userEntry()));

  button(window, "basicbootstart")->setChecked(true);
  EXPECT_EQ(save(window, "basicsaveset"), kSaved);
  EXPECT_EQ(mc::readAutostart(mc::AutostartFolders::fromEnvironment()), true);
  // The Exec line must name the running program in desktop-entry quoting, not a fixed path.
  EXPECT_NE(readFile(userEntry()).find("\nExec=" + mc::desktopExecValue(executablePath()) + "\n"), std::string::npos)
      << "the entry starts the running program: " << readFile(userEntry());
  // Validation runs only where desktop-file-validate is installed; a zero exit status means the
  // entry passed.
  if (std::system("desktop-file-validate --help >/dev/null 2>&1") == 0)
    EXPECT_EQ(std::system(("desktop-file-validate '" + userEntry() + "'").c_str()), 0);

  // Off while a system entry would start the client: hidden by the user's entry.
  put(systemEntry(2), kShownEntry);
  button(window, "basicbootstart")->setChecked(false);
  EXPECT_EQ(save(window, "basicsaveset"), kSaved);
  EXPECT_EQ(mc::readAutostart(mc::AutostartFolders::fromEnvironment()), false);
  EXPECT_EQ(readFile(systemEntry(2)), kShownEntry);
}

TEST_F(Settings, AStartEntryThatCannotBeWrittenReportsFailure) {
  // The autostart folder's name is taken by a file.
  mc::createFolderTree(temp.file("config"));
  // A file named autostart blocks the folder of the same name, so writing the user's entry must
  // fail.
  writeFile(temp.file("config/autostart"), "");
  CSetDlg window(environment());
  open(window);
  button(window, "basicbootstart")->setChecked(true);
  EXPECT_EQ(save(window, "basicsaveset"), kFailed);
  EXPECT_TRUE(button(window, "basicbootstart")->isChecked()) << "the tick stays as the user set it";
}

TEST_F(Settings, TheChosenFolderIsUsedOnlyOnceSaved) {
  const std::string original = temp.file("app/Capture");
  const std::string lockSet = readFile(temp.file("app/LockSetConfig.ini"));
  // The folder name holds non-ASCII text and a space.
  const std::string chosen = temp.file("新的 目录");
  mc::createFolderTree(chosen);
  {
    CSetDlg window(environment());
    open(window);
    click(window, "fileset");
    // Cancelled: the field stays.
    click(window, "filepathchoose");
    EXPECT_EQ(folderText(window), QString::fromStdString(original));
    chooserAnswer = QString::fromStdString(chosen);
    click(window, "filepathchoose");
    EXPECT_EQ(folderText(window), chooserAnswer);
    // Both picks reached the chooser, and the first started from the current capture folder.
    ASSERT_EQ(chooserTitles.size(), 2u);
    EXPECT_EQ(chooserTitles.back(), "请选择数据文件存储目录：");
    EXPECT_EQ(chooserStarts.front(), QString::fromStdString(original));
    mc::test::saveSnapshot(window.GetWidget()->grab().toImage(), "settings-folder");
    // Closed without saving.
    click(window, "closebtn");
    EXPECT_TRUE(window.IsClosed());
  }
  EXPECT_EQ(AppContext::instance().captureFolder(), original);
  EXPECT_EQ(readFile(temp.file("app/LockSetConfig.ini")), lockSet);

  CSetDlg window(environment());
  open(window);
  EXPECT_EQ(folderText(window), QString::fromStdString(original));
  click(window, "fileset");
  // chooserAnswer still holds the chosen folder, so this pick returns it again.
  click(window, "filepathchoose");
  EXPECT_EQ(save(window, "screenshotsaveset"), kSaved);
  EXPECT_EQ(AppContext::instance().captureFolder(), chosen);
  IniFile reread;
  ASSERT_TRUE(reread.load(temp.file("app/LockSetConfig.ini")));
  EXPECT_EQ(reread.get("Client", "Path"), chosen);
  // Saving rewrites only Path; the Version key stays as it was.
  EXPECT_EQ(reread.get("Client", "Version"), "1.0.0");
}

TEST_F(Settings, AFolderThatCannotTakeFilesIsRefused) {
  writeFile(temp.file("a-file"), "x");
  struct Case {
    const char* name;
    std::string folder;
    QString message;
  };
  // A missing path and a plain file give the same message; /proc gives a different one.
  const Case cases[] = {
      {"missing", temp.file("no/such/folder"), "该目录不存在，请重新选择"},
      {"a file", temp.file("a-file"), "该目录不存在，请重新选择"},
      {"not writable, even by root", "/proc", "该目录无法写入，请重新选择"},
  };
  const std::string lockSet = readFile(temp.file("app/LockSetConfig.ini"));
  CSetDlg window(environment());
  open(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chooserAnswer = QString::fromStdString(c.folder);
    click(window, "filepathchoose");
    // Details are cleared so that each refusal is checked to give exactly one detail line,
    // starting with the refused path.
    boxes.details.clear();
    EXPECT_EQ(save(window, "screenshotsaveset"), c.message);
    ASSERT_EQ(boxes.details.size(), 1u);
    EXPECT_TRUE(boxes.details.front().startsWith(QString::fromStdString(c.folder))) << boxes.details.front().toStdString();
    EXPECT_EQ(AppContext::instance().captureFolder(), temp.file("app/Capture"));
    EXPECT_EQ(readFile(temp.file("app/LockSetConfig.ini")), lockSet);
  }
  // Checking a missing folder must not create it or any of its parents.
  EXPECT_FALSE(mc::pathExists(temp.file("no"))) << "the window creates no folder";
}

TEST_F(Settings, AFolderThatCannotBeSavedReportsFailureAndKeepsTheOldOne) {
  const std::string chosen = temp.file("elsewhere");
  mc::createFolderTree(chosen);
  CSetDlg window(environment());
  open(window);
  chooserAnswer = QString::fromStdString(chosen);
  click(window, "filepathchoose");
  {
    // The disk is full: no file may grow past a few bytes.
    mc::test::FileSizeLimit full(16);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(save(window, "screenshotsaveset"), kFailed);
  }
  EXPECT_EQ(AppContext::instance().captureFolder(), temp.file("app/Capture"));
  // Both the capture folder and the loaded ini keep the old path after the failed save.
  EXPECT_EQ(AppContext::instance().lockSetIni.get("Client", "Path"), temp.file("app/Capture"));
}

TEST_F(Settings, AutomaticLoginIsSavedForTheUserOrReportedAsFailed) {
  // bob has automatic login and alice does not, so the first window opens unticked from alice's
  // row.
  remember({{"bob", true}, {"alice", false}});
  {
    CSetDlg window(environment());
    open(window);
    ASSERT_FALSE(button(window, "login")->isChecked());
    click(window, "accountset");
    button(window, "login")->setChecked(true);
    EXPECT_EQ(save(window, "loginsaveset"), kSaved);
    EXPECT_EQ(storedAutoLogin("alice"), 1);
    // bob's row keeps its 1, so the save touched only the signed-in user's row.
    EXPECT_EQ(storedAutoLogin("bob"), 1) << "only the user's own row changes";
    window.Close(ui::kIdCancel);
  }
  {
    // Opened again, it shows the saved mark; unticking is saved too.
    CSetDlg window(environment());
    open(window);
    EXPECT_TRUE(button(window, "login")->isChecked());
    button(window, "login")->setChecked(false);
    EXPECT_EQ(save(window, "loginsaveset"), kSaved);
    EXPECT_EQ(storedAutoLogin("alice"), 0);
    window.Close(ui::kIdCancel);
  }
  // Another program holds the store locked: the write waits, then fails.
  SqliteDb other;
  ASSERT_TRUE(other.Open(temp.file("app/paramInfo.db").c_str()));
  // An exclusive transaction on a second connection holds the lock while the window saves.
  ASSERT_TRUE(other.Execute("BEGIN EXCLUSIVE"));
  CSetDlg window(environment());
  open(window);
  button(window, "login")->setChecked(true);
  EXPECT_EQ(save(window, "loginsaveset"), kFailed);
  // The rollback releases the lock before the row is read, and alice's automatic login is still
  // the 0 saved earlier.
  ASSERT_TRUE(other.Execute("ROLLBACK"));
  EXPECT_EQ(storedAutoLogin("alice"), 0);
}

TEST_F(Settings, RunClosesWithCodeEightAndIsNotMaximisedFromItsCaption) {
  int result = 0;
  bool maximised = true;
  // The callback runs once Run has shown the window. It double-clicks inside the caption strip at
  // (200,10), records whether that maximised the window and then clicks close, which ends Run.
  mc::test::whenWindowShown("SetMain", [&](QWidget* widget) {
    EXPECT_EQ(widget->windowTitle(), "CSetMainDlg");
    EXPECT_EQ(widget->size(), QSize(500, 400));
    QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(200, 10));
    QApplication::processEvents();
    maximised = widget->isMaximized();
    QTest::mouseClick(widget->findChild<QAbstractButton*>("closebtn"), Qt::LeftButton);
  });
  CSetDlg window(environment());
  // Run does not return until the close button is clicked, and then it returns kClosedCode.
  result = window.Run(mc::kNoWindow);
  EXPECT_EQ(result, CSetDlg::kClosedCode);
  EXPECT_FALSE(maximised);
}
