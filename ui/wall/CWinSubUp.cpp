/*
 * Keeps the top bar of the selected pane in step with its camera. Refresh stores the pane and
 * camera and sets which controls show. A 500 ms timer started in InitWindow reruns showStatus, so
 * the status text and recording mark follow the live view. The stop button posts kStop to the main
 * window.
 */
#include "ui/wall/CWinSubUp.h"

#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/WindowRegistry.h"

CWinSubUp::CWinSubUp(std::shared_ptr<IPaneCameras> cameras)
    : PaneBar(std::move(cameras), QStringLiteral("WinSubUp")) {}

void CWinSubUp::InitWindow() { SetTimer(kStatusTimer, kStatusPeriodMs); }

bool CWinSubUp::recording(const SxtParamPtr& camera) const {
  const std::shared_ptr<CCameraLogic> live = liveView(camera);
  return live && live->recording;
}

void CWinSubUp::Refresh(int paneIndex, const SxtParamPtr& camera) {
  setPane(paneIndex, camera);
  // Everything is hidden first, so a pane without a camera leaves a bare bar.
  for (const char* name : {"stopBtn", "recodrIcon", "sxtName", "infoText"})
    if (QWidget* control = FindControl(name)) control->hide();
  if (!camera) return;
  for (const char* name : {"stopBtn", "infoText", "sxtName"})
    if (QWidget* control = FindControl(name)) control->show();
  if (QWidget* name = FindControl("sxtName")) ui::SetText(name, QString::fromStdString(camera->name));
  if (QWidget* mark = FindControl("recodrIcon")) mark->setVisible(recording(camera));
  showStatus();
}

void CWinSubUp::showStatus() {
  // The camera is held weakly; once it is released, the text empties and the mark hides.
  const SxtParamPtr shown = camera();
  if (QWidget* info = FindControl("infoText"))
    ui::SetText(info, shown ? QString::fromStdString(shown->statusText()) : QString());
  if (QWidget* mark = FindControl("recodrIcon")) mark->setVisible(shown && recording(shown));
}

bool CWinSubUp::HandleMessage(const mc::WindowMessage& message) {
  if (message.id == ui::kMsgTimer && message.wParam == kStatusTimer) {
    showStatus();
    return true;
  }
  return WindowImplBase::HandleMessage(message);
}

void CWinSubUp::Notify(TNotifyUI& msg) {
  // Nothing is posted when the camera has been released since the last refresh.
  if (msg.type == ui::kNotifyClick && msg.sender && msg.sender->objectName() == "stopBtn") {
    if (const SxtParamPtr shown = camera()) postCommand(shown, PaneCommand::kStop);
    return;
  }
  WindowImplBase::Notify(msg);
}
