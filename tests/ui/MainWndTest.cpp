// The main window against platform-sim under Xvfb: a real coordinator logged
// into the simulator, the window built from the skin, clicks sent through
// its Notify with the real controls, window messages posted as the
// coordinator, the wall and the menus post them. The panes show the cameras'
// own pictures (checked by pixel value against the simulator's test
// picture).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "camera/CCameraLogic.h"
#include "camera/CameraAbility.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/ui/PanePictureSupport.h"
#include "tests/ui/MainWindowSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/video/PaneRenderTarget.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/MyVideoPanel.h"
#include "ui/wall/PaneCommand.h"

namespace {

using mc::test::MessageBoxes;
using mc::test::spinFor;
using mc::test::waitUntil;

constexpr int kWidth = 128, kHeight = 64;  // small pictures, drawn large: the digits stay readable
constexpr int kBarTrim = 26;
constexpr int kWindowWidth = 1200, kWindowHeight = 900;

// Node n1 holds sixteen cameras numbered 1 … 16; node n2 a few for the
// single-camera cases (one off line, one expired); n3 is a node type
// without a menu, with room for three more cameras.
std::string catalogue() {
  std::string yard;
  for (int i = 1; i <= 16; ++i) {
    char camera[128];
    std::snprintf(camera, sizeof camera, R"(%s{"id": "cam-%02d", "name": "Yard %02d", "number": %d})", i > 1 ? ", " : "",
                  i, i, i);
    yard += camera;
  }
  return R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "width": 128, "height": 64, "fps": 10, "bitrate": 200,
                     "capabilities": {"qp": true, "setTime": true}},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [
    {"id": "n1", "name": "Yard", "type": 9, "cameras": [)" +
         yard + R"(]},
    {"id": "n2", "name": "Gate house", "type": 8, "cameras": [
      {"id": "cam-gate", "name": "Gate", "number": 21, "audio": {"codec": "g711a"},
       "capabilities": {"qp": true, "ptz": true, "audio": true, "speak": true, "setTime": true}},
      {"id": "cam-porch", "name": "Porch", "number": 22},
      {"id": "cam-shed", "name": "Shed", "number": 23},
      {"id": "cam-old", "name": "Old", "expires": "2020-01-01"}, {"id": "cam-dark", "name": "Dark", "online": false}]},
    {"id": "n3", "name": "Phones", "type": 2, "channels": 4,
     "cameras": [{"id": "cam-phone", "name": "Phone", "number": 31, "index": "1"}]}
  ]
})";
}

// The main window with the add-camera dialog replaced by a record of what
// it would have been given.
class RecordingMainWnd : public CMainWnd {
 public:
  std::vector<std::pair<std::string, std::string>> addCameraDialogs;  // node id, free channels

 protected:
  void openAddCameraDialog(const NodeParamPtr& node, const std::string& freeChannels) override {
    addCameraDialogs.emplace_back(node->id, freeChannels);
  }
};

class MainWndTest : public coordtest::CoordinatorTest {
 protected:
  std::string config() const override { return catalogue(); }

  void SetUp() override {
    coordtest::CoordinatorTest::SetUp();
    connectAndLogin();
    AppContext& context = AppContext::instance();
    ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
    window = std::make_unique<RecordingMainWnd>();
    window->setUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    ASSERT_TRUE(mc::test::showMainWindow(logic(), *window, kWindowWidth, kWindowHeight));
    ASSERT_TRUE(waitUntil([&] { return wall()->area().width == window->GetWidget()->width() - 255; }));
  }

  void TearDown() override {
    mc::test::closeMainWindow(logic(), window.get());
    window.reset();
    coordtest::CoordinatorTest::TearDown();
  }

  CVideoPanelHandle* wall() const { return window->liveWall(); }
  CFpRealyTree* tree() const { return window->liveTree(); }

  template <class T = QWidget>
  T* control(const char* name) const {
    return window->GetWidget()->findChild<T*>(name);
  }

  // A click as the control sends it.
  void click(const char* name) {
    QWidget* sender = control(name);
    ASSERT_NE(sender, nullptr) << name;
    TNotifyUI msg{ui::kNotifyClick, sender, 0, 0, {}};
    window->Notify(msg);
  }

  SxtParamPtr camera(const std::string& id) { return std::dynamic_pointer_cast<SxtParam>(logic().findParam(id)); }
  CTreeNode* row(const std::string& id) { return tree()->FindRow(logic().findParam(id)); }

  // A double click on the record's row of the live tree.
  void activate(const std::string& id) {
    CTreeNode* node = row(id);
    ASSERT_TRUE(node && node->row) << id;
    TNotifyUI msg{ui::kNotifyItemActivate, node->row, 0, 0, {}};
    window->Notify(msg);
  }

  bool playing(const std::string& id) {
    const auto view = logic().getLive(camera(id));
    return view && view->IsOpen();
  }

  template <std::uint32_t Id, typename... Payload>
  void post(Payload&&... payload) {
    mc::post<Id>(window->GetHWND(), std::forward<Payload>(payload)...);
  }

