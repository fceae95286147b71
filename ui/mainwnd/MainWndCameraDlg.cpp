// Pane commands 4 and 6: the PTZ window and the talk window of the selected
// live pane's camera; the keyboard's PTZ keys for that camera.
#include <Qt>

#include "camera/CCameraLogic.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "ui/cameractl/CSpeakDlg.h"
#include "ui/cameractl/CYunTaiDlg.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/wall/CVideoPanelHandle.h"

void CMainWnd::openPtzWindow(const SxtParamPtr& camera) {
  // At most one PTZ window; a second request while it is open does nothing.
  if (ptzWindowOpen_ || !camera) return;
  ptzWindowOpen_ = true;
  CYunTaiDlg window(camera->id, GetHWND());
  window.Run();
  ptzWindowOpen_ = false;
}

void CMainWnd::openTalkWindow(const SxtParamPtr& camera) {
  if (!camera) return;
  const auto logic = AppContext::instance().getMainLogic();
  CSpeakDlg window(camera, logic ? logic->getLive(camera) : nullptr);
  window.Run(GetHWND());
  // The talk button's picture follows the talk.
  if (currentPage() == kLivePage) liveWall_->moveBars(liveWall_->selectedIndex());
}

bool CMainWnd::ptzKey(int key) {
  const char* code = nullptr;
  switch (key) {
    case Qt::Key_Up: code = "1"; break;
    case Qt::Key_Down: code = "2"; break;
    case Qt::Key_Left: code = "3"; break;
    case Qt::Key_Right: code = "4"; break;
    case Qt::Key_Plus: case Qt::Key_Equal: code = "5"; break;
    case Qt::Key_Minus: code = "6"; break;
    default: return false;
  }
  if (currentPage() != kLivePage) return false;
  const SxtParamPtr camera = liveWall_->cameraOfPane(liveWall_->selectedIndex());
  if (!camera || !camera->ptzEnabled) return false;
  const auto logic = AppContext::instance().getMainLogic();
  const auto view = logic ? logic->getLive(camera) : nullptr;
  if (!view || !view->IsOpen()) return false;
  // A key held down repeats by itself, and so does the move.
  view->SendCommand(9, {{"PTZCommand", code}});
  return true;
}
