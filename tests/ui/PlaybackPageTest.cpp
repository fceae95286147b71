// The main window's playback page against platform-sim under Xvfb: cameras
// opened for playback from the playback tree and from the pane bar, the
// record search with its day rules, the day options and the time bar, a
// click on the bar seeking, and the playback controls as the simulator sees
// them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "camera/CCameraPlayBack.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/ui/PanePictureSupport.h"
#include "tests/ui/MainWindowSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/PlayProgressUI.h"
#include "ui/lib/ControlOps.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/mainwnd/PlaybackPage.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/video/PaneRenderTarget.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/MyVideoPanel.h"

namespace {

using mc::test::MessageBoxes;
using mc::test::spinFor;
using mc::test::waitUntil;

// Same size as the catalogue's camera defaults, 128 × 64.
constexpr int kWidth = 128, kHeight = 64;
// Only the upper 48 rows are compared with the test picture; the lower 16 are not checked.
constexpr int kSceneRows = 48;  // above the strip of 16 rows
// SetUp waits until the playback wall is 255 pixels narrower than this, its settled layout.
constexpr int kWindowWidth = 1200, kWindowHeight = 900;

// Two cameras recorded yesterday and today, a third never recorded, and an
// expired one.
const char* const kCatalogue = R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "width": 128, "height": 64, "fps": 10, "bitrate": 200},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Yard", "type": 9, "cameras": [
    {"id": "cam-p1", "name": "Dock", "number": 5,
     "recordings": [{"day": -1, "segments": [[60, 300]]}, {"day": 0, "segments": [[0, 200], [600, 900]]}]},
    {"id": "cam-p2", "name": "Lane", "number": 6,
     "recordings": [{"day": 0, "segments": [[0, 1440]]}]},
    {"id": "cam-p3", "name": "Roof", "number": 7},
    {"id": "cam-old", "name": "Old", "expires": "2020-01-01",
     "recordings": [{"day": 0, "segments": [[0, 1440]]}]}]}]
})";

