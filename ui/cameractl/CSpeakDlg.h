#pragma once
#include <QString>
#include <memory>

#include "camera/TalkBack.h"
#include "catalogue/CatalogueParam.h"
#include "ui/controls/OGifAnimUI.h"
#include "ui/lib/WindowImplBase.h"

class CCameraLogic;
class ThreadPool;

// The talk window of one live camera. "startSpeak" asks a camera of audio
// type 2 for its speaker, opens the microphone and shows the talking
// animation with a level meter; moving the pointer out of the animation ends
// the talk (capture stopped, command 20 for type 2). The talk-back path
// (capture, "speakThread", encoders) is mc::TalkBack. Window class "对讲",
// layout "SpeakDlg.xml".
class CSpeakDlg : public WindowImplBase, public COGifAnimNotify {
 public:
  static constexpr unsigned kLevelTimer = 1770;
  static constexpr unsigned kLevelPeriodMs = 100;

  // `live` may be empty (the camera's view is gone): nothing is sent then.
  // `inputs` makes the capture's input (the sound server's default source
  // when empty).
  CSpeakDlg(SxtParamPtr camera, std::shared_ptr<CCameraLogic> live, CPCMRecording::InputFactory inputs = {});
  ~CSpeakDlg() override;

  // Shows the window modally over `owner` (title "对讲", 900×600, centred).
  int Run(mc::WindowHandle owner);

  QString GetWindowClassName() const override { return QStringLiteral("对讲"); }
  // The talk-back path (tests, level meter).
  mc::TalkBack* talkBack() const { return talk_.get(); }
  bool talking() const { return talk_ && talk_->talking(); }

  // COGifAnimNotify: the pointer left the animation, the talk ends.
  void OnGifMouseLeave() override;

 protected:
  QString GetSkinFile() const override { return QStringLiteral("SpeakDlg.xml"); }
  QWidget* CreateControl(const QString& className, QWidget* parent) override;
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  bool HandleMessage(const mc::WindowMessage& message) override;
  void OnSysClose() override;

 private:
  void startSpeak();
  void endSpeak();
  void showTalking(bool talking);
  void closeWindow();
  QString cameraName() const;

  SxtParamPtr camera_;
  std::shared_ptr<CCameraLogic> live_;
  CPCMRecording::InputFactory inputs_;
  std::shared_ptr<mc::TalkBack> talk_;
  std::shared_ptr<ThreadPool> pool_;
};
