#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CatalogueParam.h"
#include "ui/controls/PlayProgressUI.h"
#include "ui/lib/WindowImplBase.h"
#include "ui/wall/VideoPanelNotify.h"

class CCameraLogic;
class CCameraMapPage;
class CDevicePages;
class CFpRealyTree;
class CPlaybackPage;
class CRealyTree;
class CTabLayoutUI;
class CVideoPanelHandle;
class IPaneCameras;
class QAbstractButton;
class QLabel;
class QLineEdit;
class ThreadPool;
struct ActiveNotice;
struct CameraAbility;
struct CTreeNode;
struct PaneCommand;
namespace mc {
class CpuLoadSampler;
}

// The operator's workspace, shown modally once the login and the catalogue
// load have succeeded: the live page (device tree, video wall of 64 panes,
// split buttons, tour, open and close all), the playback page and the device
// management pages, the status read-outs (processor, memory, data rate), the
// tree's context menu, and the window messages through which the coordinator,
// the camera views, the wall and the trees reach the interface.
//
// Window class "MainDlg", layout "MainWnd.xml" of the skin. The live wall sits
// at 250,86 and takes the client area less 255 × 128 pixels. Everything runs
// on the UI thread except the work behind the waiting window (catalogue
// reload, deletions), which runs on the window's own pool of two threads; the
// snapshot's one-second wait is the waiting window's own close timer. Camera
// views and the coordinator report only by posted messages; their heap
// payloads are released with the message.
//
// Split by feature: MainWnd.cpp (creation, sizing, pages, messages),
// MainWndLive.cpp (opening and closing cameras, tour, pane commands, search),
// MainWndMenu.cpp (context menu, its dialogs, reload, deletions),
// MainWndStats.cpp (status read-outs), DevicePages.cpp (the LAN and vendor
// pages), CameraMapPage.cpp and MainWndCameraMap.cpp (the camera map); the playback page is a CPlaybackPage of its own (PlaybackPage.cpp).
class CMainWnd : public WindowImplBase, public VideoHandleNotify, public IPlayProgressNofity {
 public:
  static constexpr int kLiveLeft = 250;
  static constexpr int kLiveTop = 86;
  static constexpr int kInitialLiveWidth = 765;
  static constexpr int kInitialLiveHeight = 615;
  static constexpr int kLiveWidthMargin = 255;   // client width − live wall width
  static constexpr int kLiveHeightMargin = 128;  // client height − live wall height
  static constexpr int kInitialSplit = 4;

  static constexpr unsigned kTourTimer = 1225;
  static constexpr unsigned kStatsTimer = 1326;
  static constexpr unsigned kStatsPeriodMs = 1000;
  static constexpr int kWorkerThreads = 2;
  // Threads that open cameras for "全部打开" and node double clicks: each
  // waits up to the relay's connect limit when the relay cannot be reached.
  static constexpr int kOpenThreads = 4;
  // A camera opened by the open pool: posted back to this window.
  static constexpr std::uint32_t kMsgLiveOpened = 0x8000 + 0x310;
  struct LiveOpened {
    SxtParamPtr camera;
    bool opened = false;
  };

  // Pages of "switch" and of "sonSwitch".
  enum Page { kLivePage = 0, kPlaybackPage = 1, kDevicePage = 2 };

  CMainWnd();
  ~CMainWnd() override;

  QString GetWindowClassName() const override { return QStringLiteral("MainDlg"); }

