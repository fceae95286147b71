// Opening many cameras at once ("全部打开", a node's double click): each
// camera gets its pane and waiting animation on the UI thread at once and is
// opened on the open pool, whose threads may wait for relays that do not
// answer; the result comes back as a window message.
#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/CWinSubUp.h"
#include "ui/wall/PaneCameras.h"

namespace {

// The coordinator's views, with the cameras the window is opening counted
// as playing: their panes stay taken while the open pool works on them. The
// wall asks on the UI thread.
class OpeningPaneCameras : public IPaneCameras {
 public:
  explicit OpeningPaneCameras(const CMainWnd& window) : window_(window), views_(coordinatorPaneCameras()) {}
  std::shared_ptr<CCameraLogic> live(const SxtParamPtr& camera) const override { return views_->live(camera); }
  std::shared_ptr<CCameraPlayBack> playback(const SxtParamPtr& camera) const override {
    return views_->playback(camera);
  }
  bool playing(const SxtParamPtr& camera) const override {
    return window_.isOpening(camera) || views_->playing(camera);
  }
  void zoom(const std::shared_ptr<CCameraLogic>& view, int x, int y, std::int16_t delta) const override {
    views_->zoom(view, x, y, delta);
  }

 private:
  const CMainWnd& window_;  // owns the wall that holds this
  std::shared_ptr<IPaneCameras> views_;
};

}  // namespace

std::shared_ptr<IPaneCameras> CMainWnd::livePaneCameras() const { return std::make_shared<OpeningPaneCameras>(*this); }

void CMainWnd::openCamerasBehindPanes(const std::vector<SxtParamPtr>& cameras) {
  const auto logic = AppContext::instance().getMainLogic();
  if (!logic || !liveWall_) return;
  for (const SxtParamPtr& camera : cameras) {
    if (!camera || camera->expired || !camera->online || opening_.count(camera)) continue;
    if (const auto view = logic->getLive(camera); view && view->IsOpen()) continue;
    int index = liveWall_->selectedIndex();
    mc::WindowHandle pane = mc::kNoWindow;
    if (!liveWall_->findFreePane(index, pane)) return;  // the wall is full
    liveWall_->assignCamera(index, camera);
    liveWall_->select(index);
    mc::post<mc::msg::MSG_PANE_LOADING>(pane);
    opening_[camera] = false;
    openPool_->post([window = GetHWND(), camera, pane] {
      const auto coordinator = AppContext::instance().getMainLogic();
      // The bars cover the top and the bottom of the pane: the picture keeps
      // clear of them.
      const bool opened =
          coordinator && coordinator->openLive(pane, camera, CWinSubUp::kHeight, CWinSub::kHeight) == 1;
      mc::post<kMsgLiveOpened>(window, LiveOpened{camera, opened});
    });
  }
}

void CMainWnd::onLiveOpened(const LiveOpened& result) {
  const auto found = opening_.find(result.camera);
  if (found == opening_.end()) return;
  const bool cancelled = found->second;
  opening_.erase(found);
  if (result.opened && cancelled) {
    // Closed while it was being opened: its pane is someone else's by now.
    openPool_->post([camera = result.camera] {
      if (const auto coordinator = AppContext::instance().getMainLogic()) coordinator->closeLive(camera);
    });
  } else if (!result.opened && !cancelled && liveWall_) {
    if (const int slot = liveWall_->findPaneOfCamera(result.camera); slot >= 0) liveWall_->assignCamera(slot, nullptr);
  }
  if (liveTree_) liveTree_->RefreshRecord(result.camera);
}

bool CMainWnd::cancelOpening(const SxtParamPtr& camera) {
  const auto found = opening_.find(camera);
  if (found == opening_.end()) return false;
  found->second = true;
  if (liveWall_) {
    if (const int slot = liveWall_->findPaneOfCamera(camera); slot >= 0) liveWall_->assignCamera(slot, nullptr);
  }
  return true;
}