  bool showsVideo(int slot) {
    MyVideoPanel* pane = wall()->pane(slot);
    return pane && pane->showsVideo() && !pane->isAnimating() && pane->videoStats().taken >= 3;
  }

  std::string cameraIn(int slot) {
    const SxtParamPtr shown = wall()->cameraOfPane(slot);
    return shown ? shown->id : std::string();
  }

  // The names of the live tree's rows below the record's row.
  std::vector<std::string> childNames(const std::string& id) {
    std::vector<std::string> names;
    CTreeNode* node = row(id);
    for (int i = 0; node && i < CTreeList::ChildCount(node); ++i)
      names.push_back(CTreeList::ChildAt(node, i)->record->name);
    return names;
  }

  // The simulator's own catalogue: its nodes, a node's cameras.
  std::vector<std::string> serverNodes() {
    const Json::Value world = controlJson("catalogue");
    std::vector<std::string> ids;
    for (const Json::Value& node : world["nodes"]) ids.push_back(node["id"].asString());
    return ids;
  }
  std::vector<std::string> serverCameras(const std::string& nodeId) {
    const Json::Value world = controlJson("catalogue");
    std::vector<std::string> ids;
    for (const Json::Value& node : world["nodes"])
      if (node["id"].asString() == nodeId)
        for (const Json::Value& camera : node["cameras"]) ids.push_back(camera["id"].asString());
    return ids;
  }

  std::unique_ptr<RecordingMainWnd> window;
  std::vector<QUrl> opened;
};

TEST_F(MainWndTest, BuildsWithItsControlsAndPlacesTheWall) {
  EXPECT_EQ(window->GetWidget()->objectName(), "MainDlg");
  const char* const names[] = {"switch", "sonSwitch", "Realyplay", "Playback", "DevManage", "HKManage", "PlayRelayList",
                               "serachBtn", "serachEdit", "staticTree", "1", "4", "9", "16", "25", "36", "49", "64", "6",
                               "8", "FullDesk", "lunxun", "lunxunTime", "openallBtn", "closeallBtn", "refrushBtn",
                               "setBtn", "houtai", "cpu", "neicun", "bitstream"};
  for (const char* name : names) EXPECT_NE(control(name), nullptr) << name;
  EXPECT_NE(qobject_cast<CTabLayoutUI*>(control("switch")), nullptr);
  EXPECT_NE(qobject_cast<CTabLayoutUI*>(control("sonSwitch")), nullptr);
  EXPECT_NE(qobject_cast<CStaticTree*>(control("staticTree")), nullptr);
  EXPECT_EQ(window->liveTree(), control("PlayRelayList"));
  EXPECT_EQ(ui::GetText(control("lunxun")), "开始轮询");
  EXPECT_FALSE(control("setBtn")->isHidden());
  EXPECT_EQ(window->currentPage(), CMainWnd::kLivePage);
  EXPECT_EQ(window->splitCount(), 4);
  EXPECT_EQ(wall()->currentCount(), 4);

  // The trees show the catalogue.
  EXPECT_EQ(childNames("n2"), (std::vector<std::string>{"Gate", "Porch", "Shed", "Old", "Dark"}));
  EXPECT_EQ(CTreeList::ChildCount(row("n1")), 16);
  auto* map = qobject_cast<CRealyTree*>(control("staticTree"));
  EXPECT_NE(map->FindRow(logic().findParam("cam-porch")), nullptr);

  // The wall at 250,86, (W − 255) × (H − 128), also after a resize; its
  // panes cover the area the layout leaves for it.
  for (QSize size : {QSize(kWindowWidth, kWindowHeight), QSize(1000, 700)}) {
    window->GetWidget()->resize(size);
    ASSERT_TRUE(waitUntil([&] { return wall()->area().width == size.width() - 255; })) << size.width();
    EXPECT_EQ(wall()->area().left, 250);
    EXPECT_EQ(wall()->area().top, 86);
    EXPECT_EQ(wall()->area().height, size.height() - 128);
    const QRect area = control("LiveWallArea")->geometry().translated(control("LiveWallArea")->parentWidget()->mapTo(
        window->GetWidget(), QPoint(0, 0)));
    EXPECT_EQ(area, QRect(250, 86, size.width() - 255, size.height() - 128));
  }
  window->GetWidget()->resize(900, 600);
  ASSERT_TRUE(waitUntil([&] { return wall()->area().width == 900 - 255; }));
  EXPECT_EQ(window->GetWidget()->size(), QSize(900, 600));
  mc::test::saveSnapshot(window->GetWidget()->grab().toImage(), "mainwnd-900x600");

  // "houtai" opens the dispatcher's web server.
  click("houtai");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].host().toStdString(), sim->dispatcher().host);

  // The camera row's menu offers what this window does.
  CTreeNode* porch = row("cam-porch");
  ASSERT_TRUE(tree()->SelectRow(porch));
  TNotifyUI menu{ui::kNotifyNodeMenu, tree(), 0, 0, QPoint(40, 200)};
  window->Notify(menu);
  QMenu* shown = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown = m;
    return shown != nullptr;
  }));
  EXPECT_EQ(shown->objectName(), "MapDuiMenuSxt");
  std::vector<std::string> items;
  for (QAction* action : shown->actions())
    if (action->isVisible() && !action->isSeparator()) items.push_back(action->objectName().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"setsxtname", "rtmp", "delsxt"}));
  shown->close();

  // A row of type 2 has no menu.
  ASSERT_TRUE(tree()->SelectRow(row("n3")));
  window->Notify(menu);
  spinFor(200);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QMenu*>(w) && w->isVisible());
}

