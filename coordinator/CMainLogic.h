#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/CatalogueParam.h"
#include "common/WindowMessage.h"
#include "discovery/HikDevice.h"
#include "discovery/HikRegistration.h"
#include "link/IServerNotify.h"
#include "link/ServerRequests.h"
#include "media/IRenderTarget.h"

class CCameraLogic;
class CCameraPlayBack;
class CServerLogic;
class ClientBufferPool;
class HikSdk;
class HikvisionDevices;
struct PipelineFactory;
class DecodeGovernor;
class SadpLibrary;
class ThreadPool;

// The one object between the windows and everything behind them: it owns the
// worker pool, the I/O pool and the buffer pools of every link it makes, builds
// each camera view's media pipeline, finds and keeps the logic-server link,
// logs the account in, keeps the catalogue in step with the server through the
// local store, forwards the device-management requests, and turns server
// notices into window messages for the main window.
//
// Threads: requests block their caller for up to the server's answer limit,
// so they run on worker threads (the start-up worker, window worker pools),
// never on workerPool threads that must deliver the reply. The re-login after
// a reconnection therefore runs on a thread of its own ("reLogin_0"), never on
// workerPool: at most one runs and one more waits, however often the link
// comes back, and a login wait ends as soon as the link drops again. The live
// views' pipelines join the decode governor, whose thread ("decodeGovernor")
// lets the smallest panes decode key frames only while the processor cannot
// keep up; playbacks and exports always decode everything.
class CMainLogic : public IServerNotify, public std::enable_shared_from_this<CMainLogic> {
 public:
  static constexpr int kWorkerThreads = 5;

  static std::shared_ptr<CMainLogic> create();
  CMainLogic() = default;
  ~CMainLogic() override;
  CMainLogic(const CMainLogic&) = delete;
  CMainLogic& operator=(const CMainLogic&) = delete;

  // Creates the worker pool, the I/O pool of every link, the buffer pools and
  // the decode governor and opens paramInfo.db in the application folder as AppContext.localDb.
  // False when the store cannot be opened.
  bool start();

  // What the panes of the views opened from now on draw into (the program's
  // pane targets); until it is set, and without it, offscreen targets.
  void setRenderTargets(RenderTargetFactory renderTargets);

  // Asks the configured dispatchers, in order, for the logic server and
  // connects there. False with "连接服务器失败" when none leads to one.
  bool connectServer(std::string& errorText);
  // Logs AppContext.userName in with the MD5 digest of AppContext.password.
  bool accountLogin();
  // Brings the cached catalogue in step when the server's version differs
  // (asking the version first when `version` is empty), asks the on-line
  // states and rebuilds the catalogue, reusing the records already held.
  // Posts MSG_TREES_REBUILD to `window` when given.
  bool loadCatalogue(mc::WindowHandle window, const std::string& version);

  // Copies of the catalogue: on-line nodes first.
  std::vector<IParamPtr> getNodes() const;
  // The node or camera with that id, or empty.
  IParamPtr findParam(const std::string& id) const;
  // On-line entries first, each group in its order, for nodes and children;
  // recounts the on-line cameras of each node (and the total) from their flags.
  void reorderByOnline();

  // Opens the camera's live view in `window` (the two trims cut the pane's
  // title and tool bars): 1 opened, 0 refused (no window, already open) or
  // failed. A closed view is kept and reused by the next open; after a
  // successful open the camera is asked for its settings.
  int openLive(mc::WindowHandle window, const SxtParamPtr& camera, int topTrim, int bottomTrim);
  void closeLive(const SxtParamPtr& camera);
  std::shared_ptr<CCameraLogic> getLive(const SxtParamPtr& camera) const;

