/*
 * Implements the node and camera dialogs on two bases. Editing dialogs share CEditDialog: OK
 * checks the name field, calls the subclass's request() on the UI thread so the fields are read
 * into a closure, runs that closure on the dialog's own one-thread pool behind the waiting window,
 * and on success tells the main window the catalogue changed and closes with kIdOk. CMapEditDialog
 * adds a map page whose callbacks write the read-only coordinate fields and centre the map once.
 * Display dialogs only show read-only text and close on Escape.
 */
#include "ui/dialogs/NodeDialogs.h"

#include <QComboBox>
#include <QLineEdit>

#include "common/Messages.h"
#include "common/Split.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "ui/controls/LoadingDlg.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/WindowRegistry.h"
#include "ui/lib/WindowStyle.h"
#include "ui/map/WkeWebkitUI.h"

namespace {

int runCentred(WindowImplBase& dialog, mc::WindowHandle owner) {
  // A handle that is not a live window falls back to no owner.
  if (!ui::isWindow(owner)) owner = mc::kNoWindow;
  if (dialog.Create(owner, dialog.GetWindowClassName(), ui::UI_WNDSTYLE_POPUP_CAPTION, 0, 0, 0, 500, 400) ==
      mc::kNoWindow)
    return ui::kIdCancel;
  dialog.CenterWindow();
  return dialog.ShowModal();
}

void makeReadOnly(QWidget* control) {
  // Only line edits are made read-only; other control types are left unchanged.
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setReadOnly(true);
}

// The outcome of a request made behind the waiting window, shared with its task.
struct Outcome {
  bool ok = false;
  std::string error;
};

}  // namespace

// ---- editing dialogs

CEditDialog::CEditDialog() : pool_(ThreadPool::create(1)) {}

CEditDialog::~CEditDialog() { pool_->stop(); }

int CEditDialog::Run(mc::WindowHandle owner) { return runCentred(*this, owner); }

QString CEditDialog::text(const QString& control) const {
  QWidget* widget = FindControl(control);
  // A combo box yields its current item's text; any other found control goes through ui::GetText,
  // and a missing one gives an empty string.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  return widget ? ui::GetText(widget) : QString();
}

