/*
 * The settings dialog, with three tabbed pages: starting with the session, the capture folder and
 * automatic login. Run creates the dialog and shows it modally. InitWindow then finds the controls
 * and fills them from AppContext and the autostart entry. Notify switches pages when an option of
 * the setmainfirst group is picked, and OnClick dispatches each page's save button. Every save
 * reports its result through a pop-up message, and the folder chooser and the autostart settings
 * come from the Environment the constructor receives.
 */
#include "ui/settings/SetDlg.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <filesystem>

#include "common/FileSystem.h"
#include "core/AppContext.h"
#include "core/AppFolder.h"
#include "core/OLog.h"
#include "store/LocalDb.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/lib/WindowRegistry.h"
#include "ui/lib/WindowStyle.h"

namespace {

const QString kGroup = QStringLiteral("setmainfirst");
const QString kSaved = QStringLiteral("保存成功");
const QString kSaveFailed = QStringLiteral("保存失败，请重试");
const QString kChooseTitle = QStringLiteral("请选择数据文件存储目录：");

// These are the tab indices Notify selects for each option of the group.
enum Page { kStartPage = 0, kFolderPage = 1, kAccountPage = 2 };

QString desktopFolderChooser(QWidget* owner, const QString& title, const QString& start) {
  // Files are listed too, so the user recognises the folder by its content.
  return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::Options());
}

}  // namespace

// Delegates with an empty environment, which the other constructor fills with the desktop chooser
// and this executable's path.
CSetDlg::CSetDlg() : CSetDlg(Environment{}) {}

CSetDlg::CSetDlg(Environment environment, QString skinFolder)
    : environment_(std::move(environment)), skinFolder_(std::move(skinFolder)) {
  // Only empty members get defaults, so a caller can replace just the chooser or just the
  // executable.
  if (!environment_.chooseFolder) environment_.chooseFolder = desktopFolderChooser;
  if (environment_.executable.empty()) environment_.executable = executablePath();
}

int CSetDlg::Run(mc::WindowHandle owner) {
  // An owner that is not a window is replaced by none, so the dialog opens without an owner rather
  // than failing.
  if (!ui::isWindow(owner)) owner = mc::kNoWindow;
  // A window that cannot be created reads as cancelled to the caller.
  if (Create(owner, QStringLiteral("CSetMainDlg"), ui::UI_WNDSTYLE_POPUP_CAPTION, 0, 0, 0, 500, 400) ==
      mc::kNoWindow)
    return ui::kIdCancel;
  CenterWindow();
  return ShowModal();
}

void CSetDlg::InitWindow() {
  AppContext& context = AppContext::instance();
  pages_ = FindControl<CTabLayoutUI>(kGroup);
  bootStart_ = FindControl<QAbstractButton>("basicbootstart");
  folderEdit_ = FindControl<QLineEdit>("filesavepath");
  autoLogin_ = FindControl<QAbstractButton>("login");

  // 1. The capture folder.
  if (folderEdit_) {
    // The edit is read-only, so the folder changes only through the chooser.
    folderEdit_->setReadOnly(true);
    folderEdit_->setText(QString::fromStdString(context.capturePath));
  }

  // 2. Automatic login: the mark of the first remembered account named like
  // the user; without remembered accounts it is off; with none of that name
  // the layout's state stays.
  if (autoLogin_) {
    if (context.savedAccounts.empty()) {
      autoLogin_->setChecked(false);
    } else {
      const std::string userName = context.account().userName;
      for (const SavedAccount& account : context.savedAccounts) {
        if (account.name != userName) continue;
        autoLogin_->setChecked(account.autoLogin);
        break;
      }
    }
  }

  // 3. Starting with the session.
  readAutostartState();
}

// A missing box or an unreadable entry leaves the box as it was last set.
void CSetDlg::readAutostartState() {
  if (!bootStart_) return;
  const std::optional<bool> enabled = mc::readAutostart(environment_.autostart);
  if (enabled) bootStart_->setChecked(*enabled);
}

void CSetDlg::Notify(TNotifyUI& msg) {
  if (msg.type == ui::kNotifySelectChanged && msg.sender) {
    auto* option = qobject_cast<QAbstractButton*>(msg.sender);
    if (option && option->isCheckable() && ui::optionGroup(option).compare(kGroup, Qt::CaseInsensitive) == 0 &&
        pages_) {
      const QString name = option->objectName();
      if (name == "basicset") {
        pages_->SelectItem(kStartPage);
        // The entry is read again each time this page is picked, so the box shows its current
        // state rather than the state when the dialog opened.
        readAutostartState();
      } else if (name == "fileset") {
        pages_->SelectItem(kFolderPage);
      } else if (name == "accountset") {
        pages_->SelectItem(kAccountPage);
      }
    }
  }
  // The base class still sees every notification, including the page switches handled here.
  WindowImplBase::Notify(msg);
}

