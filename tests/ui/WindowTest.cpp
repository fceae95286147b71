// The window base: layouts, control look-up, custom controls, modal runs,
// posted messages and timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <map>
#include <thread>

#include "common/Messages.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/ProgressUI.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/lib/WindowRegistry.h"

namespace {

using mc::test::TestSkin;
using mc::test::TestWindow;
using mc::test::waitUntil;
using mc::test::widgetItem;

// A custom control the test window builds for the class name "RealyTree".
class FakeTree : public CListUI {
 public:
  using CListUI::CListUI;
};

// Each test gets a fresh TestSkin whose Main.xml holds every control the tests look up: a titled
// label, a panel with a button and a line edit, the custom class RealyTree, a class Unknown
// declared only as extending QLabel, a two-page stacked widget, a progress bar and a label hidden
// from the start.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second argument declares RealyTree and Unknown with their base classes, and that
    // declaration is what lets Fallback be built as a plain QLabel when the factory returns
    // nothing for Unknown.
    skin.writeLayout("Main.xml",
                     widgetItem("QLabel", "Title", R"(<property name="text"><string>标题</string></property>)") +
                         R"(<item><widget class="QWidget" name="Panel"><layout class="QHBoxLayout" name="pl">)" +
                         widgetItem("QPushButton", "BtnOK") + widgetItem("QLineEdit", "UserEdit") +
                         R"(</layout></widget></item>)" + widgetItem("RealyTree", "PlayRelayList") +
                         widgetItem("Unknown", "Fallback") + widgetItem("QStackedWidget", "switch",
                             R"(<widget class="QWidget" name="page0"/><widget class="QWidget" name="page1"/>)") +
                         widgetItem("QProgressBar", "InitPress") +
                         widgetItem("QLabel", "recodrIcon", R"(<property name="visible" stdset="0"><bool>false</bool></property>)"),
                     R"(<customwidgets>
  <customwidget><class>RealyTree</class><extends>QWidget</extends><header>tree.h</header></customwidget>
  <customwidget><class>Unknown</class><extends>QLabel</extends><header>unknown.h</header></customwidget>
 </customwidgets>)",
                     R"(<property name="caption" stdset="0"><number>30</number></property>)");
  }
  TestSkin skin;
};

// The factory has to be set before Create, since controls are built while the layout loads. Create
// asks for 900 by 600, yet the checks at the end expect the 320 by 240 that comes from the layout
// itself.
TEST_F(WindowTest, LoadsTheLayoutAndFindsControlsByName) {
  TestWindow window(skin.dir(), "Main.xml");
  window.factory = [](const QString& className, QWidget* parent) -> QWidget* {
    // Returning nullptr for every other class leaves those controls to the default construction,
    // so only PlayRelayList becomes a FakeTree.
    return className == "RealyTree" ? new FakeTree(parent) : nullptr;
  };
  ASSERT_NE(window.Create(mc::kNoWindow, "测试", ui::UI_WNDSTYLE_FRAME, 0, 0, 0, 900, 600), mc::kNoWindow);
  EXPECT_TRUE(window.initialised);
  EXPECT_EQ(window.GetWidget()->objectName(), "TestWindow");
  EXPECT_EQ(window.GetWidget()->windowTitle(), "测试");

  EXPECT_EQ(window.FindControl<QLabel>("Title")->text(), "标题");
  EXPECT_NE(window.FindControl<QPushButton>("BtnOK"), nullptr);
  EXPECT_NE(window.FindControl<QLineEdit>("UserEdit"), nullptr);
  EXPECT_NE(dynamic_cast<FakeTree*>(window.FindControl("PlayRelayList")), nullptr) << "built by CreateControl";
  EXPECT_NE(window.FindControl<QLabel>("Fallback"), nullptr) << "unknown classes fall back to their base";
  // Qt class names in the layout map onto the library's own controls: the QStackedWidget comes
  // back as a CTabLayoutUI and the QProgressBar as a CProgressUI.
  EXPECT_NE(window.FindControl<CTabLayoutUI>("switch"), nullptr);
  EXPECT_NE(window.FindControl<CProgressUI>("InitPress"), nullptr);
  EXPECT_EQ(window.FindControl("NoSuchControl"), nullptr);
  // Visibility is read only after the window is shown, because a child of a hidden top-level
  // widget never reports isVisible as true.
  window.ShowWindow();
  EXPECT_TRUE(window.FindControl("Title")->isVisible());
  // The visible property carries stdset=0, so it is not a standard Qt property, and the window
  // still turns it into a hidden control.
  EXPECT_FALSE(window.FindControl("recodrIcon")->isVisible()) << "hidden by its layout";
  // An empty name finds nothing, rather than the first widget whose objectName happens to be
  // empty.
  EXPECT_EQ(window.FindControl(""), nullptr);

  QWidget* panel = window.FindControl("Panel");
  // FindSubControl searches only the descendants of the widget it is given: BtnOK sits in Panel's
  // layout, while Title is a sibling of Panel and is not found.
  EXPECT_EQ(WindowImplBase::FindSubControl(panel, "BtnOK"), window.FindControl("BtnOK"));
  EXPECT_EQ(WindowImplBase::FindSubControl(panel, "Title"), nullptr) << "only inside the container";

  EXPECT_EQ(window.GetWidget()->size(), QSize(320, 240)) << "the layout's own size wins";
  // FromHandle and FromWidget both lead back to the same TestWindow, the second one starting from
  // any control inside it.
  EXPECT_EQ(CWindowWnd::FromHandle(window.GetHWND()), &window);
  EXPECT_EQ(CWindowWnd::FromWidget(window.FindControl("BtnOK")), &window);
}