TEST_F(MainWndTest, StatisticsShowTheDataRateAndStopInFullScreen) {
  auto received = [] {
    AppContext& context = AppContext::instance();
    std::lock_guard lock(context.receivedBytesLock);
    return context.receivedBytes;
  };
  auto setReceived = [](std::int32_t bytes) {
    AppContext& context = AppContext::instance();
    std::lock_guard lock(context.receivedBytesLock);
    context.receivedBytes = bytes;
  };
  setReceived(5 * 1024 + 1000);
  ASSERT_TRUE(waitUntil([&] { return ui::GetText(control("bitstream")) == "5KB"; }, 3000));
  EXPECT_EQ(received(), 0) << "reset once read";
  // The processor and memory loads show once the baseline is taken.
  const QRegularExpression percent("^\\d{1,3}%$");
  ASSERT_TRUE(waitUntil([&] { return percent.match(ui::GetText(control("cpu"))).hasMatch(); }, 3000));
  EXPECT_TRUE(percent.match(ui::GetText(control("neicun"))).hasMatch()) << ui::GetText(control("neicun")).toStdString();

  // Full screen stops the read-outs (the wall posts MSG_STATS_STOP) ...
  click("FullDesk");
  ASSERT_TRUE(wall()->isFullScreen());
  spinFor(100);
  const QString shown = ui::GetText(control("bitstream"));
  setReceived(3 * 1024);
  spinFor(1500);
  EXPECT_EQ(ui::GetText(control("bitstream")), shown);
  EXPECT_EQ(received(), 3 * 1024);
  // ... and leaving it starts them again from zero.
  wall()->fullScreen(false);
  ASSERT_TRUE(waitUntil([&] { return received() == 0; }, 1000));
  EXPECT_TRUE(waitUntil([&] { return ui::GetText(control("bitstream")) == "0KB"; }, 3000));
}

TEST_F(MainWndTest, SplitButtonsAreRefusedWhileTheTourRuns) {
  MessageBoxes boxes;
  click("8");
  EXPECT_EQ(wall()->currentCount(), 8);
  EXPECT_EQ(window->splitCount(), 8);
  control<QLineEdit>("lunxunTime")->setText("5");
  click("lunxun");
  ASSERT_TRUE(window->tourRunning());
  EXPECT_EQ(window->tourPeriodMs(), 5000);
  EXPECT_EQ(ui::GetText(control("lunxun")), "停止轮询");
  EXPECT_FALSE(control("lunxunTime")->isEnabled());

  click("6");
  EXPECT_EQ(boxes.take(), std::vector<QString>{"请停止轮询后切换！"});
  EXPECT_EQ(wall()->currentCount(), 8) << "layout unchanged";
  EXPECT_EQ(window->splitCount(), 8);

  click("lunxun");
  EXPECT_FALSE(window->tourRunning());
  EXPECT_EQ(ui::GetText(control("lunxun")), "开始轮询");
  EXPECT_TRUE(control("lunxunTime")->isEnabled());
  click("6");
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(wall()->currentCount(), 6);
  EXPECT_EQ(window->splitCount(), 6);

  // Split buttons do nothing on another page.
  control<QAbstractButton>("Playback")->setChecked(true);
  click("16");
  EXPECT_EQ(window->splitCount(), 6);
}

TEST_F(MainWndTest, ARunningTourStopsEvenWhenTheWallLeftItsLayout) {
  MessageBoxes boxes;
  click("6");
  control<QLineEdit>("lunxunTime")->setText("30");
  click("lunxun");
  ASSERT_TRUE(window->tourRunning());
  // Selecting a pane beyond the layout grows the wall to 9 panes by itself.
  wall()->select(6);
  ASSERT_EQ(wall()->currentCount(), 9);
  click("lunxun");
  EXPECT_FALSE(window->tourRunning()) << "the tour can always be stopped";
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(ui::GetText(control("lunxun")), "开始轮询");
}

TEST_F(MainWndTest, TourStartsOnlyInLayoutsSixAndEightWithAnIntervalFromOneToSixty) {
  MessageBoxes boxes;
  click("lunxun");  // layout 4
  EXPECT_EQ(boxes.take(), std::vector<QString>{"只有特殊分屏（6屏和8屏）"});
  EXPECT_FALSE(window->tourRunning());

  click("8");
  for (const char* interval : {"0", "61", "", "ten", "-3"}) {
    control<QLineEdit>("lunxunTime")->setText(interval);
    click("lunxun");
    spinFor(50);
    EXPECT_TRUE(boxes.take().empty()) << interval;
    EXPECT_FALSE(window->tourRunning()) << interval;
    EXPECT_EQ(ui::GetText(control("lunxun")), "开始轮询") << interval;
  }
  control<QLineEdit>("lunxunTime")->setText("60");
  click("lunxun");
  EXPECT_TRUE(window->tourRunning());
  EXPECT_EQ(window->tourPeriodMs(), 60000);
}

