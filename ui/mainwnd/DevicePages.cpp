/*
 * Drives the two device pages of the main window. The LAN page collects probe answers into the
 * "DevInfo" list, fills the read-only fields from the selected row and from map clicks, and
 * registers the chosen device. The vendor page lists the devices CMainLogic found and registers
 * one with the typed login. Searches start from onClick and finish through the posted results and
 * the LAN timer, which the window forwards here. Both registrations read every field on the UI
 * thread, run the blocking CMainLogic call on the pool behind CLoadingDlg, then act on a shared
 * outcome once RunWhile returns.
 */
#include "ui/mainwnd/DevicePages.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "discovery/HikDevice.h"
#include "discovery/HikRegistration.h"
#include "discovery/LanSearch.h"
#include "ui/controls/LoadingDlg.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/dialogs/NodeDialogs.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/WindowImplBase.h"
#include "ui/map/WkeWebkitUI.h"

namespace {

// Fixed height of every row added to either device list.
constexpr int kRowHeight = 30;

CListTextElementUI* textRow(const QStringList& columns) {
  auto* row = new CListTextElementUI;
  row->setFixedHeight(kRowHeight);
  for (int i = 0; i < columns.size(); ++i) row->SetText(i, columns[i]);
  row->setAccessibleName(columns.join(' '));
  return row;
}

// What a LAN registration sends, read from the page when the button is pressed.
struct LanRegistration {
  // Copied by value into the pool task, so the task does not read the page's controls.
  std::string deviceId, nodeName, x, y, type;
  int channels = 0;
};

}  // namespace

CDevicePages::CDevicePages(WindowImplBase& window, ThreadPool& pool) : window_(window), pool_(pool) {}

// The map callbacks capture this; they are cleared so the map holds no call into a destroyed page.
CDevicePages::~CDevicePages() {
  if (map_) {
    map_->setPosCallBack({});
    map_->setMoveMapPos({});
  }
}

// A control that is not found reads as an empty string, which the registration checks treat as an
// unfilled field.
QString CDevicePages::text(const char* control) const {
  QWidget* widget = window_.FindControl(QString::fromLatin1(control));
  return widget ? ui::GetText(widget) : QString();
}

void CDevicePages::setText(const char* control, const QString& value) const {
  if (QWidget* widget = window_.FindControl(QString::fromLatin1(control))) ui::SetText(widget, value);
}

void CDevicePages::showMessage(const QString& message) const {
  CPopMessageBox::ShowMessage(window_.GetHWND(), message);
}

// The fields made read-only get their values from the selected row, a map click or a vendor
// registration. The position fields start at the logged-in account's longitude and latitude, so a
// registration can proceed without a map click.
void CDevicePages::init() {
  lanList_ = window_.FindControl<CListUI>("DevInfo");
  hikList_ = window_.FindControl<CListUI>("HKDevInfo");
  lanSearchButton_ = window_.FindControl<QAbstractButton>("DevSearchBtn");
  hikSearchButton_ = window_.FindControl<QAbstractButton>("HKDevSearchBtn");
  map_ = window_.FindControl<CWkeWebkitUI>("DevMapUI");
  for (const char* name : {"DevDeviceName", "DevDeviceIP", "Devpos_x", "Devpos_y", "HKName", "HKIP", "HKPort", "EhomeIP",
                           "EhomePort", "EhomeID"})
    if (auto* edit = window_.FindControl<QLineEdit>(QString::fromLatin1(name))) edit->setReadOnly(true);
  const LoginResults login = AppContext::instance().loginResults();
  setText("Devpos_x", QString::fromStdString(login.longitude));
  setText("Devpos_y", QString::fromStdString(login.latitude));
}

void CDevicePages::onLanPageShown() {
  // The map loads at most once; mapLoaded_ is set before Load, so showing the page again does
  // nothing even while the page is still loading.
  if (mapLoaded_ || !map_) return;
  mapLoaded_ = true;
  // Each map click writes its coordinates into the position fields that registerLanDevice reads.
  map_->setPosCallBack([this](double longitude, double latitude) {
    setText("Devpos_x", mc::map::coordinateText(longitude));
    setText("Devpos_y", mc::map::coordinateText(latitude));
  });
  // Centred once for this view, when its page is ready.
  map_->setMoveMapPos([this] {
    // mapCentred_ makes every later call of this callback do nothing, so only the first one
    // centres on the login position.
    if (mapCentred_ || !map_) return;
    mapCentred_ = true;
    const LoginResults login = AppContext::instance().loginResults();
    map_->SetData(QString::fromStdString(login.longitude), QString::fromStdString(login.latitude));
  });
  map_->Load(mc::map::mapPagePath());
}