void CEditDialog::Notify(TNotifyUI& msg) {
  if (msg.type == ui::kNotifyClick && msg.sender) {
    const QString name = msg.sender->objectName();
    if (name == "okBtn") {
      submit();
      return;
    }
    // The close button counts as cancel, like cancelBtn.
    if (name == "cancelBtn" || name == closeButtonName()) {
      Close(ui::kIdCancel);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

void CEditDialog::submit() {
  // An empty name stops the submit before any request, leaving the dialog open.
  if (text(nameFieldName()).isEmpty()) {
    CPopMessageBox::ShowMessage(GetHWND(), QStringLiteral("名称不能为空，请输入！"));
    return;
  }
  success_ = false;
  // The fields are read here, on the UI thread; the task only sends.
  auto outcome = std::make_shared<Outcome>();
  // If the waiting window can't be created the task never runs, and outcome->ok stays false, so
  // this path shows the failure message.
  CLoadingDlg::RunWhile(GetHWND(), *pool_, [work = request(), outcome] { outcome->ok = work(outcome->error); });
  success_ = outcome->ok;
  if (success_) {
    mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(AppContext::instance().mainHwnd);
    Close(ui::kIdOk);
    return;
  }
  const QString failure = failureText();
  // The subclass's failureText wins; only when it is empty is the error text filled in by the
  // request shown.
  CPopMessageBox::ShowMessage(GetHWND(), failure.isEmpty() ? QString::fromStdString(outcome->error) : failure);
}

CMapEditDialog::~CMapEditDialog() {
  // The page may outlive this object by a moment: it reaches nothing here.
  if (map_) {
    map_->setPosCallBack({});
    map_->setMoveMapPos({});
  }
}

QWidget* CMapEditDialog::CreateControl(const QString& className, QWidget* parent) {
  if (className == "wkeWebkit") return new CWkeWebkitUI(parent);
  return CEditDialog::CreateControl(className, parent);
}

void CMapEditDialog::initPosition(const QString& longitude, const QString& latitude) {
  QWidget* posX = FindControl("pos_x");
  QWidget* posY = FindControl("pos_y");
  makeReadOnly(posX);
  makeReadOnly(posY);
  if (posX) ui::SetText(posX, longitude);
  if (posY) ui::SetText(posY, latitude);
  centreX_ = longitude;
  centreY_ = latitude;
  map_ = FindControl<CWkeWebkitUI>("MapUI");
  if (!map_) return;
  // QPointer lets the map callback skip fields that were destroyed before it fires.
  QPointer<QWidget> x = posX, y = posY;
  map_->setPosCallBack([x, y](double longitudeValue, double latitudeValue) {
    if (x) ui::SetText(x, mc::map::coordinateText(longitudeValue));
    if (y) ui::SetText(y, mc::map::coordinateText(latitudeValue));
  });
  // Only the first call recentres the map on the stored centre; firstMapCall_ stays true after
  // that.
  map_->setMoveMapPos([this] {
    if (firstMapCall_ || !map_) return;
    map_->SetData(centreX_, centreY_);
    firstMapCall_ = true;
  });
  map_->Load(mc::map::mapPagePath());
}

CAddSxtDlg::CAddSxtDlg(std::int32_t nodeType, std::string nodeId, std::string freeChannels)
    : nodeType_(nodeType), nodeId_(std::move(nodeId)), freeChannels_(std::move(freeChannels)) {}

void CAddSxtDlg::InitWindow() {
  if (auto* indexes = FindControl<QComboBox>("indexs")) {
    // Each channel from the semicolon-separated list becomes an item, and the first is selected
    // when there is any.
    for (const std::string& channel : mc::splitText(freeChannels_, ';', true))
      indexes->addItem(QString::fromStdString(channel));
    if (indexes->count() > 0) indexes->setCurrentIndex(0);
  }
  const LoginResults login = AppContext::instance().loginResults();
  // A new camera starts at the position from the login results.
  initPosition(QString::fromStdString(login.longitude), QString::fromStdString(login.latitude));
}

std::function<bool(std::string&)> CAddSxtDlg::request() {
  CameraAddition addition;
  addition.nodeId = nodeId_;
  // The node type is sent as decimal text.
  addition.nodeType = std::to_string(nodeType_);
  addition.cameraName = text("SxtName").toStdString();
  addition.cameraIndex = text("indexs").toStdString();
  addition.cameraLongitude = text("pos_x").toStdString();
  addition.cameraLatitude = text("pos_y").toStdString();
  return [addition](std::string& error) {
    const auto logic = AppContext::instance().getMainLogic();
    // Without a main logic object the request fails and the error text stays unchanged.
    return logic && logic->addCamera(addition, error);
  };
}

CSetNodeDlg::CSetNodeDlg(std::string nodeName, std::string nodeId)
    : nodeName_(std::move(nodeName)), nodeId_(std::move(nodeId)) {}

void CSetNodeDlg::InitWindow() {
  if (QWidget* name = FindControl("NameBtn")) ui::SetText(name, QString::fromStdString(nodeName_));
}

std::function<bool(std::string&)> CSetNodeDlg::request() {
  const std::string nodeId = nodeId_;
  const std::string name = text("NameBtn").toStdString();
  const std::string userId = AppContext::instance().loginResults().userId;
  // The error parameter is left empty here, so a failure shows failureText or an empty message.
  return [nodeId, name, userId](std::string&) {
    const auto logic = AppContext::instance().getMainLogic();
    return logic && logic->renameNode(userId, nodeId, name);
  };
}

CSetSxtDlg::CSetSxtDlg(std::string nodeId, std::string cameraName, std::string cameraId, double longitude,
                       double latitude)
    : nodeId_(std::move(nodeId)),
      cameraName_(std::move(cameraName)),
      cameraId_(std::move(cameraId)),
      longitude_(longitude),
      latitude_(latitude) {}

void CSetSxtDlg::InitWindow() {
  if (QWidget* name = FindControl("SxtName")) ui::SetText(name, QString::fromStdString(cameraName_));
  initPosition(mc::map::coordinateText(longitude_), mc::map::coordinateText(latitude_));
}

std::function<bool(std::string&)> CSetSxtDlg::request() {
  CameraUpdate update;
  update.nodeId = nodeId_;
  update.cameraId = cameraId_;
  update.cameraName = text("SxtName").toStdString();
  update.longitude = text("pos_x").toStdString();
  update.latitude = text("pos_y").toStdString();
  // Like the rename, this request fills in no error text.
  return [update](std::string&) {
    const auto logic = AppContext::instance().getMainLogic();
    return logic && logic->updateCamera(update);
  };
}

// ---- display dialogs

int CShowDialog::Run(mc::WindowHandle owner) { return runCentred(*this, owner); }

bool CShowDialog::ResponseDefaultKeyEvent(int key) {
  // Keys other than Escape return false and are left to the default handling.
  if (key != Qt::Key_Escape) return false;
  Close(ui::kIdCancel);
  return true;
}

void CShowDialog::showText(const QString& control, const std::string& text) {
  QWidget* widget = FindControl(control);
  makeReadOnly(widget);
  if (widget) ui::SetText(widget, QString::fromStdString(text));
}

void CShowEhomeDlg::InitWindow() {
  showText(QStringLiteral("EhomeIP"), address_);
  showText(QStringLiteral("EhomePort"), port_);
  showText(QStringLiteral("EhomeID"), id_);
}

namespace mc::dialogs {

std::string rtmpAddress(const std::string& transpondIp, const std::string& rtmpPort, const std::string& cameraId) {
  return "rtmp://" + transpondIp + ":" + rtmpPort + "/live" + "/" + cameraId;
}

}  // namespace mc::dialogs
