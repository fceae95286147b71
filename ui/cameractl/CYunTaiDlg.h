#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "ui/lib/WindowImplBase.h"

class CCameraLogic;
class ThreadPool;
class QAbstractButton;

// The PTZ window of one live camera: direction, zoom, focus and iris buttons
// (command 9 with their "PTZCommand"), the camera's presets, and its cruises
// with start (13) and stop (14). Window class "CYunTaiDlg", layout
// "YunTaiDlg.xml". The preset and cruise lists are asked for on the window's
// own one-thread pool behind the waiting window; without them the window
// says "获取云台信息失败！" and closes with 2.
//
// A direction, zoom, focus or iris button held down repeats its command every
// 300 ms until it is released; a click sends it once.
class CYunTaiDlg : public WindowImplBase {
 public:
  static constexpr int kLoadFailed = 2;
  static constexpr unsigned kHoldTimer = 1760;
  static constexpr unsigned kHoldRepeatMs = 300;
  static constexpr int kRowHeight = 30;

  CYunTaiDlg(std::string cameraId, mc::WindowHandle owner);
  ~CYunTaiDlg() override;

  // Shows the window modally over its owner (title "CYunTaiDlg", 500×400,
  // centred); its result (kLoadFailed when the lists could not be had).
  int Run();

  QString GetWindowClassName() const override { return QStringLiteral("CYunTaiDlg"); }
  bool loaded() const { return loaded_; }

  // The "PTZCommand" of a button of the console, or empty.
  static QString commandOf(const QString& buttonName);

 protected:
  QString GetSkinFile() const override { return QStringLiteral("YunTaiDlg.xml"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  bool HandleMessage(const mc::WindowMessage& message) override;
  void OnCaptionDoubleClick() override {}

 private:
  // What the load brings back from the camera (worker thread to UI thread).
  struct Lists {
    bool ok = false;
    std::string presetIds, presetNames;
    std::string cruiseIds, cruiseNames, cruisePresetIds, cruisePresetNames;
  };
  std::shared_ptr<CCameraLogic> camera() const;
  static void load(const std::shared_ptr<CCameraLogic>& camera, Lists& out);
  void fill(const Lists& lists);
  void pressed(QAbstractButton* button);
  void released(QAbstractButton* button);
  void sendPtz(const QString& code);
  void cruise(int command);

  std::string cameraId_;
  mc::WindowHandle owner_;
  std::shared_ptr<ThreadPool> pool_;
  bool loaded_ = false;
  QString heldCommand_;  // the command repeating while its button is held
};
