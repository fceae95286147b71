/*
 * Builds a live wall over a logged-in coordinator and opens cameras into its panes. SetUp loads
 * the catalogue and gives the logic pane render targets, then creates and exposes the host window
 * before attaching the wall, so the wall gets a real window handle. TearDown runs in the reverse
 * order: it closes live views, resets the wall, clears the main handle and then runs the base
 * tear-down.
 */
#include "tests/ui/LiveWallFixture.h"

#include <QTest>

#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "ui/lib/WindowWnd.h"
#include "ui/video/PaneRenderTarget.h"

namespace mc::test {

void LiveWallTest::SetUp() {
  coordtest::CoordinatorTest::SetUp();
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, ""));
  logic().setRenderTargets(paneRenderTargetFactory());
  host.Create(mc::kNoWindow, QStringLiteral("wall"), ui::UI_WNDSTYLE_FRAME, 0, 0, 0, 1000, 760);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  AppContext::instance().mainHwnd = host.GetHWND();
  wall = std::make_unique<CVideoPanelHandle>(CVideoPanelHandle::kLive, &owner);
  ASSERT_TRUE(wall->attach(host.GetHWND()));
  wall->setPosition(20, 20);
  wall->setSize(960, 720);
}

void LiveWallTest::TearDown() {
  if (auto coordinator = AppContext::instance().getMainLogic()) coordtest::closeEveryLiveView(*coordinator);
  wall.reset();
  AppContext::instance().mainHwnd = mc::kNoWindow;
  coordtest::CoordinatorTest::TearDown();
}

int LiveWallTest::openInWall(const SxtParamPtr& camera, mc::WindowHandle* window) {
  int index = wall->selectedIndex();
  mc::WindowHandle pane = mc::kNoWindow;
  // pane starts as kNoWindow and receives the window of the free pane that openLive draws into.
  EXPECT_TRUE(wall->findFreePane(index, pane));
  // openLive gives 1 on success. The camera id is streamed so a failure names the camera. The trim
  // is passed for both the top and bottom bars.
  EXPECT_EQ(logic().openLive(pane, camera, kPaneBarTrim, kPaneBarTrim), 1) << camera->id;
  wall->assignCamera(index, camera);
  wall->select(index);
  if (window) *window = pane;
  return index;
}

}  // namespace mc::test