TEST_F(MainWndTest, TourRotatesTheCamerasThroughTheLargePaneOnlyOnTheLivePage) {
  click("6");
  for (const char* id : {"cam-gate", "cam-porch", "cam-shed"}) activate(id);
  ASSERT_EQ((std::vector<std::string>{cameraIn(0), cameraIn(1), cameraIn(2)}),
            (std::vector<std::string>{"cam-gate", "cam-porch", "cam-shed"}));
  control<QLineEdit>("lunxunTime")->setText("1");
  click("lunxun");
  // One step at once, then one a second.
  EXPECT_EQ(cameraIn(0), "cam-porch");
  EXPECT_EQ(cameraIn(2), "cam-gate");
  ASSERT_TRUE(waitUntil([&] { return cameraIn(0) == "cam-shed"; }, 3000));
  ASSERT_TRUE(waitUntil([&] { return cameraIn(0) == "cam-gate"; }, 3000));
  EXPECT_EQ(wall()->currentCount(), 6);

  // On the playback page the ticks take no step.
  control<QAbstractButton>("Playback")->setChecked(true);
  ASSERT_EQ(window->currentPage(), CMainWnd::kPlaybackPage);
  EXPECT_TRUE(wall()->pane(0)->isHidden()) << "the live panes hide with their page";
  const std::string large = cameraIn(0);
  spinFor(2500);
  EXPECT_EQ(cameraIn(0), large);

  control<QAbstractButton>("Realyplay")->setChecked(true);
  ASSERT_EQ(window->currentPage(), CMainWnd::kLivePage);
  EXPECT_FALSE(wall()->pane(0)->isHidden());
  EXPECT_TRUE(waitUntil([&] { return cameraIn(0) != large; }, 3000));
}

TEST_F(MainWndTest, DoubleClickOnANodeFillsASixteenPaneWallWithItsCameras) {
  activate("n1");
  EXPECT_EQ(wall()->currentCount(), 16) << "the wall grows to show sixteen";
  for (int slot = 0; slot < 16; ++slot) {
    char id[16];
    std::snprintf(id, sizeof id, "cam-%02d", slot + 1);
    EXPECT_EQ(cameraIn(slot), id) << "each pane is taken at once";
    // The cameras open on the window's open pool.
    EXPECT_TRUE(waitUntil([&] { return CRealyTree::IconOf(row(id)) == "sxt-open.png"; }, 10000)) << id;
  }
  for (int slot = 0; slot < 16; ++slot)
    ASSERT_TRUE(waitUntil([&] { return showsVideo(slot); }, 30000)) << "slot " << slot;

  mc::test::saveSnapshot(window->GetWidget()->grab().toImage(), "mainwnd-live-16");
  for (int slot = 0; slot < 16; ++slot) {
    MyVideoPanel* pane = wall()->pane(slot);
    const QImage shown = pane->grabPane().convertToFormat(QImage::Format_RGB32);
    const QRect dest(0, kBarTrim, pane->width(), pane->height() - 2 * kBarTrim);
    const auto check = mc::test::checkPanePicture(shown, dest, {0, 0, kWidth, kHeight}, kWidth, kHeight, 8, 4);
    EXPECT_GT(check.sampled, 300) << "slot " << slot;
    EXPECT_LE(check.mismatches, check.sampled / 50) << "slot " << slot << ": " << check.report.toStdString();
    QString why;
    EXPECT_TRUE(mc::test::stripShowsNumber(shown, dest, kWidth, kHeight, slot + 1, &why))
        << "slot " << slot << ": " << why.toStdString();
  }
  // The streams' data rate reaches the read-out.
  EXPECT_TRUE(waitUntil([&] { return ui::GetText(control("bitstream")).chopped(2).toInt() > 0; }, 5000));

  // "closeallBtn" ends every view and frees every pane.
  click("closeallBtn");
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(cameraIn(slot), "") << slot;
  EXPECT_FALSE(playing("cam-07"));
  EXPECT_EQ(CRealyTree::IconOf(row("cam-07")), "sxt-in.png");
}

namespace {

// A relay address where nothing answers: the listener's queue is full and
// every further connection attempt is dropped, so a connect waits until its
// limit, as for a relay that is gone.
class UnreachableRelay {
 public:
  UnreachableRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 0);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~UnreachableRelay() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  std::string port() const { return std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  int fillers_[3] = {-1, -1, -1};
};

// The longest time the UI thread went without running a 10 ms timer.
class StallMeter {
 public:
  StallMeter() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(10);
  }
  // Counts the time since the last tick too (a stall still going on).
  qint64 longest() {
    tick();
    return longest_;
  }