// The day `offset` days from today, in the form the relay's time params and the day options use.
QString dayText(int offset) { return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd"); }

class PlaybackPageTest : public coordtest::CoordinatorTest {
 protected:
  std::string config() const override { return kCatalogue; }

  // Order matters here. The login comes first, then its permission is replaced with "01;03", since
  // the pane-bar test shows "01" alone hides the playback buttons. The catalogue is then loaded
  // with the login's node version. Only after that is the window built, and the wait ensures the
  // wall has its final size.
  void SetUp() override {
    coordtest::CoordinatorTest::SetUp();
    connectAndLogin();
    AppContext& context = AppContext::instance();
    context.updateLoginResults([&](LoginResults& r) { r.permission = "01;03"; });
    ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
    window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(mc::test::showMainWindow(logic(), *window, kWindowWidth, kWindowHeight));
    ASSERT_TRUE(waitUntil([&] { return page()->wall()->area().width == kWindowWidth - 255; }));
  }

  // The window is closed through the coordinator and destroyed before the base teardown, while the
  // simulator connection still exists.
  void TearDown() override {
    mc::test::closeMainWindow(logic(), window.get());
    window.reset();  // the page closes its playbacks
    coordtest::CoordinatorTest::TearDown();
  }

  CPlaybackPage* page() const { return window->playbackPage(); }
  CVideoPanelHandle* wall() const { return page()->wall(); }

  // Searches by object name below the window's widget and gives nullptr when nothing matches, so
  // callers assert before use.
  template <class T = QWidget>
  T* control(const char* name) const {
    return window->GetWidget()->findChild<T*>(name);
  }

  // Hands the click notification straight to the window's Notify, the path a control's click
  // takes, so the handler has run when this returns.
  void click(const char* name) {
    QWidget* sender = control(name);
    ASSERT_NE(sender, nullptr) << name;
    TNotifyUI msg{ui::kNotifyClick, sender, 0, 0, {}};
    window->Notify(msg);
  }

  void showPage() {
    control<QAbstractButton>("Playback")->click();
    ASSERT_EQ(window->currentPage(), CMainWnd::kPlaybackPage);
  }

  // Null when the id is unknown or its param is not an SxtParam.
  SxtParamPtr camera(const std::string& id) { return std::dynamic_pointer_cast<SxtParam>(logic().findParam(id)); }
  // Null while the camera has no playback open, which the tests use to see whether one was opened
  // or closed.
  std::shared_ptr<CCameraPlayBack> playback(const std::string& id) { return logic().getPlayback(camera(id)); }

  // A double click on the camera's row of the playback tree.
  void activate(const std::string& id) {
    CTreeNode* node = page()->tree()->FindRow(logic().findParam(id));
    ASSERT_TRUE(node && node->row) << id;
    TNotifyUI msg{ui::kNotifyItemActivate, node->row, 0, 0, {}};
    window->Notify(msg);
  }

  // Three pictures taken and no animation means the grab below shows decoded video and not the
  // pane's placeholder.
  bool showsVideo(int slot) {
    MyVideoPanel* pane = wall()->pane(slot);
    return pane && pane->showsVideo() && !pane->isAnimating() && pane->videoStats().taken >= 3;
  }

  // Searches the selected pane's recordings between two days (offsets from
  // today).
  void search(int firstDay, int lastDay) {
    control<QDateTimeEdit>("StartTime")->setDate(QDate::currentDate().addDays(firstDay));
    control<QDateTimeEdit>("EndTime")->setDate(QDate::currentDate().addDays(lastDay));
    click("searchrecording");
  }

  // The camera's playback as the simulator plays it.
  Json::Value simPlayback(const std::string& id) { return controlJson("camera " + id)["playbacks"][0]; }

  // The minute of the day the page reported last; -1 before any.
  int reportedMinute() {
    // Needs at least "yyyy-MM-dd HH:mm". Characters 11–12 are the hour and 14–15 the minute, so a
    // text ending " 10:05" gives 605.
    const std::string& text = page()->lastTime();
    if (text.size() < 16) return -1;
    return std::stoi(text.substr(11, 2)) * 60 + std::stoi(text.substr(14, 2));
  }

  // Clicks the time bar where it shows `second` of the day.
  void clickBarAt(int second) {
    auto* bar = control<CPlayProgressUI>("playbackprogress");
    // Rounds the pixel up so the pixel's second is not before `second`. At ten minutes on the
    // bar's width, one pixel is one second and the click names exactly that second.
    const int x = static_cast<int>(std::ceil(bar->view().xOf(second, bar->width())));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
  }

  // Turns the wheel over the time bar where it shows `second`.
  void zoomBarAt(int second, int steps) {
    auto* bar = control<CPlayProgressUI>("playbackprogress");
    // 120 is one wheel notch. Three notches from the whole day go 86400 → 21600 → 3600 → 600
    // seconds.
    const QPointF at(std::ceil(bar->view().xOf(second, bar->width())), bar->height() / 2.0);
    QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar, &wheel);
  }

  // Param `name` of the last command of `kind` the relay received; "" before
  // any.
  std::string lastRelayParam(int kind, const std::string& name) {
    // The simulator answers "ok " followed by the command's JSON; any other answer gives "". A
    // failed parse leaves a null value, whose param also reads "".
    const std::string answer = sim->command("last relay1 " + std::to_string(kind));
    if (answer.rfind("ok ", 0) != 0) return {};
    Json::Value command;
    Json::Reader().parse(answer.substr(3), command);
    return command["params"][name].asString();
  }
  // Waits until that param reads `expected` (commands go out asynchronously).
  bool relayGot(int kind, const std::string& name, const std::string& expected) {
    return waitUntil([&] { return lastRelayParam(kind, name) == expected; });
  }

  std::unique_ptr<CMainWnd> window;
};