// A file that is absent and one cut off in the middle of a tag both make Create fail as a whole.
// There is no handle and no initialisation, the window counts as closed, and ShowModal refuses
// with -1, just as it does for a window that was never created.
TEST_F(WindowTest, MissingOrBrokenLayoutFailsCreate) {
  skin.write("Broken.xml", "<ui version=\"4.0\"><widget class=\"QWidget\"");
  for (const QString& file : {QString("Missing.xml"), QString("Broken.xml")}) {
    SCOPED_TRACE(file.toStdString());
    TestWindow window(skin.dir(), file);
    EXPECT_EQ(window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_DIALOG), mc::kNoWindow);
    EXPECT_FALSE(window.initialised);
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(window.ShowModal(), -1);
  }
  TestWindow never(skin.dir(), "Main.xml");
  EXPECT_EQ(never.ShowModal(), -1) << "a window never created";
}

// A worker thread posts MSG_CLOSE_WAIT with code 5 through the handle while the test thread sits
// in ShowModal. The handler closes with the message's wParam, and ShowModal returns that code.
TEST_F(WindowTest, ShowModalReturnsTheCodeAWorkerPostedCloseFor) {
  TestWindow window(skin.dir(), "Main.xml");
  const mc::WindowHandle handle = window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_POPUP_CAPTION);
  ASSERT_NE(handle, mc::kNoWindow);
  // Records which thread ran the handler, to show that a message posted from the worker is
  // delivered on the thread running ShowModal.
  std::thread::id handlerThread;
  window.onMessage = [&](const mc::WindowMessage& m) {
    handlerThread = std::this_thread::get_id();
    if (m.id != mc::msg::MSG_CLOSE_WAIT) return false;
    window.Close(static_cast<int>(m.wParam));
    return true;
  };
  std::thread worker([handle] {
    // The pause makes it likely that ShowModal is already waiting when the message arrives; the
    // next test covers a close that comes first.
    QThread::msleep(20);
    mc::post<mc::msg::MSG_CLOSE_WAIT>(handle, 5);
  });
  const int result = window.ShowModal();
  // Joined before any check, so the worker's post has certainly finished.
  worker.join();
  EXPECT_EQ(result, 5);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_FALSE(window.GetWidget()->isVisible());
  // After the modal run the handle is no longer a window, so a later post is refused and returns
  // false.
  EXPECT_FALSE(ui::isWindow(handle));
  EXPECT_FALSE(mc::post<mc::msg::MSG_CLOSE_WAIT>(handle)) << "a closed window takes no messages";
}

