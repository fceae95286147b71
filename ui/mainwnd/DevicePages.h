#pragma once
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "common/WindowMessage.h"
#include "ui/map/WkeWebkitUI.h"

class CListUI;
class LanSearch;
class QAbstractButton;
class QWidget;
class ThreadPool;
class WindowImplBase;
struct LanDevice;

// The two device management pages of the main window (page 2 of "switch"):
// the LAN page ("sonSwitch" 0) finds devices with the platform's probe, lets
// the operator name a node and pick its place on the map, and registers the
// device (msgType 64 for an "NVR", 63 for an "IPC", 65 for any other type
// with its channel count); the vendor page ("sonSwitch" 1) finds Hikvision
// devices and registers the chosen one with the operator's device login,
// showing the EHome parameters the platform gave.
//
// Everything here runs on the UI thread. The searches report by posted
// messages (MSG_DEVICE_FOUND per device, MSG_HK_DEVICES_FOUND at the end); the
// registrations run on the window's pool behind the waiting window, with the
// fields and the chosen row read before they start. Every registration ends
// by asking the main window to reload the catalogue.
class CDevicePages {
 public:
  static constexpr unsigned kLanSearchTimer = 1325;
  static constexpr unsigned kLanSearchMs = 2000;
  static constexpr std::uint16_t kLanSearchPort = 48000;

  CDevicePages(WindowImplBase& window, ThreadPool& pool);
  ~CDevicePages();
  CDevicePages(const CDevicePages&) = delete;
  CDevicePages& operator=(const CDevicePages&) = delete;

  // Finds the controls; the read-only fields; the position from AppContext.
  void init();
  // "DevManage" chosen: the map page loads the first time.
  void onLanPageShown();
  // The pages' buttons; false for any other control.
  bool onClick(const QString& name);
  // "itemselect" of "DevInfo" or "HKDevInfo"; false for any other sender.
  bool onItemSelect(const QWidget* sender);
  void onDeviceFound(const std::shared_ptr<LanDevice>& device);
  void onHikDevicesFound(std::intptr_t result);
  void onLanSearchTimer();

  // Where the LAN probe goes (the broadcast address unless told otherwise).
  void setLanSearchTarget(std::string address) { lanTarget_ = std::move(address); }
  CWkeWebkitUI* lanMap() const { return map_; }
  bool lanMapCentred() const { return mapCentred_; }

 private:
  void startLanSearch();
  void registerLanDevice();
  void startHikSearch();
  void registerHikDevice();
  QString text(const char* control) const;
  void setText(const char* control, const QString& text) const;
  void showMessage(const QString& text) const;

  WindowImplBase& window_;
  ThreadPool& pool_;
  QPointer<CListUI> lanList_;
  QPointer<CListUI> hikList_;
  QPointer<QAbstractButton> lanSearchButton_;
  QPointer<QAbstractButton> hikSearchButton_;
  QPointer<CWkeWebkitUI> map_;
  std::unique_ptr<LanSearch> lanSearch_;
  std::string lanTarget_ = "255.255.255.255";
  bool mapLoaded_ = false;
  bool mapCentred_ = false;
};
