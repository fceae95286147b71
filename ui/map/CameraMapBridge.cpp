/*
 * Feeds the camera map page through a Qt object. setMarkers turns catalogue cameras into plain
 * variant maps that the page reads from the markers property. The page reports clicks through
 * OpenCamera and what it drew through MarkersShown. isPlaced filters out positions that cannot be
 * shown on the map.
 */
#include "ui/map/CameraMapBridge.h"

#include <QVariantMap>
#include <cmath>

namespace mc::map {

CameraMapBridge::CameraMapBridge(QObject* parent) : QObject(parent) {}

void CameraMapBridge::setMarkers(const std::vector<CameraMarker>& cameras) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(cameras.size()));
  for (const CameraMarker& camera : cameras) {
    QVariantMap marker;
    marker.insert(QStringLiteral("id"), camera.id);
    marker.insert(QStringLiteral("name"), camera.name);
    marker.insert(QStringLiteral("node"), camera.node);
    marker.insert(QStringLiteral("longitude"), camera.longitude);
    marker.insert(QStringLiteral("latitude"), camera.latitude);
    marker.insert(QStringLiteral("online"), camera.online);
    list.append(marker);
  }
  // An unchanged list emits nothing, so the page does not redraw on repeated identical updates.
  if (list == markers_) return;
  markers_ = std::move(list);
  emit markersChanged(markers_);
}

void CameraMapBridge::OpenCamera(const QString& cameraId) {
  // The page's call returns at once; the handler runs from the event loop,
  // where it may wait for a relay or show a modal message box.
  QMetaObject::invokeMethod(
      this,
      [this, cameraId] {
        // The handler is checked when the queued call runs, so one cleared in between is not
        // called.
        if (onOpenCamera) onOpenCamera(cameraId);
      },
      Qt::QueuedConnection);
}

void CameraMapBridge::MarkersShown(const QVariantList& markers) {
  shown_ = markers;
  // The count grows on every report, even one that repeats the previous list.
  ++shownCount_;
}

bool isPlaced(double longitude, double latitude) {
  // NaN or infinite values, the 0,0 of an unplaced camera and anything past ±180 longitude or ±90
  // latitude fail; e.g. (200, 10) is rejected, (0, 10) accepted.
  if (!std::isfinite(longitude) || !std::isfinite(latitude)) return false;
  if (longitude == 0 && latitude == 0) return false;
  return std::fabs(longitude) <= 180 && std::fabs(latitude) <= 90;
}

}  // namespace mc::map