TEST_F(WindowTest, CloseBeforeShowModalReturnsAtOnce) {
  TestWindow window(skin.dir(), "Main.xml");
  ASSERT_NE(window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_POPUP_CAPTION), mc::kNoWindow);
  window.Close(3);
  // ShowModal starts only after both calls, yet it returns 3, not 4.
  window.Close(4);  // only the first close counts
  EXPECT_EQ(window.ShowModal(), 3);
}

// The payload's deleter counts releases. After Close and a 30 ms spin of the event loop, the
// queued MSG_MENU_COMMAND has not reached messages, and its string was freed exactly once.
TEST_F(WindowTest, MessageQueuedBeforeCloseNeverReachesTheHandler) {
  TestWindow window(skin.dir(), "Main.xml");
  const mc::WindowHandle handle = window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_POPUP_CAPTION);
  std::atomic<int> frees{0};
  ASSERT_TRUE(mc::post<mc::msg::MSG_MENU_COMMAND>(handle, std::shared_ptr<std::string>(new std::string("x"),
                                                                                        [&](std::string* p) {
                                                                                          delete p;
                                                                                          ++frees;
                                                                                        })));
  window.Close(1);
  mc::test::spinFor(30);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(frees, 1);
}

// Two 10 ms timers run side by side. 1074 kills itself in its first tick, so its count stops at 1,
// while 1326 runs until it is killed from outside, and a second KillTimer on it reports false.
TEST_F(WindowTest, TimersTickAsTimerMessagesUntilKilled) {
  TestWindow window(skin.dir(), "Main.xml");
  ASSERT_NE(window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_FRAME), mc::kNoWindow);
  std::map<std::uintptr_t, int> ticks;
  window.onMessage = [&](const mc::WindowMessage& m) {
    if (m.id != ui::kMsgTimer) return false;
    // The timer's id arrives in wParam, so each id keeps its own count in the map.
    ++ticks[m.wParam];
    if (m.wParam == 1074) window.KillTimer(1074);  // killed from its own tick
    return true;
  };
  EXPECT_TRUE(window.SetTimer(1326, 10));
  EXPECT_TRUE(window.SetTimer(1074, 10));
  ASSERT_TRUE(waitUntil([&] { return ticks[1326] >= 3; }));
  EXPECT_EQ(ticks[1074], 1);
  EXPECT_TRUE(window.KillTimer(1326));
  EXPECT_FALSE(window.KillTimer(1326));
  const int after = ticks[1326];
  mc::test::spinFor(50);
  // No tick may arrive during 50 ms of event processing once KillTimer has returned.
  EXPECT_EQ(ticks[1326], after);

  // Timers end with the window.
  EXPECT_TRUE(window.SetTimer(1225, 10));
  window.Close(1);
  mc::test::spinFor(50);
  // count is used rather than operator[], so the check does not itself create an entry for 1225.
  // Close ended that timer before its first tick, and SetTimer on a closed window returns false.
  EXPECT_EQ(ticks.count(1225), 0u);
  EXPECT_FALSE(window.SetTimer(1225, 10));
}

// If the second SetTimer did not replace the 60 s period, no tick would come within the 2 s wait;
// two ticks show that the 10 ms period took over.
TEST_F(WindowTest, ResettingATimerChangesItsPeriod) {
  TestWindow window(skin.dir(), "Main.xml");
  ASSERT_NE(window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_FRAME), mc::kNoWindow);
  int ticks = 0;
  // For a timer message ++ticks is at least 1 and so counts as true; for any other message the &&
  // stops at the id check and the count is untouched.
  window.onMessage = [&](const mc::WindowMessage& m) { return m.id == ui::kMsgTimer && ++ticks; };
  window.SetTimer(9, 60000);
  window.SetTimer(9, 10);
  EXPECT_TRUE(waitUntil([&] { return ticks >= 2; }, 2000));
}