// With no playback yet the search is disabled and play is hidden. Each activation takes the next
// free pane and selects it, so the second camera ends up selected and named.
TEST_F(PlaybackPageTest, TwoCamerasOpenFromTheTreeAndShowTheirRecordedPictures) {
  showPage();
  EXPECT_FALSE(control("searchrecording")->isEnabled()) << "no playback yet";
  EXPECT_TRUE(control("play")->isHidden());
  activate("cam-p1");
  activate("cam-p2");
  ASSERT_NE(playback("cam-p1"), nullptr);
  ASSERT_NE(playback("cam-p2"), nullptr);
  EXPECT_EQ(wall()->cameraOfPane(0), camera("cam-p1"));
  EXPECT_EQ(wall()->cameraOfPane(1), camera("cam-p2"));
  EXPECT_EQ(wall()->selectedIndex(), 1);
  EXPECT_EQ(ui::GetText(control("showname")), "Lane");
  EXPECT_TRUE(control("searchrecording")->isEnabled());
  EXPECT_FALSE(control("recodrBtn")->isHidden());

  for (int slot : {0, 1}) {
    ASSERT_TRUE(waitUntil([&] { return showsVideo(slot); }, 20000)) << "slot " << slot;
    MyVideoPanel* pane = wall()->pane(slot);
    const QImage shown = pane->grabPane().convertToFormat(QImage::Format_RGB32);
    // Pane rows are scaled in the same ratio as the 48 checked picture rows out of 64. Up to one
    // sample in fifty may miss, within a tolerance of 8 levels.
    const QRect scene(0, 0, pane->width(), pane->height() * kSceneRows / kHeight);
    const auto check = mc::test::checkPanePicture(shown, scene, {0, 0, kWidth, kSceneRows}, kWidth, kHeight, 8);
    EXPECT_GT(check.sampled, 300);
    EXPECT_LE(check.mismatches, check.sampled / 50) << "slot " << slot << ": " << check.report.toStdString();
  }

  // Opened again: its pane is selected and the coordinator's refusal shown.
  MessageBoxes boxes;
  // No new playback is opened; the existing pane 0 is selected and a message box is shown.
  activate("cam-p1");
  EXPECT_EQ(wall()->selectedIndex(), 0);
  EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("已经在回放中！")});
  // An expired camera is refused, a camera without recordings gets the
  // platform's text.
  activate("cam-old");
  activate("cam-p3");
  // Both texts arrive, in the order the cameras were activated, and the expired camera gets no
  // playback.
  EXPECT_EQ(boxes.take(), (std::vector<QString>{QStringLiteral("该摄像头过期"), QStringLiteral("前端设备不支持")}));
  EXPECT_EQ(playback("cam-old"), nullptr);
}

TEST_F(PlaybackPageTest, TheSearchKeepsToSevenDaysAndShowsTheRecordedDays) {
  showPage();
  activate("cam-p1");
  ASSERT_NE(playback("cam-p1"), nullptr);
  MessageBoxes boxes;
  struct Case {
    int first, last;
    const char* message;  // null: accepted
  };
  // The span counts calendar days including both ends, so −6 … 0 is seven and −7 … 0 is eight.
  const Case cases[] = {
      {-6, 0, nullptr},                 // seven calendar days
      {-7, 0, "查询间隔不能大于7天！"},
      {0, -1, "时间段不正确！"},
      {-9, -3, nullptr},                // accepted, nothing recorded then
      {0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " … " << c.last);
    // Clearing the simulator's counters first lets a refused case prove that no kind-4 request
    // left.
    sim->controlOk("reset-stats");
    search(c.first, c.last);
    const std::vector<QString> shown = boxes.take();
    if (c.message) {
      EXPECT_EQ(shown, std::vector<QString>{QString::fromUtf8(c.message)});
      EXPECT_EQ(controlJson("stats")["relay1"]["requests"]["4"].asInt(), 0) << "refused before any request";
    } else {
      // An accepted search asks from the first day's 00:00:00 to the last day's 23:59:59.
      EXPECT_TRUE(relayGot(4, "startTime", dayText(c.first).toStdString() + " 00:00:00")) << lastRelayParam(4, "startTime");
      EXPECT_TRUE(relayGot(4, "stopTime", dayText(c.last).toStdString() + " 23:59:59")) << lastRelayParam(4, "stopTime");
      // Only the −9 … −3 case falls wholly before cam-p1's recordings on days −1 and 0, so only it
      // reports none.
      if (c.last < -1) {
        EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("该时间段内没有录像")});
      }
    }
  }

  // The days the simulator recorded, the first one selected with its stretches.
  search(-3, 0);
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(page()->dayOptions(), (std::vector<std::string>{dayText(-1).toStdString(), dayText(0).toStdString()}));
  EXPECT_EQ(page()->selectedDay(), dayText(-1).toStdString());
  auto* bar = control<CPlayProgressUI>("playbackprogress");
  EXPECT_EQ(bar->GetSegments(), (std::vector<CPlayProgressUI::Segment>{{60, 300}}));
  ASSERT_TRUE(page()->selectDay(dayText(0).toStdString()));
  EXPECT_EQ(bar->GetSegments(), (std::vector<CPlayProgressUI::Segment>{{0, 200}, {600, 900}}));
  EXPECT_TRUE(relayGot(4, "type", "0")) << lastRelayParam(4, "type");
  // The first item searches with type 0 and any other with type 1.
  control<QComboBox>("huifangleixing")->setCurrentIndex(1);
  search(0, 0);
  EXPECT_TRUE(relayGot(4, "type", "1")) << lastRelayParam(4, "type") << "any item but the first searches alarms";
  boxes.take();
}

