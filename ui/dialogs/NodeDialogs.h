#pragma once
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ui/lib/WindowImplBase.h"
#include "ui/map/WkeWebkitUI.h"

class QLineEdit;
class ThreadPool;

// The dialogs that act on one catalogue entry of the live tree's menu, and
// the pictures of the registrations. Each is created owned by its window
// (title its class name, a pop-up with caption, 500×400, centred) and run
// modally by Run; a double click on the caption does nothing.
//
// The editing dialogs (CAddSxtDlg, CSetNodeDlg, CSetSxtDlg) read their fields
// on the UI thread, send the request on a pool of one thread of their own
// behind the waiting window, and show the outcome on the UI thread: on
// success MSG_CATALOGUE_CHANGED goes to AppContext.mainHwnd and the dialog
// closes with 1; on failure the message is shown and the dialog stays open
// with its fields. "cancelBtn" and the close button close with 2.

// What the editing dialogs share: the pool, the success flag, the submit.
class CEditDialog : public WindowImplBase {
 public:
  CEditDialog();
  ~CEditDialog() override;

  int Run(mc::WindowHandle owner);
  // Whether the last request succeeded.
  bool succeeded() const { return success_; }

 protected:
  virtual QString closeButtonName() const { return QStringLiteral("CloseBtn"); }
  // The name field: "名称不能为空，请输入！" when it is empty.
  virtual QString nameFieldName() const { return QStringLiteral("SxtName"); }
  // Reads the fields (UI thread) and returns the request to make on the pool;
  // it fills the error text to show on failure.
  virtual std::function<bool(std::string& error)> request() = 0;
  // The message of a failure; the request's own error text when empty.
  virtual QString failureText() const { return QStringLiteral("设置失败，请稍候重试"); }

  void Notify(TNotifyUI& msg) override;
  void OnCaptionDoubleClick() override {}
  QString text(const QString& control) const;

 private:
  void submit();

  std::shared_ptr<ThreadPool> pool_;
  bool success_ = false;
};

// The dialogs with a position map ("MapUI"): "pos_x" and "pos_y" follow the
// operator's pick; the map is centred once per dialog, when its page is ready.
class CMapEditDialog : public CEditDialog {
 public:
  ~CMapEditDialog() override;

  // The map control; null when the layout has none.
  CWkeWebkitUI* mapControl() const { return map_; }
  bool firstMapCall() const { return firstMapCall_; }

 protected:
  QWidget* CreateControl(const QString& className, QWidget* parent) override;
  // Fills the position fields and loads the map page.
  void initPosition(const QString& longitude, const QString& latitude);

 private:
  QPointer<CWkeWebkitUI> map_;
  QString centreX_, centreY_;
  bool firstMapCall_ = false;
};

class CAddSxtDlg : public CMapEditDialog {
 public:
  // `freeChannels`: "1;3;" (empty pieces dropped).
  CAddSxtDlg(std::int32_t nodeType, std::string nodeId, std::string freeChannels);
  QString GetWindowClassName() const override { return QStringLiteral("CAddSxtDlg"); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("AddSxt.xml"); }
  void InitWindow() override;
  std::function<bool(std::string& error)> request() override;
  QString failureText() const override { return {}; }

 private:
  std::int32_t nodeType_;
  std::string nodeId_;
  std::string freeChannels_;
};

class CSetNodeDlg : public CEditDialog {
 public:
  CSetNodeDlg(std::string nodeName, std::string nodeId);
  QString GetWindowClassName() const override { return QStringLiteral("CSetNodeDlg"); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("SetNode.xml"); }
  QString closeButtonName() const override { return QStringLiteral("closebtn"); }
  QString nameFieldName() const override { return QStringLiteral("NameBtn"); }
  void InitWindow() override;
  std::function<bool(std::string& error)> request() override;

 private:
  std::string nodeName_;
  std::string nodeId_;
};

class CSetSxtDlg : public CMapEditDialog {
 public:
  CSetSxtDlg(std::string nodeId, std::string cameraName, std::string cameraId, double longitude, double latitude);
  QString GetWindowClassName() const override { return QStringLiteral("CSetSxtDlg"); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("SetSxt.xml"); }
  void InitWindow() override;
  std::function<bool(std::string& error)> request() override;

 private:
  std::string nodeId_;
  std::string cameraName_;
  std::string cameraId_;
  double longitude_;
  double latitude_;
};

// The display dialogs: read-only texts, closed by the standard close button.
class CShowDialog : public WindowImplBase {
 public:
  int Run(mc::WindowHandle owner);

 protected:
  void OnCaptionDoubleClick() override {}
  bool ResponseDefaultKeyEvent(int key) override;
  void showText(const QString& control, const std::string& text);
};

class CShowRtmpDlg : public CShowDialog {
 public:
  explicit CShowRtmpDlg(std::string address) : address_(std::move(address)) {}
  QString GetWindowClassName() const override { return QStringLiteral("CShowRtmpDlg"); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("ShowRtmp.xml"); }
  void InitWindow() override { showText(QStringLiteral("Rtmp"), address_); }

 private:
  std::string address_;
};

class CShowEhomeDlg : public CShowDialog {
 public:
  CShowEhomeDlg(std::string address, std::string port, std::string id)
      : address_(std::move(address)), port_(std::move(port)), id_(std::move(id)) {}
  QString GetWindowClassName() const override { return QStringLiteral("CShowEhomeDlg"); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("ShowEhome.xml"); }
  void InitWindow() override;

 private:
  std::string address_, port_, id_;
};

class CShowPictureDlg : public CShowDialog {
 public:
  QString GetWindowClassName() const override { return QStringLiteral("CShowPictureDlg"); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("ShowPic.xml"); }
};

namespace mc::dialogs {

// "rtmp://" + relay address + ":" + RTMP port + "/live/" + camera id.
std::string rtmpAddress(const std::string& transpondIp, const std::string& rtmpPort, const std::string& cameraId);

}  // namespace mc::dialogs
