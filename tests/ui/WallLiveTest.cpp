// The wall with live cameras of platform-sim under Xvfb: the coordinator
// opens each camera into a pane's window, the camera's own pipeline draws it
// there through the pane render target with OpenGL, and every pane shows its
// camera's picture (the colour bars and the camera's number); the pane bars
// act on the real live view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <cmath>

#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "tests/ui/LiveWallFixture.h"
#include "tests/ui/PanePictureSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WallTestSupport.h"
#include "ui/lib/ControlOps.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/MyVideoPanel.h"

namespace {

using mc::test::waitUntil;

// The resolution of each simulated camera's picture. The same 352 x 288 rectangle is the source
// for both checkPanePicture and stripShowsNumber.
constexpr int kWidth = 352, kHeight = 288;
// Rows at the top and at the bottom of each pane that must stay pane background. The picture's
// rectangle `dest` is the pane shrunk by this many rows on both edges.
constexpr int kBarTrim = mc::test::kPaneBarTrim;

// One node with four cameras whose ids end in their number. EveryPaneShowsItsOwnCamera reads that
// number back with substr(5), so "cam-a3" gives 3.
const char* const kFourCameras = R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "bitrate": 1200,
                     "capabilities": {"qp": true, "setTime": true}},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Yard", "type": 9, "cameras": [
    {"id": "cam-a1", "name": "A", "number": 1}, {"id": "cam-a2", "name": "B", "number": 2},
    {"id": "cam-a3", "name": "C", "number": 3}, {"id": "cam-a4", "name": "D", "number": 4}]}]
})";

class WallLive : public mc::test::LiveWallTest {
 protected:
  std::string config() const override { return kFourCameras; }

  void SetUp() override {
    LiveWallTest::SetUp();
    // Collects the camera records under every node. The assertion that follows ends each test
    // unless exactly the four configured cameras came back.
    for (const IParamPtr& node : logic().getNodes())
      for (const IParamPtr& child : node->children())
        if (auto camera = std::dynamic_pointer_cast<SxtParam>(child)) cameras.push_back(camera);
    ASSERT_EQ(cameras.size(), 4u);
  }

  // Opens the camera the way the main window does, its pane waiting for the
  // first picture; its slot.
  int open(const SxtParamPtr& camera) {
    // openInWall fills `window` with the pane's window handle. Posting MSG_PANE_LOADING to it
    // starts the waiting animation as the main window does, so showsVideo has to see that
    // animation end.
    mc::WindowHandle window = mc::kNoWindow;
    const int index = openInWall(camera, &window);
    mc::post<mc::msg::MSG_PANE_LOADING>(window);
    return index;
  }

  bool showsVideo(int slot) {
    MyVideoPanel* pane = wall->pane(slot);
    // Needs a picture, a stopped animation and at least three frames taken, so a single early
    // frame does not pass.
    return pane->showsVideo() && !pane->isAnimating() && pane->videoStats().taken >= 3;
  }

  std::vector<SxtParamPtr> cameras;
};