TEST_F(PlaybackPageTest, AClickOnTheBarSeeksAndTheControlsReachTheRelay) {
  showPage();
  activate("cam-p1");
  activate("cam-p2");
  // Pane 0, cam-p1, becomes the pane the search, the bar and the controls act on.
  wall()->select(0);
  search(0, 0);
  ASSERT_EQ(page()->selectedDay(), dayText(0).toStdString());
  ASSERT_TRUE(waitUntil([&] { return reportedMinute() >= 0; }, 10000)) << "position reports after the search";

  // 10:05 on the bar, zoomed to ten minutes around it so the click lands on
  // the second: the play time moves there.
  zoomBarAt(605 * 60, 3);
  ASSERT_EQ(control<CPlayProgressUI>("playbackprogress")->view().span, 600);
  clickBarAt(605 * 60);
  // Command 7 carries the seek time with its seconds.
  EXPECT_TRUE(relayGot(7, "posTime", dayText(0).toStdString() + " 10:05:00")) << lastRelayParam(7, "posTime");
  // Playback may already have run on into the next minute, so 606 is allowed.
  ASSERT_TRUE(waitUntil([&] { return reportedMinute() >= 605 && reportedMinute() <= 606; }, 10000))
      << page()->lastTime();
  ASSERT_TRUE(waitUntil([&] { return control<CPlayProgressUI>("playbackprogress")->GetPosition() >= 605; }));
  EXPECT_EQ(ui::GetText(control("showtime")).toStdString(), page()->lastTime());

  // Pause and resume: the buttons swap and the relay hears command 8.
  click("pause");
  EXPECT_FALSE(control("play")->isHidden());
  EXPECT_TRUE(control("pause")->isHidden());
  // The simulator's own state is checked as well as the button swap: command 8 carries type 0 to
  // pause and 1 to resume, and the playback's state reads 0 while paused.
  ASSERT_TRUE(waitUntil([&] { return simPlayback("cam-p1")["paused"].asBool(); }));
  EXPECT_TRUE(relayGot(8, "type", "0")) << lastRelayParam(8, "type");
  EXPECT_EQ(playback("cam-p1")->playState.load(), 0);
  click("play");
  EXPECT_TRUE(control("play")->isHidden());
  ASSERT_TRUE(waitUntil([&] { return !simPlayback("cam-p1")["paused"].asBool(); }));
  EXPECT_TRUE(relayGot(8, "type", "1")) << lastRelayParam(8, "type");

  // Faster, faster, slower: the reported speed beside the time.
  click("fastforward");
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("showspeed")) == QStringLiteral("2×"); }));
  click("fastforward");
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("showspeed")) == QStringLiteral("4×"); }));
  for (int i = 0; i < 3; ++i) click("rewind");
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("showspeed")) == QStringLiteral("1/2×"); }));
  EXPECT_DOUBLE_EQ(playback("cam-p1")->GetSpeed(), 0.5);
  click("fastforward");
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("showspeed")) == QStringLiteral("1×"); }));

  // Synchronise: the other pane's playback moves to the reported time
  // (cam-p2 played from midnight so far).
  const int minute = reportedMinute();
  const std::string reported = page()->lastTime();
  ASSERT_GE(minute, 605);
  click("synchronize");
  // Synchronising sends the other playback a seek to the reported minute with ":00" seconds. Its
  // simulator position must reach that minute, or the one after, on today's date.
  EXPECT_TRUE(relayGot(7, "posTime", reported + ":00")) << lastRelayParam(7, "posTime");
  ASSERT_TRUE(waitUntil([&] {
    const std::string position = simPlayback("cam-p2")["position"].asString();
    if (position.size() < 16 || position.substr(0, 10) != dayText(0).toStdString()) return false;
    const int at = std::stoi(position.substr(11, 2)) * 60 + std::stoi(position.substr(14, 2));
    return at >= minute && at <= minute + 1;
  }, 5000)) << simPlayback("cam-p2").toStyledString();

  // Close: the pane is free and the page has nothing to act on.
  click("closeplayback");
  EXPECT_EQ(playback("cam-p1"), nullptr);
  EXPECT_EQ(wall()->cameraOfPane(0), nullptr);
  EXPECT_TRUE(page()->dayOptions().empty());
  EXPECT_FALSE(control("searchrecording")->isEnabled());
  EXPECT_FALSE(control("pause")->isEnabled());
  EXPECT_EQ(ui::GetText(control("showname")), "");
  EXPECT_NE(playback("cam-p2"), nullptr) << "the other pane plays on";
}

