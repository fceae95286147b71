#include "ui/wall/PaneBar.h"

#include "common/Messages.h"
#include "ui/wall/PaneCameras.h"

PaneBar::PaneBar(std::shared_ptr<IPaneCameras> cameras, QString title)
    : cameras_(std::move(cameras)), title_(std::move(title)) {}

bool PaneBar::CreateBar(mc::WindowHandle mainWindow) {
  mainWindow_ = mainWindow;
  // A child of the main window, drawn over the panes; hidden until the wall
  // places it (explicitly, so showing the main window does not show it).
  if (Create(mainWindow, title_, ui::kWsChild | ui::kWsOverlappedWindow, ui::kWsExWindowEdge) == mc::kNoWindow)
    return false;
  GetWidget()->hide();
  return true;
}

void PaneBar::setPane(int paneIndex, const SxtParamPtr& camera) {
  paneIndex_ = paneIndex;
  camera_ = camera;
}

std::shared_ptr<CCameraLogic> PaneBar::liveView(const SxtParamPtr& camera) const {
  return cameras_ && camera ? cameras_->live(camera) : nullptr;
}

void PaneBar::postCommand(const SxtParamPtr& camera, PaneCommand::Kind kind, int value) const {
  mc::post<mc::msg::MSG_PANE_COMMAND>(mainWindow_, PaneCommand{camera->id, kind, value});
}