 private:
  void tick() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace

// "全部打开" with the sixteen cameras of n1 behind a relay that cannot be
// reached: each opening waits for the 3 s connect limit. The window must go
// on answering meanwhile (before, the click held it for 16 × 3 s), each pane
// shows its waiting animation until its camera's opening failed, and the
// reachable cameras play.
TEST_F(MainWndTest, OpenAllWithUnreachableRelaysKeepsTheWindowAnswering) {
  UnreachableRelay relay;
  std::vector<std::string> unreachable;
  for (int i = 1; i <= 16; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "cam-%02d", i);
    unreachable.push_back(id);
    camera(id)->transpondIp = "127.0.0.1";
    camera(id)->transpondPort = relay.port();
  }
  const std::vector<std::string> reachable = {"cam-gate", "cam-porch", "cam-shed", "cam-phone"};

  StallMeter meter;
  click("openallBtn");
  EXPECT_EQ(window->camerasOpening(), 20u);
  std::vector<std::string> shown;
  for (int slot = 0; slot < 64; ++slot)
    if (!cameraIn(slot).empty()) shown.push_back(cameraIn(slot));
  EXPECT_EQ(shown.size(), 20u) << "every camera has its pane at once";
  for (const std::string& id : unreachable) {
    const int slot = wall()->findPaneOfCamera(camera(id));
    ASSERT_GE(slot, 0) << id;
    EXPECT_TRUE(waitUntil([&] { return wall()->pane(slot)->isAnimating(); })) << id;
  }

  ASSERT_TRUE(waitUntil([&] { return window->camerasOpening() == 0; }, 60000));
  const qint64 longest = meter.longest();
  // One connect limit is 3 s: a stall that long means an opening ran on the UI thread.
  EXPECT_LT(longest, 2000) << "the UI thread stalled for " << longest << " ms";
  std::printf("longest stall of the UI thread while 20 cameras opened (16 unreachable): %lld ms\n",
              static_cast<long long>(longest));

  for (const std::string& id : unreachable) {
    EXPECT_FALSE(playing(id)) << id;
    EXPECT_EQ(wall()->findPaneOfCamera(camera(id)), -1) << id << ": its pane is free again";
  }
  for (const std::string& id : reachable) {
    EXPECT_TRUE(playing(id)) << id;
    const int slot = wall()->findPaneOfCamera(camera(id));
    ASSERT_GE(slot, 0) << id;
    EXPECT_TRUE(waitUntil([&] { return showsVideo(slot); }, 30000)) << id;
  }
  for (int slot = 0; slot < 64; ++slot)
    if (cameraIn(slot).empty()) {
      EXPECT_FALSE(wall()->pane(slot)->isAnimating()) << slot;
    }

  // Closing all while cameras are still being opened frees their panes at
  // once; what opens afterwards is closed again.
  click("closeallBtn");
  click("openallBtn");
  EXPECT_GT(window->camerasOpening(), 0u);
  click("closeallBtn");
  for (int slot = 0; slot < 64; ++slot) EXPECT_EQ(cameraIn(slot), "") << slot;
  ASSERT_TRUE(waitUntil([&] { return window->camerasOpening() == 0; }, 60000));
  EXPECT_TRUE(waitUntil([&] {
    return std::none_of(reachable.begin(), reachable.end(), [&](const std::string& id) { return playing(id); });
  }, 10000)) << "cameras opened after the close are closed again";
  EXPECT_LT(meter.longest(), 2000);
}

TEST_F(MainWndTest, DoubleClickTogglesACameraAndRefusesExpiredAndOffLineOnes) {
  MessageBoxes boxes;
  activate("cam-gate");
  ASSERT_TRUE(playing("cam-gate"));
  EXPECT_EQ(cameraIn(0), "cam-gate");
  EXPECT_EQ(CRealyTree::IconOf(row("cam-gate")), "sxt-open.png");
  activate("cam-porch");
  EXPECT_EQ(cameraIn(1), "cam-porch");

  // A playing camera closes ...
  activate("cam-gate");
  EXPECT_FALSE(playing("cam-gate"));
  EXPECT_EQ(cameraIn(0), "");
  EXPECT_EQ(CRealyTree::IconOf(row("cam-gate")), "sxt-in.png");
  // ... and opens again in the first free pane from the selected one.
  wall()->select(2);
  activate("cam-gate");
  EXPECT_TRUE(playing("cam-gate"));
  EXPECT_EQ(cameraIn(2), "cam-gate");
  EXPECT_TRUE(boxes.take().empty());

  activate("cam-old");
  activate("cam-dark");
  EXPECT_EQ(boxes.take(), (std::vector<QString>{"该摄像头过期", "该摄像头不在线，无法播放"}));
  EXPECT_FALSE(playing("cam-old"));
  EXPECT_FALSE(playing("cam-dark"));

  // The node's double click skips both without a word.
  activate("n2");
  EXPECT_TRUE(waitUntil([&] { return playing("cam-shed") && window->camerasOpening() == 0; }, 10000));
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_FALSE(playing("cam-dark"));

  // Selecting a pane selects its camera's row; the top bar's stop button
  // closes the selected pane's camera.
  wall()->select(wall()->findPaneOfCamera(camera("cam-porch")));
  ASSERT_NE(tree()->SelectedNode(), nullptr);
  EXPECT_EQ(tree()->SelectedNode()->record->id, "cam-porch");
  post<mc::msg::MSG_PANE_COMMAND>(std::make_shared<PaneCommand>(PaneCommand{"cam-porch", PaneCommand::kStop, 0}));
  EXPECT_TRUE(waitUntil([&] { return !playing("cam-porch"); }));
  // "closenode" closes the rest of the node.
  ASSERT_TRUE(tree()->SelectRow(row("n2")));
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("erweima"));
  spinFor(100);
  EXPECT_TRUE(playing("cam-gate")) << "\"erweima\" does nothing";
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("closenode"));
  EXPECT_TRUE(waitUntil([&] { return !playing("cam-gate") && !playing("cam-shed"); }));
}