TEST_F(PlaybackPageTest, KeysPauseAndChangeTheSpeedOfTheSelectedPane) {
  showPage();
  activate("cam-p2");
  // Keys go to the window and act on the selected pane: Space toggles the pause, Plus doubles the
  // speed and Minus halves it.
  QTest::keyClick(window->GetWidget(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return simPlayback("cam-p2")["paused"].asBool(); }));
  EXPECT_FALSE(control("play")->isHidden());
  QTest::keyClick(window->GetWidget(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return !simPlayback("cam-p2")["paused"].asBool(); }));
  QTest::keyClick(window->GetWidget(), Qt::Key_Plus);
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("showspeed")) == QStringLiteral("2×"); }));
  QTest::keyClick(window->GetWidget(), Qt::Key_Minus);
  QTest::keyClick(window->GetWidget(), Qt::Key_Minus);
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("showspeed")) == QStringLiteral("1/2×"); }));
}

TEST_F(PlaybackPageTest, ReportsForAnotherCameraThanTheSelectedPaneChangeNothing) {
  showPage();
  activate("cam-p1");
  search(0, 0);
  MessageBoxes boxes;
  // cam-p1 reports once a second; hold the page still while reports of other
  // cameras arrive.
  playback("cam-p1")->SetNotify(nullptr);
  spinFor(300);
  const std::string before = page()->lastTime();
  const QString shown = ui::GetText(control("showtime"));
  const int position = control<CPlayProgressUI>("playbackprogress")->GetPosition();
  const std::string today = dayText(0).toStdString();
  // None of these may change the page: a report for another camera, one with an empty camera id,
  // and one for the selected camera with no time.
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(window->GetHWND(), PlaybackTimeReport{"cam-p2", today + " 13:13"});
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(window->GetHWND(), PlaybackTimeReport{"", today + " 13:14"});
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(window->GetHWND(), PlaybackTimeReport{"cam-p1", ""});
  spinFor(200);
  EXPECT_EQ(page()->lastTime(), before);
  EXPECT_EQ(ui::GetText(control("showtime")), shown);
  EXPECT_EQ(control<CPlayProgressUI>("playbackprogress")->GetPosition(), position);

  // The selected pane's camera: taken, and 00:00 leaves the marker alone
  // while 23:59 is the last minute.
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(window->GetHWND(), PlaybackTimeReport{"cam-p1", today + " 23:59"});
  ASSERT_TRUE(waitUntil([&] { return page()->lastTime() == today + " 23:59"; }));
  EXPECT_EQ(control<CPlayProgressUI>("playbackprogress")->GetPosition(), 1439);
  // The time is taken, but minute 0 leaves the bar's position at 1439.
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(window->GetHWND(), PlaybackTimeReport{"cam-p1", today + " 00:00"});
  ASSERT_TRUE(waitUntil([&] { return page()->lastTime() == today + " 00:00"; }));
  EXPECT_EQ(control<CPlayProgressUI>("playbackprogress")->GetPosition(), 1439);
  // A day without an option: no marker.
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(window->GetHWND(),
                                       PlaybackTimeReport{"cam-p1", dayText(-20).toStdString() + " 10:00"});
  ASSERT_TRUE(waitUntil([&] { return control<CPlayProgressUI>("playbackprogress")->GetPosition() == -1; }));
  EXPECT_TRUE(boxes.take().empty());
}