TEST_F(WindowTest, CentresOverItsOwnerAndBlocksItWhileModal) {
  // The third constructor argument names the widget, which is how whenWindowShown below finds the
  // child.
  TestWindow owner(skin.dir(), "Main.xml", "Owner");
  ASSERT_NE(owner.Create(mc::kNoWindow, "owner", ui::UI_WNDSTYLE_FRAME, 0, 100, 80), mc::kNoWindow);
  owner.GetWidget()->move(100, 80);
  TestWindow child(skin.dir(), "Main.xml", "Child");
  ASSERT_NE(child.Create(owner.GetHWND(), "child", ui::UI_WNDSTYLE_POPUP_CAPTION), mc::kNoWindow);
  child.GetWidget()->resize(100, 60);
  // CenterWindow places the child's frame centre on its owner's, so the two centres compare equal
  // after the owner was moved to 100, 80 and the child resized to 100 by 60.
  child.CenterWindow();
  EXPECT_EQ(child.GetWidget()->frameGeometry().center(), owner.GetWidget()->frameGeometry().center());

  bool ownerBlocked = false;
  // The callback runs once the child is shown, inside ShowModal's loop. It therefore sees the
  // child as the active modal widget with window modality, which blocks only its owner, and
  // closing there with 2 ends the run.
  mc::test::whenWindowShown("Child", [&](QWidget*) {
    ownerBlocked = QApplication::activeModalWidget() == child.GetWidget() &&
                   child.GetWidget()->windowModality() == Qt::WindowModal;
    child.Close(2);
  });
  EXPECT_EQ(child.ShowModal(), 2);
  EXPECT_TRUE(ownerBlocked);
}

TEST_F(WindowTest, CaptionDoubleClickMaximisesOnlyWindowsThatCanBe) {
  struct Case {
    std::uint32_t style;
    bool maximised;
  };
  // A frame window maximises on a double click, while a dialog stays as it is.
  for (const Case& c : {Case{ui::UI_WNDSTYLE_FRAME, true}, Case{ui::UI_WNDSTYLE_DIALOG, false}}) {
    TestWindow window(skin.dir(), "Main.xml");
    ASSERT_NE(window.Create(mc::kNoWindow, "x", c.style), mc::kNoWindow);
    window.GetWidget()->show();
    // The double click lands on the Title label at 5, 5 rather than on the window itself, and it
    // still decides the window's maximised state.
    QTest::mouseDClick(window.FindControl("Title"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(window.GetWidget()->isMaximized(), c.maximised) << c.style;
  }
}

// onMessage is set before Create, so nothing sent while the window is built is missed. The handler
// only records each message and returns false for all of them.
TEST_F(WindowTest, MovesSizesAndKeysReachTheMessageHandler) {
  TestWindow window(skin.dir(), "Main.xml");
  std::vector<mc::WindowMessage> raw;
  window.onMessage = [&](const mc::WindowMessage& m) {
    raw.push_back(m);
    return false;
  };
  ASSERT_NE(window.Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_FRAME), mc::kNoWindow);
  window.GetWidget()->resize(400, 300);
  window.GetWidget()->move(30, 40);
  window.GetWidget()->show();
  QTest::keyClick(window.GetWidget(), Qt::Key_Return);
  // Looks for one recorded message whose id, wParam and lParam all match exactly.
  auto has = [&](std::uint32_t id, std::uintptr_t w, std::intptr_t l) {
    return std::any_of(raw.begin(), raw.end(),
                       [&](const mc::WindowMessage& m) { return m.id == id && m.wParam == w && m.lParam == l; });
  };
  // The size message is waited for, since the resize may reach the handler later. By then Return
  // must have produced both a key-down and a key-up, each carrying Qt::Key_Return in wParam and 0
  // in lParam.
  ASSERT_TRUE(waitUntil([&] { return has(ui::kMsgSize, 400, 300); }));
  EXPECT_TRUE(has(ui::kMsgKeyDown, Qt::Key_Return, 0));
  EXPECT_TRUE(has(ui::kMsgKeyUp, Qt::Key_Return, 0));
}

}  // namespace