TEST_F(MainWndTest, ACameraGoingOffLineChangesItsIconAndMovesDown) {
  ASSERT_EQ(childNames("n2"), (std::vector<std::string>{"Gate", "Porch", "Shed", "Old", "Dark"}));
  // On-line rows first, each group keeping its order.
  auto reordered = [&](std::vector<std::string> names) {
    std::stable_partition(names.begin(), names.end(), [&](const std::string& name) {
      for (const IParamPtr& child : logic().findParam("n2")->children())
        if (child->name == name) return child->online.load();
      return false;
    });
    return names;
  };
  auto onlineCount = [&] {
    int count = 0;
    for (const IParamPtr& child : logic().findParam("n2")->children()) count += child->online ? 1 : 0;
    return count;
  };
  const int online = onlineCount();
  sim->controlOk("camera-online cam-gate 0");
  ASSERT_TRUE(waitUntil([&] { return CRealyTree::IconOf(row("cam-gate")) == "sxt-out.png"; }, 5000));
  EXPECT_FALSE(camera("cam-gate")->online);
  std::vector<std::string> expected = reordered({"Gate", "Porch", "Shed", "Old", "Dark"});
  EXPECT_EQ(expected.front(), "Porch");
  EXPECT_EQ(childNames("n2"), expected);
  EXPECT_EQ(ui::GetText(WindowImplBase::FindSubControl(row("n2")->row, "numText")),
            QString("[%1/5]").arg(online - 1));

  sim->controlOk("camera-online cam-gate 1");
  ASSERT_TRUE(waitUntil([&] { return CRealyTree::IconOf(row("cam-gate")) == "sxt-in.png"; }, 5000));
  EXPECT_EQ(childNames("n2"), reordered(expected));
  EXPECT_EQ(ui::GetText(WindowImplBase::FindSubControl(row("n2")->row, "numText")), QString("[%1/5]").arg(online));
}

TEST_F(MainWndTest, DeletingACameraFromTheMenuRemovesItOnTheServerAndInTheTree) {
  MessageBoxes boxes;
  activate("cam-porch");
  ASSERT_TRUE(playing("cam-porch"));
  ASSERT_TRUE(tree()->SelectRow(row("cam-porch")));
  // Answered late enough for the waiting window to be seen.
  sim->controlOk("delay logic 45 300");
  bool waited = false;
  mc::test::whenWindowShown("请稍后", [&](QWidget*) { waited = true; });
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("delsxt"));
  ASSERT_TRUE(waitUntil([&] { return !logic().findParam("cam-porch"); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return childNames("n2") == std::vector<std::string>{"Gate", "Shed", "Old", "Dark"}; },
                        10000));
  EXPECT_TRUE(waited) << "the request ran behind the waiting window";
  EXPECT_EQ(cameraIn(0), "") << "its pane was freed";
  EXPECT_EQ(serverCameras("n2"), (std::vector<std::string>{"cam-gate", "cam-shed", "cam-old", "cam-dark"}));
  EXPECT_EQ(requests(45), 1);
  EXPECT_TRUE(boxes.take().empty());

  // A refused deletion says so and keeps the camera.
  sim->controlOk("override logic 45 status 0");
  ASSERT_TRUE(tree()->SelectRow(row("cam-shed")));
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("delsxt"));
  ASSERT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }, 10000));
  EXPECT_EQ(boxes.take(), std::vector<QString>{"删除失败"});
  EXPECT_NE(row("cam-shed"), nullptr);
}