TEST_F(PlaybackPageTest, ThePaneBarAndTheTreeOpenPlaybackWhereTheRightsAllowIt) {
  // The live page: a camera plays, its bar offers playback.
  CTreeNode* live = window->liveTree()->FindRow(logic().findParam("cam-p2"));
  ASSERT_TRUE(live && live->row);
  TNotifyUI open{ui::kNotifyItemActivate, live->row, 0, 0, {}};
  window->Notify(open);
  ASSERT_TRUE(waitUntil([&] { return logic().getLive(camera("cam-p2")) != nullptr; }));
  window->liveWall()->moveBars(0);
  CWinSub* bar = window->liveWall()->bottomBar();
  ASSERT_FALSE(bar->FindControl("playbackBtn")->isHidden());
  QWidget* treeButton = WindowImplBase::FindSubControl(live->row, "playBackBtn");
  ASSERT_NE(treeButton, nullptr);
  EXPECT_FALSE(treeButton->isHidden());

  // Its click opens the camera's playback and shows the playback page.
  QTest::mouseClick(bar->FindControl<QAbstractButton>("playbackBtn"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->currentPage() == CMainWnd::kPlaybackPage; }));
  EXPECT_NE(playback("cam-p2"), nullptr);
  EXPECT_EQ(wall()->cameraOfPane(wall()->selectedIndex()), camera("cam-p2"));
  EXPECT_TRUE(control<QAbstractButton>("Playback")->isChecked());
  EXPECT_FALSE(control<QAbstractButton>("Realyplay")->isChecked());
  EXPECT_TRUE(window->liveWall()->pane(0)->isHidden()) << "the live wall is away";
  EXPECT_FALSE(wall()->pane(wall()->selectedIndex())->isHidden());

  // Without the right the buttons hide.
  AppContext::instance().updateLoginResults([&](LoginResults& r) { r.permission = "01"; });
  window->liveWall()->moveBars(0);
  EXPECT_TRUE(bar->FindControl("playbackBtn")->isHidden());
  mc::post<mc::msg::MSG_TREES_REBUILD>(window->GetHWND());
  spinFor(200);
  live = window->liveTree()->FindRow(logic().findParam("cam-p2"));
  ASSERT_TRUE(live && live->row);
  EXPECT_TRUE(WindowImplBase::FindSubControl(live->row, "playBackBtn")->isHidden());
  // The live view opened above is closed here; the playback windows close in TearDown.
  logic().closeLive(camera("cam-p2"));
}

