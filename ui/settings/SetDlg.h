#pragma once
#include <QString>
#include <functional>
#include <string>

#include "core/Autostart.h"
#include "ui/lib/WindowImplBase.h"

class QAbstractButton;
class QLineEdit;
class CTabLayoutUI;

// The settings window, opened from the main window's "setBtn": three pages,
// each with its own save button, and closing saves nothing.
//  0 start-up: "basicbootstart" starts the client with the desktop session
//    (the XDG autostart entry MERIVANTOKSALIRUN.desktop), "basicsaveset";
//  1 capture folder: "filesavepath" (read-only), "filepathchoose" (folder
//    browser), "screenshotsaveset" (LockSetConfig.ini [Client] Path);
//  2 account: "login", automatic login of the current account, "loginsaveset".
// Window class "SetMain", layout "SetMain.xml"; the page options "basicset",
// "fileset", "accountset" form the group "setmainfirst", as the tab layout
// that holds the pages is named. UI thread only.
class CSetDlg : public WindowImplBase {
 public:
  static constexpr int kClosedCode = 8;

  // Asks for a folder (owner window, title, folder shown first); an empty
  // text when the user cancelled.
  using FolderChooser = std::function<QString(QWidget* owner, const QString& title, const QString& start)>;

  // What the window works with besides AppContext; the defaults are the
  // program's own (the desktop's folder dialog, the XDG folders of the
  // environment, the running executable).
  struct Environment {
    FolderChooser chooseFolder;
    mc::AutostartFolders autostart = mc::AutostartFolders::fromEnvironment();
    std::string executable;  // what the autostart entry starts
  };

  CSetDlg();
  explicit CSetDlg(Environment environment, QString skinFolder = QStringLiteral("Skin"));

  // Creates the window owned by `owner` (title "CSetMainDlg", a pop-up with
  // caption, 500×400, centred) and runs it modally.
  int Run(mc::WindowHandle owner);

  QString GetWindowClassName() const override { return QStringLiteral("SetMain"); }

 protected:
  QString GetSkinFolder() const override { return skinFolder_; }
  QString GetSkinFile() const override { return QStringLiteral("SetMain.xml"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  // The window is not maximised from its caption.
  void OnCaptionDoubleClick() override {}

 private:
  void readAutostartState();
  void saveAutostart();
  void chooseFolder();
  void saveCaptureFolder();
  void saveAutoLogin();
  void showMessage(const QString& text, const QString& secondLine = {});

  Environment environment_;
  QString skinFolder_;
  CTabLayoutUI* pages_ = nullptr;
  QAbstractButton* bootStart_ = nullptr;
  QLineEdit* folderEdit_ = nullptr;
  QAbstractButton* autoLogin_ = nullptr;
};