  // Asks the logic server for a playback of the camera and opens it in
  // `window`: 1 on success, else 0 with "已经在回放中！", "与服务器连接断开！",
  // the server's refusal, or "登录流媒体失败".
  int startPlayback(const SxtParamPtr& camera, mc::WindowHandle window, std::string& errorText);
  void stopPlayback(const SxtParamPtr& camera);
  // A playback of the camera that no pane shows and the page does not list,
  // its pipeline made by `factory` (a range export): opened, or null with
  // "与服务器连接断开！", the server's refusal or "登录流媒体失败". The
  // caller closes it.
  std::shared_ptr<CCameraPlayBack> openDetachedPlayback(const SxtParamPtr& camera, PipelineFactory factory,
                                                        std::string& errorText);
  std::shared_ptr<CCameraPlayBack> getPlayback(const SxtParamPtr& camera) const;
  // Seeks every open playback to `position`.
  void playbackToAll(const std::string& position);

  enum ViewKind { kLiveView = 1, kPlaybackView = 3 };
  // Silences every view, then turns the sound of the camera's view of `kind`
  // on or off: at most one view plays sound.
  void setSoundCamera(const SxtParamPtr& camera, bool on, int kind);

  // Requests forwarded to the logic server (false without a link).
  bool renameNode(const std::string& userId, const std::string& nodeId, const std::string& nodeName);
  bool updateCamera(const CameraUpdate& request);
  bool addCamera(const CameraAddition& request, std::string& errorMsg);
  bool registerIpcDevice(const IpcDeviceRegistration& request, std::string& errorMsg);
  bool registerNvrDevice(const NvrDeviceRegistration& request, std::string& errorMsg);
  bool registerOtherDevice(const OtherDeviceRegistration& request, std::string& errorMsg);
  bool registerEhomeDevice(const EhomeDeviceRegistration& request, EhomeParams& params, std::string& errorMsg);
  bool getEhomeParams(const std::string& nodeId, EhomeParams& params, std::string& errorMsg);
  bool requestPlayback(const std::string& cameraId, PlaybackTicket& ticket);

  // Deletes on the server, then drops the entry from the catalogue.
  bool deleteNode(const std::string& userId, const std::string& nodeId, std::string& errorText);
  bool deleteCamera(const std::string& nodeId, const std::string& cameraId, std::string& errorText);

  // Hikvision devices (CMainLogicVendor.cpp). The vendor libraries are the
  // process's, loaded from HK/ when the coordinator is built; tests give
  // others. Without them a search posts kHikSearchNotAvailable and a
  // registration returns kHikDeviceFailed, with nothing called.
  void setVendorLibraries(SadpLibrary& sadp, HikSdk& sdk);
  // Starts a two-second vendor device search off the calling thread: the list
  // is emptied, then MSG_HK_DEVICES_FOUND goes to AppContext.mainHwnd (lParam
  // a HikSearchResult) with hikDevices filled. False while one runs.
  bool searchHikvisionDevices();
  std::vector<HikDevice> hikDevices() const;
  // Logs into the device, asks the platform for a node (msgType 98) and
  // writes the platform-access settings back: kHikRegistered,
  // kHikDeviceFailed, kHikPlatformFailed or kHikSettingsRefused. Blocks for
  // the device and the platform: not on a window thread.
  int registerHikvisionDevice(const std::string& ip, const std::string& port, const std::string& user,
                              const std::string& password, const std::string& mac, const std::string& nodeName,
                              std::string& ehomeIp, std::string& ehomePort, std::string& ehomeId,
                              std::string& errorText);
  HikRegistrationResult registerHikvisionDevice(const HikRegistrationRequest& request);
  // The same on the vendor thread; the result goes to `window` as MSG_HK_REGISTERED.
  bool registerHikvisionDeviceAsync(const HikRegistrationRequest& request, mc::WindowHandle window);

  // Closes and releases the logic-server link.
  void closeServer();
  // Closes every playback and live view, stops the worker pool, releases the
  // buffer pools and empties the catalogue.
  void shutdown();

  // Figures of the last catalogue load.
  std::int32_t nodeTotal() const { return nodeTotal_; }
  std::int32_t cameraTotal() const { return cameraTotal_; }
  std::int32_t onlineCameraTotal() const { return onlineCameraTotal_; }