TEST_F(PlaybackPageTest, AShiftDragOnTheBarExportsTheRangeOfEveryPaneAndCancelLeavesNoFile) {
  showPage();
  activate("cam-p1");
  activate("cam-p2");
  wall()->select(0);
  search(0, 0);
  const std::string day = dayText(0).toStdString();
  ASSERT_EQ(page()->selectedDay(), day);
  ASSERT_TRUE(waitUntil([&] { return playback("cam-p2") != nullptr; }));
  // File names in the capture folder, sorted. The error_code overload yields an empty list when
  // the folder cannot be read.
  const std::string folder = AppContext::instance().captureFolder();
  auto entries = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };

  // 10:05:00 to 10:05:03, dragged with Shift on the bar zoomed to ten minutes.
  zoomBarAt(605 * 60, 3);
  auto* bar = control<CPlayProgressUI>("playbackprogress");
  // At the ten-minute zoom a pixel is one second, so the two pixels are 3 s apart, as the
  // assertion checks.
  const int from = static_cast<int>(std::ceil(bar->view().xOf(605 * 60, bar->width())));
  const int to = static_cast<int>(std::ceil(bar->view().xOf(605 * 60 + 3, bar->width())));
  ASSERT_EQ(bar->secondsAt(to) - bar->secondsAt(from), 3);
  bool exported = false;
  // Registers the export dialog's handling before the drag. `exported` is checked right after the
  // release, so the dialog must have been shown and handled by the time mouseRelease returns.
  mc::test::whenWindowShown(
      QStringLiteral("导出录像"),
      [&](QWidget* dialog) {
        auto find = [dialog](const char* name) { return dialog->findChild<QWidget*>(name); };
        auto button = [dialog](const char* name) { return dialog->findChild<QAbstractButton*>(name); };
        auto status = [&] { return ui::GetText(find("exportStatus")); };
        auto running = [&] { return !button("exportBtn")->isEnabled(); };
        // The range text comes from the Shift-drag. At first only the selected pane's camera is
        // listed; exportAll adds the other playing pane.
        EXPECT_EQ(ui::GetText(find("exportRange")).toStdString(), day + " 10:05:00 — 10:05:03");
        EXPECT_EQ(ui::GetText(find("exportCameras")), QStringLiteral("Dock"));
        ASSERT_TRUE(button("exportAll")->isEnabled()) << "two panes play back";
        button("exportAll")->click();
        EXPECT_EQ(ui::GetText(find("exportCameras")), QStringLiteral("Dock、Lane"));

        QTest::mouseClick(button("exportBtn"), Qt::LeftButton);
        EXPECT_TRUE(running());
        ASSERT_TRUE(waitUntil([&] { return !running(); }, 60000));
        // The date with its dashes removed; each file is named by camera id, then start and end as
        // date plus HHMMSS.
        const std::string stamp = day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
        EXPECT_TRUE(status().startsWith(QStringLiteral("导出完成：2 个文件"))) << status().toStdString();
        EXPECT_EQ(entries(), (std::vector<std::string>{"cam-p1_" + stamp + "100500_" + stamp + "100503.mp4",
                                                       "cam-p2_" + stamp + "100500_" + stamp + "100503.mp4"}));

        // Again, cancelled at once: the files of the first export stay and
        // nothing else appears.
        QTest::mouseClick(button("exportBtn"), Qt::LeftButton);
        QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !running(); }, 20000));
        EXPECT_EQ(status().split('\n').front(), QStringLiteral("已取消导出"));
        EXPECT_EQ(entries().size(), 2u);
        exported = true;
        QTest::mouseClick(button("closebtn"), Qt::LeftButton);
      },
      20000);
  QTest::mousePress(bar, Qt::LeftButton, Qt::ShiftModifier, QPoint(from, bar->height() / 2));
  for (int x = from + 1; x <= to; ++x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, bar->height() / 2), bar->mapToGlobal(QPointF(x, bar->height() / 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(bar, &move);
  }
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::ShiftModifier, QPoint(to, bar->height() / 2));
  EXPECT_TRUE(exported);
  // The picked range stays on the bar after the dialog closes.
  EXPECT_EQ(bar->selection(), std::make_pair(605 * 60, 605 * 60 + 3));
}

}  // namespace
