// The main window: creation in its fixed order, sizing, the pages, the
// notifications and the window messages.
#include "ui/mainwnd/MainWnd.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>

#include "camera/CameraAbility.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/SystemLoad.h"
#include "core/ThreadPool.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/lib/WindowRegistry.h"
#include "ui/mainwnd/PlaybackPage.h"
#include "ui/map/WkeWebkitUI.h"
#include "ui/mainwnd/CameraMapPage.h"
#include "ui/mainwnd/DevicePages.h"
#include "ui/mainwnd/rules/MainWndRules.h"
#include "ui/settings/SetDlg.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/PaneCommand.h"

// The device pages get the general pool; openPool_ is a separate pool sized kOpenThreads.
// urlOpener_ is the call openBackOffice uses, by default the desktop service.
CMainWnd::CMainWnd() : pool_(ThreadPool::create(kWorkerThreads)), openPool_(ThreadPool::create(kOpenThreads)) {
  devicePages_ = std::make_unique<CDevicePages>(*this, *pool_);
  cameraMap_ = std::make_unique<CCameraMapPage>(*this);
  urlOpener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

CMainWnd::~CMainWnd() {
  // Its playbacks report to the page: they end first.
  playbackPage_.reset();
  // The work behind a waiting window holds what it uses; stopping the pool
  // waits for what runs now. Openings still running end within the connect
  // limit; their results are dropped with the window.
  openPool_->stop();
  pool_->stop();
}

// Before InitWindow finds the tab layout, the window counts as being on the live page.
int CMainWnd::currentPage() const { return switch_ ? switch_->GetCurSel() : kLivePage; }

QWidget* CMainWnd::CreateControl(const QString& className, QWidget* parent) {
  // Device tree classes are tried first; any other unknown class name returns null.
  if (CRealyTree* tree = ui::createDeviceTree(className, parent)) return tree;
  if (className == "PlayProgress") return new CPlayProgressUI(this, parent);
  if (className == "wkeWebkit") return new CWkeWebkitUI(parent);
  return nullptr;
}

void CMainWnd::InitWindow() {
  // 1. The pages and the read-outs.
  switch_ = FindControl<CTabLayoutUI>("switch");
  sonSwitch_ = FindControl<CTabLayoutUI>("sonSwitch");
  realyplayOption_ = FindControl<QAbstractButton>("Realyplay");
  playbackOption_ = FindControl<QAbstractButton>("Playback");
  devManageOption_ = FindControl<QAbstractButton>("DevManage");
  hkManageOption_ = FindControl<QAbstractButton>("HKManage");
  cameraMapOption_ = FindControl<QAbstractButton>("CameraMap");
  mapTree_ = FindControl<CRealyTree>("staticTree");
  cpuLabel_ = FindControl<QLabel>("cpu");
  memoryLabel_ = FindControl<QLabel>("neicun");
  bitstreamLabel_ = FindControl<QLabel>("bitstream");

  // 2. The live page: the wall over the window, then the tree and search.
  liveWall_ = std::make_unique<CVideoPanelHandle>(CVideoPanelHandle::kLive, this, livePaneCameras());
  // The wall is attached to this window's handle at the fixed live offset; onSize resizes it
  // afterwards.
  liveWall_->attach(GetHWND());
  liveWall_->setPosition(kLiveLeft, kLiveTop);
  liveWall_->setSize(kInitialLiveWidth, kInitialLiveHeight);
  liveWall_->setSelectionCallback([this](int, int index) { onLiveSelection(index); });
  liveTree_ = FindControl<CFpRealyTree>("PlayRelayList");
  // The playback buttons show where the account's rights allow playback.
  if (CWinSub* bar = liveWall_->bottomBar())
    bar->setPlaybackAllowed([] { return CRealyTree::AllowsPlayback(AppContext::instance().loginResults().permission); });
  searchButton_ = FindControl<QAbstractButton>("serachBtn");
  searchEdit_ = FindControl<QLineEdit>("serachEdit");

  // 3. The playback page and the device pages bring their own parts.
  playbackPage_ = std::make_unique<CPlaybackPage>(*this);
  playbackPage_->init();
  devicePages_->init();
  // The camera map is initialised before rebuildTrees, which refreshes it.
  cameraMap_->init([this](const SxtParamPtr& camera) { showCameraLive(camera); });

  // 4. The trees.
  rebuildTrees();

  // 5. Ready: messages are handled from now on.
  initialised_ = true;
  // initialised_ gates Notify and HandleMessage, so anything arriving during creation reaches only
  // the base class.
  SetTimer(kStatsTimer, kStatsPeriodMs);
}

void CMainWnd::onSize(int width, int height) {
  if (!liveWall_) return;
  // The wall keeps fixed margins from the window size. Its bars are placed only on the live page
  // and hidden on every other page.
  liveWall_->setSize(width - kLiveWidthMargin, height - kLiveHeightMargin);
  if (currentPage() == kLivePage) liveWall_->moveBars();
  else liveWall_->hideAll();
  if (playbackPage_) playbackPage_->onSize(width, height);
  if (QWidget* host = GetWidget()) {
    const bool maximised = host->isMaximized();
    // Max and restore swap according to the host's maximised state.
    if (QWidget* button = FindControl("maxbtn")) button->setVisible(!maximised);
    if (QWidget* button = FindControl("restorebtn")) button->setVisible(maximised);
  }
}

void CMainWnd::rebuildTrees() {
  // Live, playback, map: each clears and refills itself in one step.
  for (CRealyTree* tree : {static_cast<CRealyTree*>(liveTree_), FindControl<CRealyTree>("PlaybackRelayList"), mapTree_})
    if (tree) tree->RebuildFromCatalogue();
  if (cameraMap_) cameraMap_->refresh();
}

void CMainWnd::showMessage(const QString& text) { CPopMessageBox::ShowMessage(GetHWND(), text); }

void CMainWnd::onSelectChanged(QAbstractButton* option) {
  const QString name = option->objectName();
  const bool liveGroup = option == realyplayOption_ || option == playbackOption_;
  const bool deviceGroup = option == devManageOption_ || option == hkManageOption_ || option == cameraMapOption_;
  // Options outside the two groups are ignored. The live and device options form separate sets, so
  // choosing one unchecks the other set by hand.
  if (!liveGroup && !deviceGroup) return;
  // The wall and the playback parts are hidden first; the chosen page shows its own parts again.
  liveWall_->hideAll();
  if (playbackPage_) playbackPage_->hide();
  if (liveGroup) {
    for (QAbstractButton* other : {devManageOption_, hkManageOption_, cameraMapOption_})
      if (other) other->setChecked(false);
    if (option == realyplayOption_) {
      // The wall's own count: it may have grown past the split chosen last.
      liveWall_->setLayout(liveWall_->currentCount() > 0 ? liveWall_->currentCount() : splitCount_, true);
      liveWall_->moveBars(liveWall_->selectedIndex());
      if (switch_) switch_->SelectItem(kLivePage);
    } else if (switch_) {
      switch_->SelectItem(kPlaybackPage);
      if (playbackPage_) playbackPage_->show();
    }
    return;
  }
  for (QAbstractButton* other : {realyplayOption_, playbackOption_})
    if (other) other->setChecked(false);
  if (switch_) switch_->SelectItem(kDevicePage);
  // Device sub-pages by index: LAN 0, vendor 1, camera map 2.
  if (sonSwitch_) sonSwitch_->SelectItem(option == devManageOption_ ? 0 : option == hkManageOption_ ? 1 : 2);
  // These two pages load their maps the first time they are shown.
  if (option == devManageOption_) devicePages_->onLanPageShown();
  if (option == cameraMapOption_) cameraMap_->onShown();
}

void CMainWnd::Notify(TNotifyUI& msg) {
  // Before initialisation every notification goes to the base only. The empty branches stop the
  // chain once the device or map pages took the message; an item activation the map did not take
  // falls to onItemActivate.
  if (initialised_ && msg.sender) {
    if (msg.type == ui::kNotifySelectChanged) {
      if (auto* option = qobject_cast<QAbstractButton*>(msg.sender)) onSelectChanged(option);
    } else if (msg.type == ui::kNotifyItemSelect && devicePages_->onItemSelect(msg.sender)) {
    } else if (msg.type == ui::kNotifyItemActivate && cameraMap_->onItemActivate(msg.sender)) {
    } else if (msg.type == ui::kNotifyItemActivate) {
      onItemActivate(msg);
    } else if (msg.type == ui::kNotifyItemClick) {
      // A tree row click goes to the tree that owns the row.
      if (CTreeNode* node = CTreeList::NodeOfControl(msg.sender); node && node->tree) node->tree->ClickRow(node);
    } else if (msg.type == ui::kNotifyItemIn || msg.type == ui::kNotifyItemLeave) {
      CTreeNode* node = CTreeList::NodeOfControl(msg.sender);
      // Hover applies only to rows of the live tree while the live page shows.
      if (node && liveTree_ && node->tree == liveTree_ && currentPage() == kLivePage) {
        if (msg.type == ui::kNotifyItemIn) liveTree_->HoverOn(node);
        else liveTree_->HoverOff(node);
      }
    } else if (msg.type == ui::kNotifyNodeMenu && msg.sender == liveTree_) {
      onNodeMenu(msg);
    } else if (msg.type == ui::kNotifyReturn && msg.sender == searchEdit_) {
      // Return released in the edit stays with the edit: its "return" is
      // the key up of Return there.
      if (currentPage() == kLivePage) searchLiveTree();
    } else if (msg.type == ui::kNotifyReturn && playbackPage_ && msg.sender == FindControl("PlaybackserachEdit")) {
      if (currentPage() == kPlaybackPage) playbackPage_->searchTree();
    }
  }
  // The base still receives every notification, including those handled above.
  WindowImplBase::Notify(msg);
}

void CMainWnd::OnClick(TNotifyUI& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  // Split buttons are recognised by name; on other pages they are consumed without effect.
  if (const std::optional<int> count = mc::mainwnd::splitCountOfButton(name.toStdString())) {
    if (currentPage() == kLivePage) onSplitButton(*count);
    return;
  }
  // While it shows, the playback page gets the first pick of clicks.
  if (currentPage() == kPlaybackPage && playbackPage_ && playbackPage_->onClick(name)) return;
  if (name == "FullDesk") {
    liveWall_->fullScreen(true);
  } else if (name == "lunxun") {
    onTourButton();
  } else if (name == "openallBtn") {
    if (liveTree_) openTreeRow(liveTree_->GetRoot(), false, false);
  } else if (name == "closeallBtn") {
    closeAllCameras();
  } else if (name == "refrushBtn") {
    reloadCatalogue();
    // The message shows right after the reload call returns.
    showMessage(QStringLiteral("刷新成功！"));
  } else if (name == "serachBtn") {
    searchLiveTree();
  } else if (name == "houtai") {
    openBackOffice();
  } else if (name == "setBtn") {
    openSettings();
  } else if (devicePages_->onClick(name)) {
  } else {
    WindowImplBase::OnClick(msg);
  }
}

QUrl CMainWnd::backOfficeUrl() {
  AppContext& context = AppContext::instance();
  const std::string configured = context.configIni.get("Server", "WebUrl");
  // A configured WebUrl wins. Otherwise the URL is http with path "/" on the first server's host,
  // or on the login's logic server when no server is listed. An empty host gives an empty URL,
  // which openBackOffice skips.
  if (!configured.empty()) return QUrl(QString::fromStdString(configured));
  const std::string host = context.servers.empty() ? context.loginResults().logicServerIp : context.servers.front().ip;
  if (host.empty()) return {};
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(QString::fromStdString(host));
  url.setPath(QStringLiteral("/"));
  return url;
}

void CMainWnd::openSettings() {
  // settingsOpen_ stops a second dialog while the modal one runs. The owner is the main handle
  // from AppContext when it is a window, else this window.
  if (settingsOpen_) return;
  settingsOpen_ = true;
  mc::WindowHandle owner = AppContext::instance().mainHwnd.load();
  if (!ui::isWindow(owner)) owner = GetHWND();
  {
    // The dialog is destroyed at the end of this scope, before the flag clears.
    CSetDlg settings;
    settings.Run(owner);
  }
  settingsOpen_ = false;
}

void CMainWnd::openBackOffice() {
  const QUrl url = backOfficeUrl();
  // Opened only when the URL is valid and not empty.
  if (url.isValid() && !url.isEmpty() && urlOpener_) urlOpener_(url);
}

void CMainWnd::OnPlayProgressClick(const QString& time) {
  if (playbackPage_) playbackPage_->onProgressClick(time);
}

void CMainWnd::OnPlayRangeSelected(int from, int to) {
  if (playbackPage_) playbackPage_->onRangeSelected(from, to);
}

void CMainWnd::onOpenPlayback(const std::string& cameraId) {
  const auto logic = AppContext::instance().getMainLogic();
  const auto camera = logic ? std::dynamic_pointer_cast<SxtParam>(logic->findParam(cameraId)) : nullptr;
  // Nothing changes when the camera is unknown or the page refuses it. Full screen is left so the
  // page can be seen.
  if (!camera || !playbackPage_ || !playbackPage_->openForPlayback(camera)) return;
  if (liveWall_->isFullScreen()) liveWall_->fullScreen(false);
  // Selecting the option shows the page (its "selectchanged" does).
  if (!playbackOption_) return;
  playbackOption_->setChecked(true);
  // onSelectChanged is called directly when the playback page is not yet current.
  if (currentPage() != kPlaybackPage) onSelectChanged(playbackOption_);
}

void CMainWnd::onActiveNotice(const std::shared_ptr<ActiveNotice>& notice) {
  const auto logic = AppContext::instance().getMainLogic();
  if (!notice || !logic) return;
  const IParamPtr record = logic->findParam(notice->id);
  if (!record) return;
  // Only the text "1" marks a record on line; any other value marks it off line. The catalogue is
  // reordered by on-line state, then every tree and the map are rebuilt.
  record->online = notice->active == "1";
  logic->reorderByOnline();
  rebuildTrees();
}

void CMainWnd::onCameraParams(const std::shared_ptr<CameraAbility>& ability) {
  const auto logic = AppContext::instance().getMainLogic();
  if (!ability || !logic) return;
  const auto camera = std::dynamic_pointer_cast<SxtParam>(logic->findParam(ability->cameraId));
  if (!camera) return;
  camera->enableQp = ability->EnableQP;
  // A level outside 1 … 5 means the device told none: the last known stays.
  if (ability->ViedoQP >= 1 && ability->ViedoQP <= 5) camera->viedoQp = ability->ViedoQP;
  camera->ptzEnabled = ability->PTZ;
  camera->audioEnabled = ability->Audio;
  camera->speakEnabled = ability->Speak;
  camera->setTimeEnabled = ability->SetTime;
  // While the live page shows, the selected pane's bars are placed again.
  if (currentPage() == kLivePage) liveWall_->moveBars(liveWall_->selectedIndex());
}

bool CMainWnd::HandleMessage(const mc::WindowMessage& message) {
  // Until InitWindow ends only the base sees messages, since the wall and pages may not exist yet.
  if (!initialised_) return WindowImplBase::HandleMessage(message);
  namespace msg = mc::msg;
  switch (message.id) {
    case ui::kMsgMove:
      liveWall_->moveBars();
      return true;
    case ui::kMsgSize:
      onSize(static_cast<int>(message.wParam), static_cast<int>(message.lParam));
      return true;
    case ui::kMsgTimer:
      // One case routes the tour, statistics and LAN search timers by id; any other timer id is
      // consumed.
      if (message.wParam == kTourTimer) onTourTick();
      else if (message.wParam == kStatsTimer) onStatsTick();
      else if (message.wParam == CDevicePages::kLanSearchTimer) devicePages_->onLanSearchTimer();
      return true;
    case ui::kMsgKeyDown:
      // Playback keys go to the page first and PTZ keys next; other keys fall through to the base.
      if (currentPage() == kPlaybackPage && playbackPage_ && playbackPage_->onKey(static_cast<int>(message.wParam)))
        return true;
      if (ptzKey(static_cast<int>(message.wParam))) return true;
      break;
    case ui::kMsgKeyUp:
      // Return or Enter on key up searches the current page's tree; on the device pages it is
      // consumed without effect.
      if (const auto key = static_cast<int>(message.wParam); key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (currentPage() == kLivePage) searchLiveTree();
        else if (currentPage() == kPlaybackPage && playbackPage_) playbackPage_->searchTree();
        return true;
      }
      break;
    case msg::MSG_PLAYBACK_REFRESH:
      if (playbackPage_) playbackPage_->rebuild();
      return true;
    case msg::MSG_PLAYBACK_TIME:
      // Messages whose payload is missing are dropped.
      if (const auto report = mc::payload<msg::MSG_PLAYBACK_TIME>(message); report && playbackPage_)
        playbackPage_->onPlayTime(*report);
      return true;
    case msg::MSG_OPEN_PLAYBACK:
      if (const auto id = mc::payload<msg::MSG_OPEN_PLAYBACK>(message)) onOpenPlayback(*id);
      return true;
    case msg::MSG_MENU_COMMAND:
      if (const auto item = mc::payload<msg::MSG_MENU_COMMAND>(message)) onMenuCommand(*item);
      return true;
    case msg::MSG_NODE_ACTIVE:
      onActiveNotice(mc::payload<msg::MSG_NODE_ACTIVE>(message));
      return true;
    case msg::MSG_CAMERA_ACTIVE:
      onActiveNotice(mc::payload<msg::MSG_CAMERA_ACTIVE>(message));
      return true;
    case msg::MSG_CATALOGUE_CHANGED:
      reloadCatalogue();
      return true;
    case msg::MSG_CAMERA_PARAMS:
      onCameraParams(mc::payload<msg::MSG_CAMERA_PARAMS>(message));
      return true;
    case msg::MSG_TREES_REBUILD:
      rebuildTrees();
      return true;
    case kMsgLiveOpened:
      if (const auto result = mc::payload<kMsgLiveOpened>(message)) onLiveOpened(*result);
      return true;
    case msg::MSG_PANE_COMMAND:
      if (const auto command = mc::payload<msg::MSG_PANE_COMMAND>(message)) onPaneCommand(*command);
      return true;
    case msg::MSG_DEVICE_FOUND:
      devicePages_->onDeviceFound(mc::payload<msg::MSG_DEVICE_FOUND>(message));
      return true;
    case msg::MSG_HK_DEVICES_FOUND:
      // The raw lParam is passed on; onHikDevicesFound does not read it.
      devicePages_->onHikDevicesFound(message.lParam);
      return true;
    case msg::MSG_STATS_START:
      startStats();
      return true;
    case msg::MSG_STATS_STOP:
      stopStats();
      return true;
    default:
      break;
  }
  // Unhandled messages, and key presses not taken above, reach the base.
  return WindowImplBase::HandleMessage(message);
}