TEST_F(WallLive, EveryPaneShowsItsOwnCamera) {
  std::vector<int> taken;
  // In layout 4 each open takes the next free pane, which is why the slots must come out as 0 to
  // 3.
  for (const auto& camera : cameras) taken.push_back(open(camera));
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3})) << "the four panes of layout 4";
  for (int slot : taken) ASSERT_TRUE(waitUntil([&] { return showsVideo(slot); }, 20000)) << "slot " << slot;

  mc::test::saveSnapshot(host.GetWidget()->grab().toImage(), "wall-live-four");
  for (int slot : taken) {
    MyVideoPanel* pane = wall->pane(slot);
    EXPECT_EQ(pane->surfaceKind(), VideoSurfaceKind::OpenGL);
    const QImage shown = pane->grabPane().convertToFormat(QImage::Format_RGB32);
    mc::test::saveSnapshot(shown, QString("wall-live-pane%1").arg(slot));
    const QRect dest(0, kBarTrim, pane->width(), pane->height() - 2 * kBarTrim);
    EXPECT_EQ(mc::test::countPixelsOff(shown, QRect(0, 0, pane->width(), kBarTrim), kPaneBackground), 0)
        << "the top trim, slot " << slot;
    // Maps the whole 352 x 288 source into `dest`. The next check lets at most one sample in fifty
    // differ, so 800 samples allow up to 16 mismatches.
    const auto check = mc::test::checkPanePicture(shown, dest, {0, 0, kWidth, kHeight}, kWidth, kHeight, 8);
    EXPECT_GT(check.sampled, 800);
    EXPECT_LE(check.mismatches, check.sampled / 50) << "slot " << slot << ": " << check.report.toStdString();
    QString why;
    // The expected number comes from the pane's camera id, not from its slot. A pane drawing
    // another camera's picture therefore fails even when the slots are in order.
    const int number = std::stoi(wall->cameraOfPane(slot)->id.substr(5));
    EXPECT_TRUE(mc::test::stripShowsNumber(shown, dest, kWidth, kHeight, number, &why))
        << "slot " << slot << ": " << why.toStdString();
  }
}

TEST_F(WallLive, ClosingACameraErasesItsPaneAndTheOthersPlayOn) {
  for (int i = 0; i < 2; ++i) open(cameras[static_cast<std::size_t>(i)]);
  ASSERT_TRUE(waitUntil([&] { return showsVideo(0) && showsVideo(1); }, 20000));
  // Closing the live view and clearing the pane's record are separate calls. The pane is only
  // grabbed once showsVideo turns false.
  logic().closeLive(cameras[0]);
  wall->assignCamera(0, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !wall->pane(0)->showsVideo(); }, 5000));
  const QImage erased = wall->pane(0)->grabPane().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(mc::test::countPixelsOff(erased, erased.rect(), kPaneBackground), 0);
  // Pane 1 must keep drawing after pane 0 closed: more than five further frames within five
  // seconds.
  const std::uint64_t before = wall->pane(1)->videoStats().taken;
  EXPECT_TRUE(waitUntil([&] { return wall->pane(1)->videoStats().taken > before + 5; }, 5000));

  // The pane is free again and the camera opens anew in it.
  EXPECT_EQ(open(cameras[2]), 0);
  EXPECT_TRUE(waitUntil([&] { return showsVideo(0); }, 20000));
}

TEST_F(WallLive, TheClockButtonSetsTheCameraClock) {
  open(cameras[1]);
  ASSERT_TRUE(waitUntil([&] { return showsVideo(0); }, 20000));
  // Set only after the picture is up and before moveBars puts the bars on pane 0, so that the time
  // button is shown.
  cameras[1]->setTimeEnabled = true;  // as MSG_CAMERA_PARAMS tells the main window
  wall->moveBars(0);
  auto* clock = wall->bottomBar()->FindControl<QAbstractButton>("timeBtn");
  ASSERT_NE(clock, nullptr);
  ASSERT_FALSE(clock->isHidden());
  QString first, second;
  // The handler is registered before the click because the box appears while the click is handled.
  // It keeps both texts: the first must be the success text, and the second is the clock the bar
  // reported.
  mc::test::whenWindowShown("MyMessageBox", [&](QWidget* box) {
    first = ui::GetText(box->findChild<QWidget*>("TextOne"));
    second = ui::GetText(box->findChild<QWidget*>("TextTwo"));
    QTest::mouseClick(box->findChild<QAbstractButton*>("BtnOK"), Qt::LeftButton);
  });
  QTest::mouseClick(clock, Qt::LeftButton);
  EXPECT_EQ(first, QStringLiteral("同步时间成功"));
  // Polled for up to five seconds until the simulator's control reply for cam-a2 reports the same
  // clock string the box showed.
  ASSERT_TRUE(waitUntil([&] { return controlJson("camera cam-a2")["clock"].asString() == second.toStdString(); }, 5000))
      << "the camera's clock is " << controlJson("camera cam-a2")["clock"].asString() << ", the bar said "
      << second.toStdString();
}

}  // namespace
