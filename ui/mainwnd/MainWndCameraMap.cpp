// The camera map's way into the live wall.
#include <QAbstractButton>

#include "ui/mainwnd/MainWnd.h"
#include "ui/wall/CVideoPanelHandle.h"

void CMainWnd::showCameraLive(const SxtParamPtr& camera) {
  if (!camera || !liveWall_) return;
  if (liveWall_->isFullScreen()) liveWall_->fullScreen(false);
  // Selecting the option shows the page (its "selectchanged" does).
  if (realyplayOption_) {
    realyplayOption_->setChecked(true);
    if (currentPage() != kLivePage) onSelectChanged(realyplayOption_);
  }
  if (const int pane = liveWall_->findPaneOfCamera(camera); pane >= 0) {
    liveWall_->select(pane);
    liveWall_->moveBars(pane);
    return;
  }
  // Off-line and expired cameras are refused with the tree's messages.
  openLiveCamera(camera, true);
}
