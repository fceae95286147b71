/*
 * Lets the live and playback trees find the camera logic the main logic has open for a camera, and
 * makes a device tree from a layout class name.
 */
#include "ui/trees/DeviceTrees.h"

#include "camera/CCameraPlayBack.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"

std::shared_ptr<CCameraLogic> CFpRealyTree::PlayingObject(const SxtParamPtr& camera) const {
  auto logic = AppContext::instance().getMainLogic();
  return logic && camera ? logic->getLive(camera) : nullptr;
}

std::shared_ptr<CCameraLogic> CPlayBackRealyTree::PlayingObject(const SxtParamPtr& camera) const {
  auto logic = AppContext::instance().getMainLogic();
  return logic && camera ? logic->getPlayback(camera) : nullptr;
}

namespace ui {

// An unknown class name gives null, so the caller must check before using the tree.
CRealyTree* createDeviceTree(const QString& className, QWidget* parent) {
  if (className == "RealyTree") return new CFpRealyTree(kNodeItemTemplate, kChannelItemTemplate, parent);
  if (className == "PlayBackTree") return new CPlayBackRealyTree(kNodeItemTemplate, kChannelItemTemplate, parent);
  if (className == "StaticTree") return new CStaticTree(kNodeItemTemplate, kChannelItemTemplate, parent);
  return nullptr;
}

}  // namespace ui