  // The live wall and the live tree; null before the window is created.
  CVideoPanelHandle* liveWall() const { return liveWall_.get(); }
  CFpRealyTree* liveTree() const { return liveTree_; }
  // The playback page; null before the window is created.
  CPlaybackPage* playbackPage() const { return playbackPage_.get(); }
  // The pool of two threads the waiting window's work runs on.
  ThreadPool& workerPool() const { return *pool_; }
  // The page of "switch" shown now.
  int currentPage() const;
  int splitCount() const { return splitCount_; }
  bool tourRunning() const { return tourRunning_; }
  // The period the tour timer runs with (0 while stopped).
  int tourPeriodMs() const { return tourRunning_ ? tourPeriodMs_ : 0; }
  bool initialised() const { return initialised_; }
  // The LAN and vendor pages (MainWndDevices via DevicePages.cpp).
  CDevicePages* devicePages() const { return devicePages_.get(); }
  // The camera map page (CameraMapPage.cpp).
  CCameraMapPage* cameraMapPage() const { return cameraMap_.get(); }
  // A camera chosen on the camera map: the live page shows, the pane already
  // playing the camera is selected, else the camera opens as from the tree
  // (MainWndCameraMap.cpp).
  void showCameraLive(const SxtParamPtr& camera);

  // Opens the web back office; the desktop's browser unless replaced (tests
  // record the address instead).
  using UrlOpener = std::function<bool(const QUrl&)>;
  void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
  // The address "houtai" opens: [Server] WebUrl of Config.ini, else the first
  // dispatcher's web server.
  static QUrl backOfficeUrl();

  // Live view of one camera into the first free pane from the selected one:
  // refused for an expired or off-line camera (with the message when
  // `showMessages`), silently when no pane is free or the view fails. True
  // when the camera now plays.
  bool openLiveCamera(const SxtParamPtr& camera, bool showMessages);
  // Ends the camera's live view, when it plays, and frees its pane.
  void closeLiveCamera(const SxtParamPtr& camera);
  // The live tree's row: a camera row is opened (closed instead when
  // `toggle` and it plays); a node row opens every camera below it that
  // does not play yet, as openCamerasBehindPanes does.
  void openTreeRow(CTreeNode* node, bool showMessages, bool toggle);
  // Takes a free pane for each on-line, unexpired camera that neither plays
  // nor is being opened (until the wall is full), starts its waiting
  // animation and opens the camera on the open pool, so that unreachable
  // relays never hold the window up. A camera that cannot be opened frees
  // its pane again. Silent, as opening a node is.
  void openCamerasBehindPanes(const std::vector<SxtParamPtr>& cameras);
  // Cameras whose opening has not ended yet.
  std::size_t camerasOpening() const { return opening_.size(); }
  // Whether the camera is being opened; UI thread.
  bool isOpening(const SxtParamPtr& camera) const { return opening_.count(camera) > 0; }
  // Closes the cameras of the row and of every row below it.
  void closeTreeRow(CTreeNode* node);
  // "closeallBtn": every camera of the tree, then every pane still holding one.
  void closeAllCameras();

  // The notifications of the window's controls (tests send clicks here with
  // the real control as sender).
  void Notify(TNotifyUI& msg) override;

  // VideoHandleNotify: the main window has nothing to do after a drop.
  void OnPaneSelected(int) override {}
  // IPlayProgressNofity: the playback page's time bar.
  void OnPlayProgressClick(const QString& time) override;
  void OnPlayRangeSelected(int from, int to) override;

  // Snapshot of a live or playback view: asked for, then a one-second wait
  // behind the waiting window; "抓屏失败" when no picture came.
  void takeSnapshot(const std::shared_ptr<CCameraLogic>& view);

 protected:
  QString GetSkinFile() const override { return QStringLiteral("MainWnd.xml"); }
  void InitWindow() override;
  QWidget* CreateControl(const QString& className, QWidget* parent) override;
  void OnClick(TNotifyUI& msg) override;
  bool HandleMessage(const mc::WindowMessage& message) override;

  // The add-camera dialog of a node with its free channels ("2;4;").
  virtual void openAddCameraDialog(const NodeParamPtr& node, const std::string& freeChannels);
  // "setBtn": the settings window, owned by the window in mainHwnd, modal; a
  // second click while it is open does nothing.
  virtual void openSettings();

 private:
  // MainWnd.cpp
  void onSize(int width, int height);
  void onSelectChanged(QAbstractButton* option);
  void rebuildTrees();
  void showMessage(const QString& text);
  void onActiveNotice(const std::shared_ptr<ActiveNotice>& notice);
  void onCameraParams(const std::shared_ptr<CameraAbility>& ability);
  void openBackOffice();
  // MSG_OPEN_PLAYBACK: the camera opened for playback, then the playback page.
  void onOpenPlayback(const std::string& cameraId);