// True only for the four device buttons, so the caller stops looking for another handler.
bool CDevicePages::onClick(const QString& name) {
  if (name == "DevSearchBtn") startLanSearch();
  else if (name == "DevAddBtn") registerLanDevice();
  else if (name == "HKDevSearchBtn") startHikSearch();
  else if (name == "HKDevAddBtn") registerHikDevice();
  else return false;
  return true;
}

// ---- LAN page

void CDevicePages::startLanSearch() {
  // Empties the list, starts the timer that ends the search after kLanSearchMs, and disables the
  // button until then. The LanSearch is created once with the window handle and reused by later
  // searches.
  if (lanList_) lanList_->RemoveAll();
  window_.SetTimer(kLanSearchTimer, kLanSearchMs);
  if (lanSearchButton_) lanSearchButton_->setEnabled(false);
  if (!lanSearch_) lanSearch_ = std::make_unique<LanSearch>(window_.GetHWND());
  lanSearch_->Search(lanTarget_, kLanSearchPort);
}

// End of a search: the button comes back, the probe stops, and the timer is killed so it fires
// once per search.
void CDevicePages::onLanSearchTimer() {
  if (lanSearchButton_) lanSearchButton_->setEnabled(true);
  if (lanSearch_) lanSearch_->Stop();
  window_.KillTimer(kLanSearchTimer);
}

void CDevicePages::onDeviceFound(const std::shared_ptr<LanDevice>& device) {
  // Column 0 is the device id and column 1 the address. The type rides in the row's object name
  // and the channel count in its tag (a negative count is stored as 0), for registerLanDevice to
  // read back.
  if (!device || !lanList_) return;
  const QString address = QString::fromStdString(device->ipAddress);
  CListTextElementUI* row = textRow({QString::fromStdString(device->deviceId), address});
  row->setObjectName(QString::fromStdString(device->deviceType));
  ui::SetTag(row, static_cast<quintptr>(device->channelCount < 0 ? 0 : device->channelCount));
  // A second answer for an address already listed replaces its row.
  if (device->update) {
    // Rows are matched by the address column. If no row matches, the new row is appended like a
    // new device. The selection is restored at the same index, so the operator's choice survives a
    // repeated answer.
    for (int i = 0; i < lanList_->GetCount(); ++i) {
      auto* old = qobject_cast<CListTextElementUI*>(lanList_->GetItemAt(i));
      if (old && old->GetText(1) == address) {
        const bool selected = lanList_->GetCurSel() == i;
        lanList_->RemoveAt(i);
        lanList_->AddAt(row, i);
        if (selected) lanList_->SelectItem(i);
        return;
      }
    }
  }
  lanList_->Add(row);
}

bool CDevicePages::onItemSelect(const QWidget* sender) {
  if (!sender) return false;
  const bool lan = sender == lanList_;
  if (!lan && sender != hikList_) return false;
  CListUI* list = lan ? lanList_.data() : hikList_.data();
  // The node name is cleared on any selection, so a name typed for another device is not reused.
  // True is returned for either list even when no row is selected.
  setText(lan ? "DevNodeName" : "HKNodeName", QString());
  auto* row = qobject_cast<CListTextElementUI*>(list->GetItemAt(list->GetCurSel()));
  if (!row) return true;
  if (lan) {
    setText("DevDeviceName", row->GetText(0));
    setText("DevDeviceIP", row->GetText(1));
  } else {
    setText("HKName", row->GetText(0));
    setText("HKIP", row->GetText(1));
    setText("HKPort", row->GetText(2));
  }
  return true;
}

