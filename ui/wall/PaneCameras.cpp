/*
 * Maps cameras to their live and playback views through the coordinator, with shared defaults for
 * whether a live view plays and for forwarding zoom steps.
 */
#include "ui/wall/PaneCameras.h"

#include "camera/CCameraLogic.h"
#include "camera/CCameraPlayBack.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"

bool IPaneCameras::playing(const SxtParamPtr& camera) const {
  const std::shared_ptr<CCameraLogic> view = live(camera);
  return view && view->IsOpen();
}

void IPaneCameras::zoom(const std::shared_ptr<CCameraLogic>& view, int x, int y, std::int16_t delta) const {
  if (view) view->Zoom(x, y, delta);
}

namespace {

class CoordinatorPaneCameras : public IPaneCameras {
 public:
  std::shared_ptr<CCameraLogic> live(const SxtParamPtr& camera) const override {
    // Looked up on each call, so a coordinator set or dropped later is seen; the result is null
    // without a coordinator or a camera.
    const auto logic = AppContext::instance().getMainLogic();
    return logic && camera ? logic->getLive(camera) : nullptr;
  }
  std::shared_ptr<CCameraPlayBack> playback(const SxtParamPtr& camera) const override {
    const auto logic = AppContext::instance().getMainLogic();
    return logic && camera ? logic->getPlayback(camera) : nullptr;
  }
};

}  // namespace

std::shared_ptr<IPaneCameras> coordinatorPaneCameras() { return std::make_shared<CoordinatorPaneCameras>(); }
