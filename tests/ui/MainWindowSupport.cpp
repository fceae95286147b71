/*
 * Shows and closes a CMainWnd as the program's main window for UI tests. showMainWindow gives the
 * logic pane render targets before creating the window. It then records the handle in AppContext
 * and forces the geometry. closeMainWindow closes live views before the window, and it clears the
 * recorded handle even when window is null.
 */
#include "tests/ui/MainWindowSupport.h"

#include <QTest>
#include <QWidget>

#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "ui/lib/WindowStyle.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/video/PaneRenderTarget.h"

namespace mc::test {

bool showMainWindow(CMainLogic& logic, CMainWnd& window, int width, int height) {
  logic.setRenderTargets(paneRenderTargetFactory());
  if (window.Create(mc::kNoWindow, QStringLiteral("监控浏览端"), ui::UI_WNDSTYLE_FRAME, 0, 0, 0, width, height) ==
      mc::kNoWindow)
    return false;
  AppContext::instance().mainHwnd = window.GetHWND();
  window.GetWidget()->setGeometry(0, 0, width, height);
  return QTest::qWaitForWindowExposed(window.GetWidget());
}

void closeMainWindow(CMainLogic& logic, CMainWnd* window) {
  if (window) {
    coordtest::closeEveryLiveView(logic);
    window->Close();
  }
  AppContext::instance().mainHwnd = mc::kNoWindow;
}

}  // namespace mc::test