void CDevicePages::registerLanDevice() {
  // The checks run in order: device chosen, node name typed, position set. The first empty field
  // shows its message and stops. Only the x field is checked, because init and the map click
  // always set x and y together.
  if (text("DevDeviceName").isEmpty()) {
    showMessage(QStringLiteral("请选择要注册的设备！"));
    return;
  }
  if (text("DevNodeName").isEmpty()) {
    showMessage(QStringLiteral("节点名不能为空，请输入！"));
    return;
  }
  if (text("Devpos_x").isEmpty()) {
    showMessage(QStringLiteral("请选择节点位置！"));
    return;
  }
  // The row chosen now: a new search may have emptied the list since.
  auto* row = lanList_ ? qobject_cast<CListTextElementUI*>(lanList_->GetItemAt(lanList_->GetCurSel())) : nullptr;
  // The shown name must still match the selected row's id; otherwise the type and channel count
  // would come from a different device.
  if (!row || row->GetText(0) != text("DevDeviceName")) {
    showMessage(QStringLiteral("请选择要注册的设备！"));
    return;
  }
  LanRegistration device;
  device.deviceId = text("DevDeviceName").toStdString();
  device.nodeName = text("DevNodeName").toStdString();
  device.x = text("Devpos_x").toStdString();
  device.y = text("Devpos_y").toStdString();
  // Type and channel count come back from the row, as onDeviceFound stored them.
  device.type = row->objectName().toStdString();
  device.channels = static_cast<int>(ui::GetTag(row));

  struct Outcome {
    bool ok = false;
    std::string error;
  };
  // Shared so the pool task can write the result while this frame waits in RunWhile.
  auto outcome = std::make_shared<Outcome>();
  CLoadingDlg::RunWhile(window_.GetHWND(), pool_, [device, outcome] {
    const auto logic = AppContext::instance().getMainLogic();
    // Without a logic the outcome stays not ok with an empty error.
    if (!logic) return;
    // The type chooses the request: "NVR" and "IPC" have their own calls, the IPC one with a fixed
    // first channel. Any other type sends its channel count as text, e.g. 4 becomes "4".
    if (device.type == "NVR") {
      outcome->ok = logic->registerNvrDevice({device.deviceId, device.nodeName, device.x, device.y, device.type},
                                             outcome->error);
    } else if (device.type == "IPC") {
      outcome->ok = logic->registerIpcDevice(
          {device.deviceId, device.nodeName, "通道1", "0", device.x, device.y, device.type}, outcome->error);
    } else {
      outcome->ok = logic->registerOtherDevice(
          {device.deviceId, device.nodeName, device.type, std::to_string(device.channels), device.x, device.y},
          outcome->error);
    }
  });
  if (!outcome->ok) showMessage(QString::fromStdString(outcome->error));
  // The catalogue reload is asked for whether or not the registration succeeded.
  mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(AppContext::instance().mainHwnd);
}

// ---- vendor page

void CDevicePages::startHikSearch() {
  const auto logic = AppContext::instance().getMainLogic();
  // The button is disabled only when the search started; onHikDevicesFound enables it again.
  if (logic && logic->searchHikvisionDevices() && hikSearchButton_) hikSearchButton_->setEnabled(false);
}

void CDevicePages::onHikDevicesFound(std::intptr_t) {
  // The message's value is not read; the list is replaced with whatever CMainLogic holds now. The
  // button comes back even when the list or the logic is gone.
  if (hikSearchButton_) hikSearchButton_->setEnabled(true);
  const auto logic = AppContext::instance().getMainLogic();
  if (!hikList_ || !logic) return;
  hikList_->RemoveAll();
  for (const HikDevice& device : logic->hikDevices())
    hikList_->Add(textRow({QString::fromStdString(device.name), QString::fromStdString(device.ipAddress),
                           QString::fromStdString(device.port)}));
}

void CDevicePages::registerHikDevice() {
  // Checked in order; the first empty field's message is shown and nothing is sent. The MAC is
  // taken from the HKName field, which the row's first column fills.
  const std::pair<const char*, const char*> required[] = {
      {"HKName", "请选择要注册的设备！"},
      {"HKNodeName", "节点名不能为空，请输入！"},
      {"UserName", "用户名不能为空，请输入！"},
      {"UserPwd", "密码不能为空，请输入！"},
  };
  for (const auto& [control, message] : required) {
    if (text(control).isEmpty()) {
      showMessage(QString::fromUtf8(message));
      return;
    }
  }
  HikRegistrationRequest request;
  request.ip = text("HKIP").toStdString();
  request.port = text("HKPort").toStdString();
  request.user = text("UserName").toStdString();
  request.password = text("UserPwd").toStdString();
  request.mac = text("HKName").toStdString();
  request.nodeName = text("HKNodeName").toStdString();

  auto result = std::make_shared<HikRegistrationResult>();
  // RunWhile returns after the task has run, so result is read back on the UI thread.
  CLoadingDlg::RunWhile(window_.GetHWND(), pool_, [request, result] {
    if (const auto logic = AppContext::instance().getMainLogic()) *result = logic->registerHikvisionDevice(request);
  });
  auto showEhome = [&] {
    setText("EhomeIP", QString::fromStdString(result->ehomeIp));
    setText("EhomePort", QString::fromStdString(result->ehomePort));
    setText("EhomeID", QString::fromStdString(result->ehomeId));
  };
  // Success and a refused-settings answer both show the EHome values and ask for a catalogue
  // reload; the refused case first shows a picture window modally. Device and platform failures
  // only show a message.
  switch (result->code) {
    case kHikRegistered:
      showEhome();
      mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(AppContext::instance().mainHwnd);
      break;
    case kHikDeviceFailed:
      showMessage(QStringLiteral("设备登录失败！"));
      break;
    case kHikPlatformFailed:
      showMessage(QString::fromStdString(result->errorText));
      break;
    case kHikSettingsRefused: {
      showEhome();
      CShowPictureDlg picture;
      picture.Run(window_.GetHWND());
      mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(AppContext::instance().mainHwnd);
      break;
    }
    default:
      break;
  }
}