void CSetDlg::OnClick(TNotifyUI& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  // Any name not listed falls through to the base class.
  if (name == "closebtn") Close(kClosedCode);
  else if (name == "basicsaveset") saveAutostart();
  else if (name == "filepathchoose") chooseFolder();
  else if (name == "screenshotsaveset") saveCaptureFolder();
  else if (name == "loginsaveset") saveAutoLogin();
  else WindowImplBase::OnClick(msg);
}

void CSetDlg::saveAutostart() {
  // A missing box saves autostart as off.
  const bool enabled = bootStart_ && bootStart_->isChecked();
  std::string error;
  // Success and failure each show a message; the error text goes only to the log.
  if (mc::writeAutostart(environment_.autostart, enabled, environment_.executable, error)) {
    showMessage(kSaved);
  } else {
    LOG_ERROR("autostart entry not saved: %s", error.c_str());
    showMessage(kSaveFailed);
  }
}

void CSetDlg::chooseFolder() {
  if (!folderEdit_) return;
  // The current folder is the chooser's starting point, and an empty result, as from cancelling,
  // keeps the edit unchanged.
  const QString chosen = environment_.chooseFolder(GetWidget(), kChooseTitle, folderEdit_->text());
  if (!chosen.isEmpty()) folderEdit_->setText(chosen);
}

void CSetDlg::saveCaptureFolder() {
  if (!folderEdit_) return;
  AppContext& context = AppContext::instance();
  const std::string folder = folderEdit_->text().toStdString();
  // A folder that cannot take files would make every later snapshot and
  // recording fail unseen: it is refused and the old one stays.
  std::string reason;
  if (!mc::canCreateFilesIn(folder, reason)) {
    LOG_WARNING("capture folder %s refused: %s", folder.c_str(), reason.c_str());
    // The message tells an existing folder that cannot be written apart from one that does not
    // exist; the second line gives the folder and the reason.
    const bool isFolder = std::filesystem::is_directory(folder);
    showMessage(isFolder ? QStringLiteral("该目录无法写入，请重新选择") : QStringLiteral("该目录不存在，请重新选择"),
                QStringLiteral("%1：%2").arg(QString::fromStdString(folder), QString::fromLocal8Bit(reason.c_str())));
    return;
  }
  // The previous folder is kept so that a failed write to LockSetConfig.ini can be undone.
  const std::string previous = context.captureFolder();
  context.setCapturePath(folder);
  if (context.lockSetIni.set("Client", "Path", folder)) {
    showMessage(kSaved);
    return;
  }
  // Not written: the folder in use stays the one the file names.
  LOG_ERROR("capture folder %s not saved to LockSetConfig.ini in %s", folder.c_str(), context.appFolder().c_str());
  // Both the folder in memory and the file entry are set back to the previous value.
  context.setCapturePath(previous);
  context.lockSetIni.set("Client", "Path", previous);
  showMessage(kSaveFailed);
}

void CSetDlg::saveAutoLogin() {
  AppContext& context = AppContext::instance();
  const bool enabled = autoLogin_ && autoLogin_->isChecked();
  const std::string userId = context.loginResults().userId;
  // A missing local store counts as a failure, and the remembered accounts are then left as they
  // were.
  if (!context.localDb || !context.localDb->SetAutoLogin(userId, enabled)) {
    LOG_ERROR("automatic login of user %s not saved to the local store in %s", userId.c_str(),
              context.appFolder().c_str());
    showMessage(kSaveFailed);
    return;
  }
  // The remembered account shows the new mark the next time this window opens.
  const std::string userName = context.account().userName;
  // Only the first account with the user's name is updated, the same one InitWindow reads the mark
  // from.
  for (SavedAccount& account : context.savedAccounts) {
    if (account.name != userName) continue;
    account.autoLogin = enabled;
    break;
  }
  showMessage(kSaved);
}

void CSetDlg::showMessage(const QString& text, const QString& secondLine) {
  // Every save result goes through this one pop-up, with an optional second line for details.
  CPopMessageBox::ShowMessage(GetHWND(), text, secondLine);
}
