/*
 * Shows a modal "等待" window over an owner until some work finishes or a timer runs out. RunWhile
 * posts the work to the given pool, and the task posts MSG_CLOSE_WAIT to the window's handle once
 * the work returns or throws a std::exception. ShowFor relies on kCloseTimer instead.
 * HandleMessage turns either event into Close(kIdOk), and Return, Enter and Escape are swallowed
 * so the operator cannot end the wait.
 */
#include "ui/controls/LoadingDlg.h"

#include "common/Messages.h"
#include "core/OLog.h"
#include "core/ThreadPool.h"
#include "ui/lib/WindowRegistry.h"

bool CLoadingDlg::CreateOver(mc::WindowHandle owner) {
  // A handle that is not a live window falls back to no owner, so the wait still shows, just
  // unowned.
  if (!ui::isWindow(owner)) owner = mc::kNoWindow;
  if (Create(owner, QStringLiteral("等待"), ui::kWsVisible | ui::kWsOverlappedWindow, 0, 0, 0, 500, 400) ==
      mc::kNoWindow)
    return false;
  CenterWindow();
  return true;
}

int CLoadingDlg::RunWhile(mc::WindowHandle owner, ThreadPool& pool, std::function<void()> work) {
  CLoadingDlg wait;
  // When the window can't be created this returns -1 and the work is never posted or run.
  if (!wait.CreateOver(owner)) return -1;
  const mc::WindowHandle handle = wait.GetHWND();
  pool.post([handle, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& error) {
      LOG_ERROR("work behind the waiting window failed: %s", error.what());
    }
    mc::post<mc::msg::MSG_CLOSE_WAIT>(handle);
  });
  return wait.ShowModal();
}

int CLoadingDlg::ShowFor(mc::WindowHandle owner, unsigned milliseconds) {
  CLoadingDlg wait;
  if (!wait.CreateOver(owner)) return -1;
  wait.SetTimer(kCloseTimer, milliseconds);
  return wait.ShowModal();
}

bool CLoadingDlg::HandleMessage(const mc::WindowMessage& message) {
  if (message.id == mc::msg::MSG_CLOSE_WAIT) {
    closeParam_ = message.wParam;
    Close(ui::kIdOk);
    return true;
  }
  if (message.id == ui::kMsgTimer && message.wParam == kCloseTimer) {
    Close(ui::kIdOk);
    return true;
  }
  return WindowImplBase::HandleMessage(message);
}

bool CLoadingDlg::ResponseDefaultKeyEvent(int key) {
  // Neither Return nor Escape ends the wait.
  return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}