TEST_F(MainWndTest, NodeMenuAddsOnFreeChannelsAndDeletesTheNode) {
  MessageBoxes boxes;
  // A full node says so; one with room offers its free channels.
  ASSERT_TRUE(tree()->SelectRow(row("n2")));
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("addchannel"));
  ASSERT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.take(), std::vector<QString>{"通道已满"});
  ASSERT_TRUE(tree()->SelectRow(row("n3")));
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("addchannel"));
  ASSERT_TRUE(waitUntil([&] { return !window->addCameraDialogs.empty(); }));
  EXPECT_EQ(window->addCameraDialogs[0], (std::pair<std::string, std::string>{"n3", "0;2;3;"}));
  EXPECT_TRUE(boxes.take().empty());

  // "delnode" closes the node's cameras, deletes it on the server as the
  // logged-in user and reloads.
  activate("cam-phone");
  ASSERT_TRUE(playing("cam-phone"));
  ASSERT_TRUE(tree()->SelectRow(row("n3")));
  post<mc::msg::MSG_MENU_COMMAND>(std::make_shared<std::string>("delnode"));
  ASSERT_TRUE(waitUntil([&] { return !logic().findParam("n3") && tree()->FindRow(logic().findParam("n2")); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return CTreeList::ChildCount(tree()->GetRoot()) == 2; }, 10000));
  EXPECT_FALSE(playing("cam-phone"));
  for (int slot = 0; slot < 64; ++slot) EXPECT_EQ(cameraIn(slot), "") << slot;
  const Json::Value last = controlJson("last logic 27");
  EXPECT_EQ(last["params"]["sonId"].asString(), "u1");
  EXPECT_EQ(last["params"]["nodeId"].asString(), "n3");
  EXPECT_EQ(serverNodes(), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_TRUE(boxes.take().empty());
}

TEST_F(MainWndTest, CameraParamsForANodeOrAnUnknownIdChangeNothing) {
  auto ability = [](const std::string& id, int level) {
    return std::make_shared<CameraAbility>(CameraAbility{id, true, level, true, true, true, true});
  };
  auto flags = [&](const std::string& id) {
    const SxtParamPtr c = camera(id);
    return std::vector<int>{c->enableQp, c->viedoQp, c->ptzEnabled, c->audioEnabled, c->speakEnabled, c->setTimeEnabled};
  };
  std::map<std::string, std::vector<int>> before;
  for (const char* id : {"cam-gate", "cam-porch", "cam-01"}) before[id] = flags(id);
  post<mc::msg::MSG_CAMERA_PARAMS>(ability("n2", 5));
  post<mc::msg::MSG_CAMERA_PARAMS>(ability("no-such-camera", 5));
  spinFor(200);
  for (const auto& [id, values] : before) EXPECT_EQ(flags(id), values) << id;

  // A camera's own record takes them; a level outside 1 … 5 is no level.
  post<mc::msg::MSG_CAMERA_PARAMS>(ability("cam-gate", 5));
  ASSERT_TRUE(waitUntil([&] { return camera("cam-gate")->viedoQp == 5; }));
  EXPECT_EQ(flags("cam-gate"), (std::vector<int>{1, 5, 1, 1, 1, 1}));
  post<mc::msg::MSG_CAMERA_PARAMS>(ability("cam-gate", 0));
  spinFor(200);
  EXPECT_EQ(camera("cam-gate")->viedoQp, 5);
}

TEST_F(MainWndTest, SnapshotOfThePaneAndItsFailure) {
  activate("cam-gate");
  ASSERT_TRUE(waitUntil([&] { return showsVideo(0); }, 20000));
  const std::filesystem::path folder = AppContext::instance().capturePath;
  auto pictures = [&] {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
      if (entry.path().extension() == ".jpeg") ++count;
    return count;
  };
  bool saved = false;
  mc::test::whenWindowShown("PictrueDlg", [&](QWidget* notice) {
    saved = true;
    QTest::mouseClick(notice->findChild<QAbstractButton*>("BtnOK"), Qt::LeftButton);
  }, 10000);
  post<mc::msg::MSG_PANE_COMMAND>(std::make_shared<PaneCommand>(PaneCommand{"cam-gate", PaneCommand::kSnapshot, 0}));
  ASSERT_TRUE(waitUntil([&] { return saved; }, 10000));
  EXPECT_EQ(pictures(), 1u);

  // The camera goes off line: no picture comes within the second.
  MessageBoxes boxes;
  sim->controlOk("camera-online cam-gate 0");
  spinFor(1500);
  const auto view = logic().getLive(camera("cam-gate"));
  ASSERT_TRUE(view);
  post<mc::msg::MSG_PANE_COMMAND>(std::make_shared<PaneCommand>(PaneCommand{"cam-gate", PaneCommand::kSnapshot, 0}));
  ASSERT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }, 10000));
  EXPECT_EQ(boxes.take(), std::vector<QString>{"抓屏失败"});
  EXPECT_FALSE(view->snapshotRequested) << "the failed request is withdrawn";
  EXPECT_EQ(pictures(), 1u);
}

