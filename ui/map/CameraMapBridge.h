#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace mc::map {

// One camera as the camera map shows it.
struct CameraMarker {
  QString id;
  QString name;
  QString node;  // the name of the node it belongs to
  double longitude = 0;
  double latitude = 0;
  bool online = false;
};

// What the camera map page (Map/cameras.html) reaches and what reaches it,
// published as "cameraMap" on the web channel of the view that shows it. The
// cameras travel as values (a list of objects with numbers for the
// coordinates), never as script text.
class CameraMapBridge : public QObject {
  Q_OBJECT
  // The cameras with a position: {id, name, node, longitude, latitude, online}.
  Q_PROPERTY(QVariantList markers READ markers NOTIFY markersChanged)

 public:
  explicit CameraMapBridge(QObject* parent = nullptr);

  void setMarkers(const std::vector<CameraMarker>& cameras);
  QVariantList markers() const { return markers_; }

  // What the page reported having placed last ({id, longitude, latitude,
  // online} each), and how many times it reported.
  QVariantList shown() const { return shown_; }
  int shownCount() const { return shownCount_; }

  std::function<void(const QString& cameraId)> onOpenCamera;

 public slots:
  // The operator clicked the camera's marker: onOpenCamera runs from the
  // event loop after the page's call returned.
  void OpenCamera(const QString& cameraId);
  // The page placed these markers.
  void MarkersShown(const QVariantList& markers);

 signals:
  void markersChanged(const QVariantList& markers);

 private:
  QVariantList markers_;
  QVariantList shown_;
  int shownCount_ = 0;
};

// Whether a stored position is one: the catalogue keeps 0, 0 for a camera
// nobody placed, and anything outside the globe cannot be shown either.
bool isPlaced(double longitude, double latitude);

}  // namespace mc::map