  // A copy of the logic-server link pointer (may be empty).
  std::shared_ptr<CServerLogic> serverLink() const;
  std::shared_ptr<ClientBufferPool> bufferPool() const { return bufferPool_; }
  std::shared_ptr<ThreadPool> workerPool() const { return workerPool_; }
  std::shared_ptr<ThreadPool> ioPool() const { return ioPool_; }
  // The governor the live views' pipelines join (null before start).
  std::shared_ptr<DecodeGovernor> decodeGovernor() const { return decodeGovernor_; }
  // Re-logins run since start (each after a reconnection; queued ones coalesce).
  std::uint32_t reloginCount() const { return reloginCount_; }

  // IServerNotify, on workerPool.
  void OnServerDisconnected() override {}
  void OnServerReconnected() override;
  void OnNodeActive(const std::string& nodeId, const std::string& active) override;
  void OnCameraActive(const std::string& cameraId, const std::string& active) override;

 private:
  void loadVendorLibraries();
  void stopVendorWork();
  std::shared_ptr<HikvisionDevices> hikvision() const;
  EhomeRegistrar ehomeRegistrar();

  // The media pipeline of a view: the program's handlers, files in
  // AppContext's capture folder, panes drawn through the render targets set.
  PipelineFactory pipelineFactory() const;
  std::shared_ptr<CCameraPlayBack> openPlaybackIn(const SxtParamPtr& camera, mc::WindowHandle window,
                                                  PipelineFactory factory, std::string& errorText);
  void relogin();
  // Waits (up to a limit) until the links closed so far have run their last
  // callbacks: a link whose callback is still queued when the worker pool
  // stops would never be freed.
  void awaitClosedLinks();
  void retire(std::weak_ptr<void> link);
  // Closes a view; its link joins the closed links the shutdown waits for
  // (a view forgets its link when it closes).
  void closeView(const std::shared_ptr<CCameraLogic>& view);

  mutable std::mutex vendorLock_;
  std::shared_ptr<HikvisionDevices> hikvision_;  // the vendor search and its thread
  std::shared_ptr<ClientBufferPool> bufferPool_;
  std::shared_ptr<ThreadPool> workerPool_;
  std::shared_ptr<ThreadPool> ioPool_;  // socket work of every link ("1_threadPoolLogin_0")
  std::shared_ptr<ThreadPool> reloginPool_;  // the re-login after a reconnection ("reLogin_0")
  std::shared_ptr<DecodeGovernor> decodeGovernor_;  // degrades live panes under overload ("decodeGovernor")
  std::atomic<bool> reloginQueued_{false};   // a re-login waits to start
  mutable std::mutex renderTargetsLock_;
  RenderTargetFactory renderTargets_;
  mutable std::mutex liveLock_;
  std::map<SxtParamPtr, std::shared_ptr<CCameraLogic>> liveViews_;
  mutable std::mutex playbackLock_;
  std::map<SxtParamPtr, std::shared_ptr<CCameraPlayBack>> playbackViews_;
  mutable std::mutex serverLock_;
  std::shared_ptr<CServerLogic> serverLogic_;
  mutable std::mutex catalogueLock_;
  std::vector<IParamPtr> nodes_;
  std::mutex reloginLock_;
  std::mutex closedLinksLock_;
  std::vector<std::weak_ptr<void>> closedLinks_;
  std::atomic<std::int32_t> onlineCameraTotal_{0};
  std::atomic<std::int32_t> cameraTotal_{0};
  std::atomic<std::int32_t> nodeTotal_{0};
  std::atomic<std::uint32_t> reloginCount_{0};
};

// A pair of texts posted with MSG_NODE_ACTIVE and MSG_CAMERA_ACTIVE: the id and
// the server's "active" text.
struct ActiveNotice {
  std::string id;
  std::string active;
};