TEST_F(MainWndTest, AFolderSavedInTheSettingsWindowTakesTheNextSnapshotOfAPlayingCamera) {
  activate("cam-gate");
  ASSERT_TRUE(waitUntil([&] { return showsVideo(0); }, 20000));
  mc::test::TempFolder chosen;
  MessageBoxes boxes;
  int opened = 0;
  // The settings window runs modally from "setBtn": the folder is put in
  // its field (as the folder dialog would), saved, and the window closed.
  mc::test::whenWindowShown("SetMain", [&](QWidget* settings) {
    ++opened;
    // A second click while it is open opens no second window.
    click("setBtn");
    settings->findChild<QLineEdit*>("filesavepath")->setText(QString::fromStdString(chosen.path()));
    QTest::mouseClick(settings->findChild<QAbstractButton*>("screenshotsaveset"), Qt::LeftButton);
    QTest::mouseClick(settings->findChild<QAbstractButton*>("closebtn"), Qt::LeftButton);
  }, 10000);
  click("setBtn");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(boxes.take(), std::vector<QString>{"保存成功"});
  EXPECT_EQ(AppContext::instance().captureFolder(), chosen.path());

  bool saved = false;
  mc::test::whenWindowShown("PictrueDlg", [&](QWidget* notice) {
    saved = true;
    QTest::mouseClick(notice->findChild<QAbstractButton*>("BtnOK"), Qt::LeftButton);
  }, 10000);
  post<mc::msg::MSG_PANE_COMMAND>(std::make_shared<PaneCommand>(PaneCommand{"cam-gate", PaneCommand::kSnapshot, 0}));
  ASSERT_TRUE(waitUntil([&] { return saved; }, 10000));
  std::size_t pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(chosen.path()))
    if (entry.path().extension() == ".jpeg" && entry.path().filename().string().rfind("cam-gate-", 0) == 0) ++pictures;
  EXPECT_EQ(pictures, 1u) << "the camera opened before the change writes into the new folder";
}

TEST_F(MainWndTest, RefreshReloadsTheCatalogueAndTheSearchFindsRows) {
  MessageBoxes boxes;
  const int before = requests(22);
  click("refrushBtn");
  EXPECT_EQ(boxes.take(), std::vector<QString>{"刷新成功！"});
  EXPECT_EQ(requests(22), before + 1) << "the reload asked the server's catalogue version";

  control<QLineEdit>("serachEdit")->setText("yard 1");
  click("serachBtn");
  ASSERT_NE(tree()->SelectedNode(), nullptr);
  EXPECT_EQ(tree()->SelectedNode()->record->id, "cam-10");
  // Return in the edit searches on.
  QTest::keyClick(control("serachEdit"), Qt::Key_Return);
  EXPECT_EQ(tree()->SelectedNode()->record->id, "cam-11");
}

}  // namespace

// The playback buttons show where the account may play back ("03"). The PTZ
// and talk buttons follow the camera's capabilities and open their windows
// (pane commands 4 and 6).
TEST_F(MainWndTest, ThePaneBarOffersWhatTheCameraReports) {
  AppContext::instance().updateLoginResults([&](LoginResults& r) { r.permission = "03"; });
  post<mc::msg::MSG_TREES_REBUILD>();
  spinFor(200);
  CTreeNode* gate = row("cam-gate");
  ASSERT_TRUE(gate && gate->row);
  QWidget* treePlayback = WindowImplBase::FindSubControl(gate->row, "playBackBtn");
  ASSERT_NE(treePlayback, nullptr);
  EXPECT_FALSE(treePlayback->isHidden()) << "the account may play back";

  // The camera reports every capability when it opens.
  activate("cam-gate");
  ASSERT_TRUE(waitUntil([&] { return playing("cam-gate"); }));
  ASSERT_TRUE(waitUntil([&] { return camera("cam-gate")->ptzEnabled && camera("cam-gate")->speakEnabled; }));
  spinFor(200);
  CWinSub* bar = wall()->bottomBar();
  ASSERT_EQ(bar->camera(), camera("cam-gate"));
  for (const char* shown :
       {"picBtn", "soundBtn", "playbackBtn", "recodrBtn", "zoomBtn", "videoQP", "yuntaiBtn", "speakBtn"})
    EXPECT_FALSE(bar->FindControl(shown)->isHidden()) << shown;

  // "yuntaiBtn" opens the PTZ window of the camera, "speakBtn" its talk window.
  for (const auto& [button, windowClass] :
       {std::pair{"yuntaiBtn", QStringLiteral("CYunTaiDlg")}, std::pair{"speakBtn", QStringLiteral("对讲")}}) {
    bool shown = false;
    mc::test::whenWindowShown(windowClass, [&](QWidget* w) {
      shown = true;
      QTest::mouseClick(w->findChild<QAbstractButton*>("closebtn"), Qt::LeftButton);
    }, 20000);
    QTest::mouseClick(bar->FindControl<QAbstractButton>(button), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return shown; }, 20000)) << button;
    spinFor(100);
  }

  // A camera without PTZ or talk shows neither.
  activate("cam-porch");
  ASSERT_TRUE(waitUntil([&] { return playing("cam-porch"); }));
  ASSERT_TRUE(waitUntil([&] { return bar->camera() == camera("cam-porch"); }));
  spinFor(200);
  for (const char* hidden : {"yuntaiBtn", "speakBtn"}) EXPECT_TRUE(bar->FindControl(hidden)->isHidden()) << hidden;
}
