#pragma once
#include <QPointer>
#include <functional>

#include "catalogue/CatalogueParam.h"
#include "ui/lib/ListUI.h"
#include "ui/map/CameraMapBridge.h"
#include "ui/map/WkeWebkitUI.h"

class QLabel;
class WindowImplBase;

// The camera map of the main window (page 2 of "switch", "sonSwitch" 2): every
// camera of the catalogue at its stored position on the map page
// Map/cameras.html in "CameraMapUI", green when on line and grey when not,
// grouped while markers overlap; a click on a camera opens its live view in
// the wall (through the handler the window gives). Cameras without a position
// are listed beside the map in "CameraMapUnplaced" (a double click opens one
// too).
//
// The page loads the first time the map is shown; the cameras go to it through
// the web channel whenever the catalogue or an on-line state changes. UI
// thread only.
class CCameraMapPage {
 public:
  explicit CCameraMapPage(WindowImplBase& window);
  ~CCameraMapPage();
  CCameraMapPage(const CCameraMapPage&) = delete;
  CCameraMapPage& operator=(const CCameraMapPage&) = delete;

  // Finds the controls; `open` is called with the camera the operator clicked.
  void init(std::function<void(const SxtParamPtr&)> open);
  // The page is shown: the map loads the first time, the cameras are renewed.
  void onShown();
  // The catalogue or a state changed: the cameras are renewed.
  void refresh();
  // "itemactivate" of a row of the unplaced cameras: the camera opens as a
  // click on the map would open it. False for any other sender.
  bool onItemActivate(const QWidget* sender);

  CWkeWebkitUI* map() const { return map_; }
  mc::map::CameraMapBridge* bridge() const { return bridge_; }
  CListUI* unplacedList() const { return unplaced_; }

 private:
  void openCamera(const QString& id) const;

  WindowImplBase& window_;
  QPointer<CWkeWebkitUI> map_;
  QPointer<mc::map::CameraMapBridge> bridge_;
  QPointer<CListUI> unplaced_;
  QPointer<QLabel> unplacedTitle_;
  std::function<void(const SxtParamPtr&)> open_;
  bool loaded_ = false;
};