  // MainWndLive.cpp
  void onSplitButton(int count);
  void onTourButton();
  void stopTour();
  void onTourTick();
  void onItemActivate(TNotifyUI& msg);
  void onPaneCommand(const PaneCommand& command);
  // Pane commands 4 and 6 (MainWndCameraDlg.cpp): the PTZ window (at most
  // one) and the talk window of the camera, modal.
  void openPtzWindow(const SxtParamPtr& camera);
  void openTalkWindow(const SxtParamPtr& camera);
  // Arrow keys and +/- steer the selected live pane's PTZ camera; true when
  // the key was taken.
  bool ptzKey(int key);
  void searchLiveTree();
  void onLiveSelection(int index);

  // MainWndOpenAll.cpp
  // The live wall's view of the cameras: those being opened hold their panes.
  std::shared_ptr<IPaneCameras> livePaneCameras() const;
  void onLiveOpened(const LiveOpened& result);
  // A camera being opened is closed once its opening ends; its pane is free
  // at once. False when the camera is not being opened.
  bool cancelOpening(const SxtParamPtr& camera);

  // MainWndMenu.cpp
  void onNodeMenu(TNotifyUI& msg);
  void onMenuCommand(const std::string& item);
  void deleteNode(CTreeNode* node);
  void deleteCamera(CTreeNode* node);
  // Runs the deletion request on the pool behind the waiting window; then a
  // catalogue reload on success, "删除失败" otherwise.
  void deleteBehindWait(std::function<bool(std::string& error)> request);
  void addChannel(CTreeNode* node);
  // The dialogs of "setnodename", "setsxtname", "rtmp" and "hkehome".
  void openEntryDialog(const std::string& item, CTreeNode* node);
  // Reloads the catalogue behind the waiting window; a request made while a
  // reload runs is done once it ended. True when this call ran the reload.
  bool reloadCatalogue();

  // MainWndStats.cpp
  void onStatsTick();
  void startStats();
  void stopStats();

  std::unique_ptr<CVideoPanelHandle> liveWall_;
  std::unique_ptr<CPlaybackPage> playbackPage_;
  std::unique_ptr<CDevicePages> devicePages_;
  std::unique_ptr<CCameraMapPage> cameraMap_;
  CFpRealyTree* liveTree_ = nullptr;
  CRealyTree* mapTree_ = nullptr;
  CTabLayoutUI* switch_ = nullptr;
  CTabLayoutUI* sonSwitch_ = nullptr;
  QAbstractButton* realyplayOption_ = nullptr;
  QAbstractButton* playbackOption_ = nullptr;
  QAbstractButton* devManageOption_ = nullptr;
  QAbstractButton* hkManageOption_ = nullptr;
  QAbstractButton* cameraMapOption_ = nullptr;
  QAbstractButton* searchButton_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QLabel* cpuLabel_ = nullptr;
  QLabel* memoryLabel_ = nullptr;
  QLabel* bitstreamLabel_ = nullptr;

  int splitCount_ = kInitialSplit;
  bool tourRunning_ = false;
  bool ptzWindowOpen_ = false;
  int tourPeriodMs_ = 0;
  bool initialised_ = false;
  bool reloading_ = false;
  bool settingsOpen_ = false;
  bool reloadAgain_ = false;
  std::shared_ptr<ThreadPool> pool_;
  std::shared_ptr<ThreadPool> openPool_;
  std::map<SxtParamPtr, bool> opening_;  // camera being opened → closed meanwhile; UI thread only
  std::unique_ptr<mc::CpuLoadSampler> cpuSampler_;
  UrlOpener urlOpener_;
};

template <>
struct mc::MessagePayload<CMainWnd::kMsgLiveOpened> : mc::Carries<CMainWnd::LiveOpened> {};
