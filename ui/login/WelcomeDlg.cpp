/*
 * Shows startup progress while a worker thread runs the main logic's startup sequence. The worker
 * writes each step's text into a shared text object, and messages reach the window by its handle.
 * HandleMessage reads that text on the UI thread, shows progress from wParam, and closes with
 * kIdOk when done or with kIdCancel after showing the failure text. The text is held by shared
 * pointer, so the worker can keep writing after the dialog has gone.
 */
#include "ui/login/WelcomeDlg.h"

#include <QProgressBar>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include "common/Messages.h"
#include "common/SharedText.h"
#include "coordinator/CMainLogic.h"
#include "coordinator/StartupSequence.h"
#include "core/AppContext.h"
#include "core/OThread.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ControlOps.h"

CWelcomeDlg::CWelcomeDlg() : text_(std::make_shared<mc::SharedText>()), worker_(OThread::create()) {}

CWelcomeDlg::~CWelcomeDlg() {
  // Interruption ends the worker at its next step or pause; what it posts
  // meanwhile is dropped with the window's handle.
  worker_->stop();
}

std::string CWelcomeDlg::currentText() const { return text_->get(); }

void CWelcomeDlg::InitWindow() {
  initMsg_ = FindControl("InitMsg");
  initPress_ = FindControl<QProgressBar>("InitPress");
  if (initPress_) {
    // The range 0–100 matches the progress message, whose wParam is set as the value directly.
    initPress_->setRange(0, 100);
    initPress_->setValue(0);
  }

  const mc::WindowHandle window = GetHWND();
  const std::shared_ptr<mc::SharedText> text = text_;
  // The worker captures only the handle and the shared text, never this, so it holds no pointer
  // into the dialog.
  worker_->start("DoLogic", [window, text] {
    const std::shared_ptr<CMainLogic> logic = AppContext::instance().getMainLogic();
    // The failure text is set before posting, so the handler finds it when it reads the text.
    if (!logic) {
      *text = "连接服务器失败";
      mc::post<mc::msg::MSG_WELCOME_FAILED>(window);
      return;
    }
    StartupReporter reporter;
    reporter.window = window;
    reporter.setText = [text](const std::string& step) {
      boost::this_thread::interruption_point();  // the window has gone: no further step
      *text = step;
    };
    reporter.pause = [](unsigned milliseconds) {
      boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
    };
    try {
      // setText and pause are both interruption points, so stop ends the sequence at its next step
      // or pause; the interruption is caught here and the thread ends quietly.
      runStartupSequence(*logic, reporter);
    } catch (const boost::thread_interrupted&) {
      // stopped by the window's destruction
    }
  });
}

bool CWelcomeDlg::HandleMessage(const mc::WindowMessage& message) {
  switch (message.id) {
    case mc::msg::MSG_WELCOME_PROGRESS:
      // The text is read when the message is handled, so it may already be a later step than the
      // one posted; only the latest is shown.
      if (initMsg_) ui::SetText(initMsg_, QString::fromStdString(text_->get()));
      if (initPress_) initPress_->setValue(static_cast<int>(message.wParam));
      return true;
    case mc::msg::MSG_WELCOME_FAILED:
      CPopMessageBox::ShowMessage(GetHWND(), QString::fromStdString(text_->get()));
      Close(ui::kIdCancel);
      return true;
    case mc::msg::MSG_WELCOME_DONE:
      Close(ui::kIdOk);
      return true;
    default:
      return WindowImplBase::HandleMessage(message);
  }
}
