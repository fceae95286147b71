/*
 * A modal talk window for one camera. InitWindow builds an mc::TalkBack and starts its thread only
 * when a camera was given, so with no camera every talk step does nothing. A click on "startSpeak"
 * runs StartTalk on the one-thread pool behind a loading window. On success it shows the animation
 * and starts the level timer, whose ticks in HandleMessage drive the meter. Leaving the animation
 * or closing the window ends the talk. The destructor stops the pool before ending the talk and
 * stopping its thread.
 */
#include "ui/cameractl/CSpeakDlg.h"

#include <QProgressBar>
#include <atomic>
#include <cmath>

#include "camera/CCameraLogic.h"
#include "core/ThreadPool.h"
#include "ui/controls/LoadingDlg.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/Notify.h"
#include "ui/lib/WindowRegistry.h"

CSpeakDlg::CSpeakDlg(SxtParamPtr camera, std::shared_ptr<CCameraLogic> live, CPCMRecording::InputFactory inputs)
    : camera_(std::move(camera)), live_(std::move(live)), inputs_(std::move(inputs)), pool_(ThreadPool::create(1)) {}

CSpeakDlg::~CSpeakDlg() {
  pool_->stop();
  if (talk_) {
    if (talk_->talking()) talk_->EndTalk();
    talk_->StopThread();
  }
}

// An owner that is no longer a window is replaced by kNoWindow; if Create fails, the window is
// never shown and kIdCancel is returned.
int CSpeakDlg::Run(mc::WindowHandle owner) {
  if (!ui::isWindow(owner)) owner = mc::kNoWindow;
  if (Create(owner, QStringLiteral("对讲"), ui::kWsOverlappedWindow, 0, 0, 0, 900, 600) == mc::kNoWindow)
    return ui::kIdCancel;
  CenterWindow();
  return ShowModal();
}

// The layout may name the animation control by either class name; both build the same control, and
// every other class falls through to the base.
QWidget* CSpeakDlg::CreateControl(const QString& className, QWidget* parent) {
  if (className == "OGifAnim" || className == "COGifAnimUI") return new COGifAnimUI(parent);
  return WindowImplBase::CreateControl(className, parent);
}

QString CSpeakDlg::cameraName() const { return camera_ ? QString::fromStdString(camera_->name.get()) : QString(); }

void CSpeakDlg::InitWindow() {
  if (auto* gif = FindControl<COGifAnimUI>("gifIcon")) {
    gif->SetNotify(this);
    gif->SetBkImage(GetSkinPath() + QStringLiteral("/speak/talking.gif"));
  }
  showTalking(false);
  if (!camera_) return;
  if (QWidget* title = FindControl("speakTitle")) ui::SetText(title, cameraName());
  talk_ = std::make_shared<mc::TalkBack>(live_, inputs_);
  talk_->StartThread();
}

// Clicks on "startSpeak" and "closebtn" are consumed here and never reach the base handler.
void CSpeakDlg::Notify(TNotifyUI& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  if (msg.type == ui::kNotifyClick) {
    if (name == "startSpeak") return startSpeak();
    if (name == "closebtn") return closeWindow();
  }
  WindowImplBase::Notify(msg);
}

void CSpeakDlg::OnSysClose() { closeWindow(); }

// A talk in progress is ended first, so its timer and display are reset before the talk thread
// stops.
void CSpeakDlg::closeWindow() {
  if (talk_) {
    if (talk_->talking()) endSpeak();
    talk_->StopThread();
  }
  Close(ui::kIdCancel);
}

// Returning while a talk runs prevents a second StartTalk on the same TalkBack.
void CSpeakDlg::startSpeak() {
  if (!talk_ || talk_->talking()) return;
  // The talk request waits up to 5 s for the camera: on the window's pool,
  // behind the waiting window.
  auto result = std::make_shared<std::atomic<int>>(-1);
  // The lambda holds copies of talk_ and result, so both outlive this call even if the pool task
  // finishes late.
  const auto talk = talk_;
  CLoadingDlg::RunWhile(GetHWND(), *pool_, [talk, result] { *result = static_cast<int>(talk->StartTalk()); });
  // Any value other than Started, whether a failure or an unlisted value, shows a message and
  // returns with the idle display unchanged.
  switch (static_cast<mc::TalkStart>(result->load())) {
    case mc::TalkStart::Started: break;
    case mc::TalkStart::Busy:
      CPopMessageBox::ShowMessage(GetHWND(), QStringLiteral("该设备正在对讲，请稍候重试"));
      return;
    case mc::TalkStart::NoMicrophone:
      CPopMessageBox::ShowMessage(GetHWND(), QStringLiteral("对讲失败，请确认是否有麦克风"));
      return;
    case mc::TalkStart::Refused:
    default:
      CPopMessageBox::ShowMessage(GetHWND(), QStringLiteral("对讲失败，请确认硬件是否正常"));
      return;
  }
  showTalking(true);
  if (QWidget* title = FindControl("speakTitle"))
    ui::SetText(title, QStringLiteral("正与：") + cameraName() + QStringLiteral(" 通话..."));
  SetTimer(kLevelTimer, kLevelPeriodMs);
}

void CSpeakDlg::OnGifMouseLeave() {
  if (talk_ && talk_->talking()) endSpeak();
}

// talk_ is dereferenced unchecked; both callers test it first. The timer is killed before EndTalk,
// so no later tick reads the level.
void CSpeakDlg::endSpeak() {
  KillTimer(kLevelTimer);
  talk_->EndTalk();
  showTalking(false);
  if (QWidget* title = FindControl("speakTitle")) ui::SetText(title, cameraName());
}

void CSpeakDlg::showTalking(bool talking) {
  if (QWidget* gifs = FindControl("gifHor")) gifs->setVisible(talking);
  if (QWidget* buttons = FindControl("btnHor")) buttons->setVisible(!talking);
  if (auto* gif = FindControl<COGifAnimUI>("gifIcon")) {
    if (talking) gif->PlayGif();
    else gif->StopGif();
  }
  // The meter goes back to 0 both on start and on end.
  if (auto* level = FindControl<QProgressBar>("speakLevel")) level->setValue(0);
}

bool CSpeakDlg::HandleMessage(const mc::WindowMessage& message) {
  if (message.id == ui::kMsgTimer && message.wParam == kLevelTimer) {
    // The microphone's level in dBFS from -60 to 0, as 0 to 100.
    const double level = talk_ ? talk_->stats().level : 0;
    // Example: level 0.1 gives -20 dBFS, then (−20+60)·100/60 = 66.7, shown as 67. A level at or
    // below 1e-6 counts as -60, shown as 0, and anything above 0 dBFS is clamped to 100.
    const double dbfs = level > 1e-6 ? 20 * std::log10(level) : -60;
    if (auto* meter = FindControl<QProgressBar>("speakLevel"))
      meter->setValue(static_cast<int>(std::lround(std::clamp(dbfs + 60, 0.0, 60.0) * 100 / 60)));
    return true;
  }
  return WindowImplBase::HandleMessage(message);
}
