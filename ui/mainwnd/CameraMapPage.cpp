/*
 * Fills the camera map page. refresh walks the main logic's catalogue, gives cameras that have a
 * position to the map bridge as markers, and lists the rest with name, node and online state.
 * Opening a camera from the page through the bridge, or activating an unplaced row, looks the
 * camera up by id and passes it to the callback given to init. init must run first; the map page
 * loads on the first onShown, and every onShown refreshes.
 */
#include "ui/mainwnd/CameraMapPage.h"

#include <QLabel>

#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/WindowImplBase.h"
#include "ui/map/CameraMapBridge.h"
#include "ui/map/WkeWebkitUI.h"

namespace {

constexpr int kRowHeight = 28;

struct CameraOfNode {
  SxtParamPtr camera;
  QString node;
};

// Every camera below the catalogue's nodes, in the catalogue's order.
void collectCameras(const std::vector<IParamPtr>& records, const QString& node, std::vector<CameraOfNode>& out) {
  for (const IParamPtr& record : records) {
    // A camera record is taken as it is, without descent; any other record is descended, with its
    // own name as the node of the cameras below it. Example: Root > Site A > camera 1 lists camera
    // 1 under "Site A"; cameras at the top level get an empty node.
    if (auto camera = std::dynamic_pointer_cast<SxtParam>(record)) {
      out.push_back({camera, node});
      continue;
    }
    collectCameras(record->children(), QString::fromStdString(record->name.get()), out);
  }
}

}  // namespace

CCameraMapPage::CCameraMapPage(WindowImplBase& window) : window_(window) {}

CCameraMapPage::~CCameraMapPage() {
  // The bridge lives with the map control and may outlast the page, so its callback is cleared to
  // stop calls into a destroyed page.
  if (bridge_) bridge_->onOpenCamera = nullptr;
}

void CCameraMapPage::init(std::function<void(const SxtParamPtr&)> open) {
  open_ = std::move(open);
  map_ = window_.FindControl<CWkeWebkitUI>("CameraMapUI");
  unplaced_ = window_.FindControl<CListUI>("CameraMapUnplaced");
  unplacedTitle_ = window_.FindControl<QLabel>("CameraMapUnplacedTitle");
  if (!map_) return;
  // The bridge ends with the control whose channel publishes it.
  bridge_ = new mc::map::CameraMapBridge(map_);
  bridge_->onOpenCamera = [this](const QString& id) { openCamera(id); };
  map_->addChannelObject(QStringLiteral("cameraMap"), bridge_);
}

void CCameraMapPage::openCamera(const QString& id) const {
  const auto logic = AppContext::instance().getMainLogic();
  // An id that resolves to nothing or to a record that is not a camera is ignored, as it is when
  // no callback was given.
  const auto camera = logic ? std::dynamic_pointer_cast<SxtParam>(logic->findParam(id.toStdString())) : nullptr;
  if (camera && open_) open_(camera);
}

bool CCameraMapPage::onItemActivate(const QWidget* sender) {
  const auto* row = qobject_cast<const CListElementUI*>(sender);
  // Only rows of the unplaced list are handled; false leaves other activations to the caller.
  if (!row || !unplaced_ || row->GetOwner() != unplaced_) return false;
  openCamera(row->property("cameraId").toString());
  return true;
}

void CCameraMapPage::onShown() {
  refresh();
  // loaded_ makes the page load happen once, while the refresh above runs on every show.
  if (loaded_ || !map_) return;
  loaded_ = true;
  map_->Load(QStringLiteral("Map/cameras.html"));
}

void CCameraMapPage::refresh() {
  const auto logic = AppContext::instance().getMainLogic();
  std::vector<CameraOfNode> cameras;
  if (logic) collectCameras(logic->getNodes(), {}, cameras);

  std::vector<mc::map::CameraMarker> placed;
  std::vector<const CameraOfNode*> unplaced;
  for (const CameraOfNode& entry : cameras) {
    const double longitude = entry.camera->longitude;
    const double latitude = entry.camera->latitude;
    // Unplaced entries point into cameras, which lives until refresh returns.
    if (!mc::map::isPlaced(longitude, latitude)) {
      unplaced.push_back(&entry);
      continue;
    }
    placed.push_back({QString::fromStdString(entry.camera->id), QString::fromStdString(entry.camera->name.get()),
                      entry.node, longitude, latitude, entry.camera->online.load()});
  }
  // The bridge receives the whole list of placed cameras on every refresh.
  if (bridge_) bridge_->setMarkers(placed);

  if (unplacedTitle_)
    unplacedTitle_->setText(QStringLiteral("未设置位置的摄像机（%1）").arg(static_cast<int>(unplaced.size())));
  if (!unplaced_) return;
  // The list is rebuilt from scratch: column 0 is the name, 1 the node, 2 the state, and the
  // cameraId property is what onItemActivate reads.
  unplaced_->RemoveAll();
  for (const CameraOfNode* entry : unplaced) {
    auto* row = new CListTextElementUI;
    row->setFixedHeight(kRowHeight);
    const QString name = QString::fromStdString(entry->camera->name.get());
    const QString state = entry->camera->online ? QStringLiteral("在线") : QStringLiteral("离线");
    row->SetText(0, name);
    row->SetText(1, entry->node);
    row->SetText(2, state);
    row->setAccessibleName(QStringLiteral("%1 %2 %3").arg(name, entry->node, state));
    row->setProperty("cameraId", QString::fromStdString(entry->camera->id));
    unplaced_->Add(row);
  }
}
