/*
 * Coordinates the client's background work: it owns the thread pools, the decode governor, the
 * buffer pool, the logic-server link, the catalogue tree of node and camera entries, and the live
 * and playback views kept per camera entry. start creates the pools every link and view is built
 * with; connectServer then finds the logic server, after which accountLogin and loadCatalogue fill
 * the tree. Each shared collection has its own mutex, and link requests use a copy taken under
 * serverLock_, so no lock is held while the server answers.
 */
#include "coordinator/CMainLogic.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <unordered_map>

#include "camera/CCameraLogic.h"
#include "camera/CCameraPlayBack.h"
#include "catalogue/CameraCount.h"
#include "common/Md5.h"
#include "common/Messages.h"
#include "common/Split.h"
#include "coordinator/Expiry.h"
#include "core/AppContext.h"
#include "core/OLog.h"
#include "core/ThreadPool.h"
#include "link/CServerLogic.h"
#include "media/DecodeGovernor.h"
#include "media/PipelineFactory.h"
#include "store/Accounts.h"
#include "store/CatalogueCache.h"
#include "store/LocalDb.h"
#include "wire/ClientBufferPool.h"

namespace {

// The catalogue lists for the store's synchronisation, asked over one link.
class ServerCatalogueSource : public ICatalogueSource {
 public:
  explicit ServerCatalogueSource(std::shared_ptr<CServerLogic> link) : link_(std::move(link)) {}

  // Both requests return false without a link, reporting failure rather than an empty list.
  bool getNodeList(const std::string& userId, NodeListTexts& lists) override {
    return link_ && link_->getNodeList(userId, lists);
  }

  bool getCameraList(const std::string& nodeId, CameraListTexts& lists) override {
    return link_ && link_->getCameraList(nodeId, lists);
  }

 private:
  std::shared_ptr<CServerLogic> link_;
};

// Entries whose online flag is set first, each group keeping its order.
std::vector<IParamPtr> onlineFirst(const std::vector<IParamPtr>& entries) {
  std::vector<IParamPtr> ordered;
  ordered.reserve(entries.size());
  // Two passes keep each group in its original order: [A off, B on, C off] comes out as [B, A, C].
  for (const auto& entry : entries)
    if (entry->online) ordered.push_back(entry);
  for (const auto& entry : entries)
    if (!entry->online) ordered.push_back(entry);
  return ordered;
}

IParamPtr findIn(const std::vector<IParamPtr>& nodes, const std::string& id) {
  // Only the top level and one level of children are searched, each node before its own children;
  // the first entry with the id wins, null when none matches.
  for (const auto& node : nodes) {
    if (node->id == id) return node;
    for (const auto& child : node->children())
      if (child->id == id) return child;
  }
  return nullptr;
}

// A request of the logic-server link made on the link held when it is asked;
// false without a link.
template <typename Request, typename... Arguments>
bool askLink(const std::shared_ptr<CServerLogic>& link, Request request, Arguments&&... arguments) {
  // The caller passes the copy serverLink() returns, which lives until the request returns, so
  // closeServer swapping the link out meanwhile cannot destroy it mid-request.
  return link && ((*link).*request)(std::forward<Arguments>(arguments)...);
}

std::string joinIds(const std::vector<std::string>& ids) {
  std::string text;
  // Every id is followed by a ';', the last too: ids a and b give "a;b;", no ids an empty text.
  for (const auto& id : ids) text += id + ";";
  return text;
}

}  // namespace

std::shared_ptr<CMainLogic> CMainLogic::create() {
  // Made with make_shared because connectServer and OnServerReconnected use shared_from_this and
  // weak_from_this, which need a shared owner.
  auto logic = std::make_shared<CMainLogic>();
  logic->loadVendorLibraries();
  return logic;
}

CMainLogic::~CMainLogic() {
  // Each part is checked because start may never have run.
  stopVendorWork();
  if (decodeGovernor_) decodeGovernor_->Stop();
  if (reloginPool_) reloginPool_->stop();
  if (workerPool_) workerPool_->stop();
  // Links still held elsewhere keep the pool, but not its thread.
  if (ioPool_) ioPool_->stop();
}

bool CMainLogic::start() {
  AppContext& context = AppContext::instance();
  workerPool_ = ThreadPool::create(kWorkerThreads);
  ioPool_ = ThreadPool::create(1);
  reloginPool_ = ThreadPool::create(1, "reLogin");
  decodeGovernor_ = std::make_shared<DecodeGovernor>();
  decodeGovernor_->Start();
  bufferPool_ = ClientBufferPool::create();
  bufferPool_->init();
  // A database already set on the context is kept; the result is only whether it opened, and the
  // pools made above stay when it fails.
  if (!context.localDb) context.localDb = std::make_shared<CLocalDb>();
  return context.localDb->Open(context.appFolder() + "/" + kLocalDbFileName);
}

void CMainLogic::setRenderTargets(RenderTargetFactory renderTargets) {
  std::lock_guard lock(renderTargetsLock_);
  renderTargets_ = std::move(renderTargets);
}

PipelineFactory CMainLogic::pipelineFactory() const {
  RenderTargetFactory renderTargets;
  {
    std::lock_guard lock(renderTargetsLock_);
    renderTargets = renderTargets_;
  }
  // The render-target factory is copied under the lock and used outside it; the capture folder is
  // read from the context when the lambda runs, not now.
  return defaultPipelineFactory([] { return AppContext::instance().captureFolder(); }, std::move(renderTargets));
}

std::shared_ptr<CServerLogic> CMainLogic::serverLink() const {
  std::lock_guard lock(serverLock_);
  return serverLogic_;
}

bool CMainLogic::connectServer(std::string& errorText) {
  AppContext& context = AppContext::instance();
  std::shared_ptr<CServerLogic> dispatcher;
  // Captures dispatcher by reference, so it closes and retires whichever dispatcher is current;
  // calling it before each new one keeps at most one dispatcher open.
  auto closeDispatcher = [&] {
    if (!dispatcher) return;
    dispatcher->close();
    retire(dispatcher);
  };
  for (const auto& server : context.servers) {
    closeDispatcher();
    dispatcher = CServerLogic::create(nullptr, bufferPool_, workerPool_, ioPool_);
    // A server that refuses the connection or the query is skipped for the next configured one.
    if (!dispatcher->connect(server.ip, server.port)) continue;
    if (!dispatcher->queryLogicServer()) continue;

    closeServer();
    std::shared_ptr<CServerLogic> logic;
    {
      std::lock_guard lock(serverLock_);
      // The lasting link gets this coordinator as owner; the dispatcher got nullptr.
      serverLogic_ = CServerLogic::create(shared_from_this(), bufferPool_, workerPool_, ioPool_);
      logic = serverLogic_;
    }
    // The logic server's address is read from the context's login results after the dispatcher's
    // query.
    const LoginResults where = context.loginResults();
    if (logic->connect(where.logicServerIp, where.logicServerPort)) {
      closeDispatcher();
      return true;
    }
    closeServer();
  }
  errorText = "连接服务器失败";
  // Also reached when the server list is empty.
  closeDispatcher();
  return false;
}

void CMainLogic::closeServer() {
  std::shared_ptr<CServerLogic> link;
  {
    std::lock_guard lock(serverLock_);
    // Swapping under the lock makes every later serverLink() see no link at once; closing and
    // retiring happen outside it.
    link.swap(serverLogic_);
  }
  if (!link) return;
  link->close();
  retire(link);
}

void CMainLogic::retire(std::weak_ptr<void> link) {
  std::lock_guard lock(closedLinksLock_);
  // Kept as weak_ptr<void> so links of any type are tracked without being kept alive; expired
  // entries are pruned on every call.
  std::erase_if(closedLinks_, [](const std::weak_ptr<void>& closed) { return closed.expired(); });
  closedLinks_.push_back(std::move(link));
}

void CMainLogic::awaitClosedLinks() {
  std::vector<std::weak_ptr<void>> links;
  {
    std::lock_guard lock(closedLinksLock_);
    links.swap(closedLinks_);
  }
  // One deadline covers all links, polled every 5 ms: if the first is released after 2 s the rest
  // share the remaining second; links still alive after it are left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (const auto& link : links) {
    while (!link.expired() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool CMainLogic::accountLogin() {
  AppContext& context = AppContext::instance();
  auto link = serverLink();
  if (!link) return false;
  const LoginAccount account = context.account();
  // The password goes out only as its upper-case MD5 text; true only for kLoginSucceeded.
  return link->login(account.userName, mc::md5Upper(account.password), context.oemId) == kLoginSucceeded;
}

bool CMainLogic::loadCatalogue(mc::WindowHandle window, const std::string& requestedVersion) {
  AppContext& context = AppContext::instance();
  auto link = serverLink();
  const std::string userId = context.loginResults().userId;
  std::string version = requestedVersion;
  // An empty requested version is asked of the server and a failed ask ends the load; without a
  // link the load goes on with the empty version.
  if (version.empty() && link && !link->getCatalogueVersion(userId, version)) return false;

  // Totals are reset before the database check, so a failed load leaves them at zero.
  onlineCameraTotal_ = 0;
  cameraTotal_ = 0;
  nodeTotal_ = 0;
  if (!context.localDb) return false;

  CLocalDb& db = *context.localDb;
  std::string stored;
  // The login results take the new version only when a stored version was read and differs.
  if (db.GetUserNodeVersion(userId, stored) && stored != version)
    context.updateLoginResults([&](LoginResults& results) { results.nodeVersion = version; });
  ServerCatalogueSource source(link);
  const mc::LoginUser user = mc::loginUserOf(context);
  mc::refreshCatalogueCache(db, source, user, version);

  std::vector<mc::StoredNode> catalogue;
  mc::readStoredCatalogue(db, userId, catalogue);
  nodeTotal_ = static_cast<std::int32_t>(catalogue.size());

  std::vector<std::string> nodeIds;
  std::vector<std::string> cameraIds;
  for (const auto& entry : catalogue) {
    nodeIds.push_back(entry.node.nodeId);
    for (const auto& camera : entry.cameras) cameraIds.push_back(camera.cameraId);
  }
  std::string onlineNodeText;
  std::string onlineCameraText;
  // Without a link both replies stay empty and every entry is marked off-line.
  if (link) link->getOnlineState(joinIds(nodeIds), joinIds(cameraIds), onlineNodeText, onlineCameraText);
  const auto onlineNodeList = mc::splitText(onlineNodeText, ';', true);
  const auto onlineCameraList = mc::splitText(onlineCameraText, ';', true);
  const std::set<std::string> onlineNodes(onlineNodeList.begin(), onlineNodeList.end());
  const std::set<std::string> onlineCameras(onlineCameraList.begin(), onlineCameraList.end());

  // Taken once so every camera's expiry is judged against the same local day.
  const std::time_t now = std::time(nullptr);
  std::tm today {};
  ::localtime_r(&now, &today);
  const std::vector<IParamPtr> current = getNodes();
  std::vector<IParamPtr> rebuilt;
  rebuilt.reserve(catalogue.size());
  for (const auto& entry : catalogue) {
    // An entry already in the tree is reused and updated in place, so pointers held elsewhere,
    // such as the keys of liveViews_ and playbackViews_, keep matching the same camera after a
    // reload.
    auto node = std::dynamic_pointer_cast<NodeParam>(findIn(current, entry.node.nodeId));
    if (!node) node = NodeParam::create(entry.node.nodeType, entry.node.nodeId);
    node->name = entry.node.nodeName;
    // Rows an older version stored may hold any count.
    node->cameraCount = mc::clampCameraCount(entry.node.cameraCount);
    node->online = onlineNodes.count(node->id) > 0;
    node->onlineCameraCount = 0;

    std::vector<IParamPtr> cameras;
    for (const auto& row : entry.cameras) {
      auto camera = std::dynamic_pointer_cast<SxtParam>(findIn(current, row.cameraId));
      if (!camera) camera = SxtParam::create(row.cameraId);
      camera->name = row.cameraName;
      camera->transpondIp = row.transIp;
      camera->transpondPort = row.transPort;
      camera->longitude = row.cameraLongitude;
      camera->latitude = row.cameraLatitude;
      camera->cameraIndex = row.SxtIndex;
      camera->transRtmpPort = row.RtmpPort;
      camera->expired = mc::serviceExpired(row.ExpiredTime, today);
      camera->online = onlineCameras.count(camera->id) > 0;
      ++cameraTotal_;
      if (camera->online) {
        ++onlineCameraTotal_;
        ++node->onlineCameraCount;
      }
      cameras.push_back(camera);
    }
    node->setChildren(onlineFirst(cameras));
    rebuilt.push_back(node);
  }
  {
    std::lock_guard lock(catalogueLock_);
    // The new tree replaces the old in one step, so getNodes sees either the whole old tree or the
    // whole new one.
    nodes_ = onlineFirst(rebuilt);
  }
  if (window != mc::kNoWindow) mc::post<mc::msg::MSG_TREES_REBUILD>(window);
  return true;
}

std::vector<IParamPtr> CMainLogic::getNodes() const {
  std::lock_guard lock(catalogueLock_);
  return nodes_;
}

IParamPtr CMainLogic::findParam(const std::string& id) const { return findIn(getNodes(), id); }

void CMainLogic::reorderByOnline() {
  std::lock_guard lock(catalogueLock_);
  std::int32_t onlineTotal = 0;
  for (const auto& node : nodes_) {
    auto children = onlineFirst(node->children());
    // The on-line states changed since the load counted them.
    std::int32_t online = 0;
    for (const auto& child : children) online += child->online ? 1 : 0;
    // Only NodeParam entries keep a count; top-level online flags stay as the last load set them.
    if (auto counted = std::dynamic_pointer_cast<NodeParam>(node)) counted->onlineCameraCount = online;
    onlineTotal += online;
    node->setChildren(std::move(children));
  }
  onlineCameraTotal_ = onlineTotal;
  nodes_ = onlineFirst(nodes_);
}

// Each request here returns false without a link, otherwise the link's own answer.
bool CMainLogic::renameNode(const std::string& userId, const std::string& nodeId, const std::string& nodeName) {
  return askLink(serverLink(), &CServerLogic::renameNode, userId, nodeId, nodeName);
}

bool CMainLogic::updateCamera(const CameraUpdate& request) {
  return askLink(serverLink(), &CServerLogic::updateCamera, request);
}

bool CMainLogic::addCamera(const CameraAddition& request, std::string& errorMsg) {
  return askLink(serverLink(), &CServerLogic::addCamera, request, errorMsg);
}

bool CMainLogic::registerIpcDevice(const IpcDeviceRegistration& request, std::string& errorMsg) {
  return askLink(serverLink(), &CServerLogic::registerIpcDevice, request, errorMsg);
}

bool CMainLogic::registerNvrDevice(const NvrDeviceRegistration& request, std::string& errorMsg) {
  return askLink(serverLink(), &CServerLogic::registerNvrDevice, request, errorMsg);
}

bool CMainLogic::registerOtherDevice(const OtherDeviceRegistration& request, std::string& errorMsg) {
  return askLink(serverLink(), &CServerLogic::registerOtherDevice, request, errorMsg);
}

bool CMainLogic::registerEhomeDevice(const EhomeDeviceRegistration& request, EhomeParams& params,
                                     std::string& errorMsg) {
  return askLink(serverLink(), &CServerLogic::registerEhomeDevice, request, params, errorMsg);
}

bool CMainLogic::getEhomeParams(const std::string& nodeId, EhomeParams& params, std::string& errorMsg) {
  return askLink(serverLink(), &CServerLogic::getEhomeParams, nodeId, params, errorMsg);
}

bool CMainLogic::requestPlayback(const std::string& cameraId, PlaybackTicket& ticket) {
  return askLink(serverLink(), &CServerLogic::requestPlayback, cameraId, ticket);
}

bool CMainLogic::deleteNode(const std::string& userId, const std::string& nodeId, std::string& errorText) {
  auto link = serverLink();
  // The local tree changes only after the server confirms; the first top-level node with the id is
  // removed.
  if (!link || !link->deleteNode(userId, nodeId, errorText)) return false;
  std::lock_guard lock(catalogueLock_);
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if ((*it)->id == nodeId) {
      nodes_.erase(it);
      break;
    }
  }
  return true;
}

bool CMainLogic::deleteCamera(const std::string& nodeId, const std::string& cameraId, std::string& errorText) {
  auto link = serverLink();
  if (!link || !link->deleteCamera(nodeId, cameraId, errorText)) return false;
  std::lock_guard lock(catalogueLock_);
  for (const auto& node : nodes_) {
    // Children are copied, the first camera with the id erased, and the list set back; only direct
    // children of top-level nodes are searched.
    auto children = node->children();
    for (auto it = children.begin(); it != children.end(); ++it) {
      if ((*it)->id == cameraId) {
        children.erase(it);
        node->setChildren(std::move(children));
        return true;
      }
    }
  }
  return true;
}

// The login waits for a reply that the worker pool delivers, so it runs on the
// re-login thread. Reconnections while one waits to start add nothing: that
// one logs in on the newest connection.
void CMainLogic::OnServerReconnected() {
  // exchange(true) lets only one re-login wait in the pool; the task holds a weak pointer, so it
  // does not keep the coordinator alive and does nothing once it is gone.
  if (!reloginPool_ || reloginQueued_.exchange(true)) return;
  std::weak_ptr<CMainLogic> weak = weak_from_this();
  reloginPool_->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before logging in, so a reconnection during this login queues one more round.
    self->reloginQueued_ = false;
    self->relogin();
  });
}

// The main window's messages go to AppContext.mainHwnd, which is set only
// while the main window exists: without one they are dropped.
void CMainLogic::relogin() {
  // Logins run one at a time; the count grows for failed attempts too.
  std::lock_guard lock(reloginLock_);
  ++reloginCount_;
  if (accountLogin()) mc::post<mc::msg::MSG_CATALOGUE_CHANGED>(AppContext::instance().mainHwnd);
}

void CMainLogic::OnNodeActive(const std::string& nodeId, const std::string& active) {
  mc::post<mc::msg::MSG_NODE_ACTIVE>(AppContext::instance().mainHwnd, ActiveNotice{nodeId, active});
}

void CMainLogic::OnCameraActive(const std::string& cameraId, const std::string& active) {
  mc::post<mc::msg::MSG_CAMERA_ACTIVE>(AppContext::instance().mainHwnd, ActiveNotice{cameraId, active});
}

int CMainLogic::openLive(mc::WindowHandle window, const SxtParamPtr& camera, int topTrim, int bottomTrim) {
  // 0 for no window, no camera, an already open view or a failed Open; 1 otherwise.
  if (window == mc::kNoWindow || !camera) return 0;
  std::shared_ptr<CCameraLogic> view;
  {
    std::lock_guard lock(liveLock_);
    auto& entry = liveViews_[camera];
    if (entry && entry->IsOpen()) return 0;
    // A closed view stays in the map and is reopened rather than rebuilt; a new one gets the
    // decode governor in its factory, which playback views do not.
    if (!entry) {
      PipelineFactory factory = pipelineFactory();
      factory.governor = decodeGovernor_;
      entry = std::make_shared<CCameraLogic>(camera, bufferPool_, workerPool_, ioPool_, std::move(factory));
    }
    view = entry;
  }
  if (!view->Open(camera->id, window, topTrim, bottomTrim, 0, 0)) return 0;
  view->SendCommand(17);
  return 1;
}

void CMainLogic::closeLive(const SxtParamPtr& camera) {
  if (auto view = getLive(camera); view && view->IsOpen()) closeView(view);
}

void CMainLogic::closeView(const std::shared_ptr<CCameraLogic>& view) {
  // The link is retired before Close, so shutdown's wait covers it.
  if (auto link = view->GetLink()) retire(link);
  view->Close();
}

std::shared_ptr<CCameraLogic> CMainLogic::getLive(const SxtParamPtr& camera) const {
  std::lock_guard lock(liveLock_);
  const auto found = liveViews_.find(camera);
  return found == liveViews_.end() ? nullptr : found->second;
}

int CMainLogic::startPlayback(const SxtParamPtr& camera, mc::WindowHandle window, std::string& errorText) {
  if (!camera) return 0;
  // Checked early to avoid asking the server needlessly; opening runs with no lock held, so the
  // map is checked again below.
  if (getPlayback(camera)) {
    errorText = "已经在回放中！";
    return 0;
  }
  auto view = openPlaybackIn(camera, window, pipelineFactory(), errorText);
  if (!view) return 0;
  std::lock_guard lock(playbackLock_);
  auto& entry = playbackViews_[camera];
  if (entry) {
    // Another start won the race while this one was asking the server.
    closeView(view);
    errorText = "已经在回放中！";
    return 0;
  }
  entry = view;
  return 1;
}

std::shared_ptr<CCameraPlayBack> CMainLogic::openPlaybackIn(const SxtParamPtr& camera, mc::WindowHandle window,
                                                            PipelineFactory factory, std::string& errorText) {
  auto link = serverLink();
  if (!link) {
    errorText = "与服务器连接断开！";
    return nullptr;
  }
  PlaybackTicket ticket;
  // On failure the error text is the server's, from the ticket; on success the view opens with the
  // ticket's playback id.
  if (!link->requestPlayback(camera->id, ticket)) {
    errorText = ticket.errorMsg;
    return nullptr;
  }
  auto view = std::make_shared<CCameraPlayBack>(camera, bufferPool_, workerPool_, ioPool_, std::move(factory));
  if (!view->Open(ticket.playBackId, window, 0, 0, 0, 0)) {
    errorText = "登录流媒体失败";
    return nullptr;
  }
  return view;
}

std::shared_ptr<CCameraPlayBack> CMainLogic::openDetachedPlayback(const SxtParamPtr& camera, PipelineFactory factory,
                                                                  std::string& errorText) {
  if (!camera) return nullptr;
  // The view is not put in playbackViews_, so stopPlayback, playbackToAll, setSoundCamera and
  // shutdown never reach it; closing it is the caller's task.
  return openPlaybackIn(camera, mc::kNoWindow, std::move(factory), errorText);
}

void CMainLogic::stopPlayback(const SxtParamPtr& camera) {
  std::shared_ptr<CCameraPlayBack> view;
  {
    std::lock_guard lock(playbackLock_);
    const auto found = playbackViews_.find(camera);
    if (found == playbackViews_.end()) return;
    view = found->second;
    // Removed under the lock and closed outside it.
    playbackViews_.erase(found);
  }
  closeView(view);
}

std::shared_ptr<CCameraPlayBack> CMainLogic::getPlayback(const SxtParamPtr& camera) const {
  std::lock_guard lock(playbackLock_);
  const auto found = playbackViews_.find(camera);
  return found == playbackViews_.end() ? nullptr : found->second;
}

void CMainLogic::playbackToAll(const std::string& position) {
  std::vector<std::shared_ptr<CCameraPlayBack>> views;
  {
    std::lock_guard lock(playbackLock_);
    for (const auto& [camera, view] : playbackViews_) views.push_back(view);
  }
  // Seeks run on a copy outside the lock, so a slow seek blocks no other caller.
  for (const auto& view : views) view->Seek(position);
}

void CMainLogic::setSoundCamera(const SxtParamPtr& camera, bool on, int kind) {
  {
    std::lock_guard lock(liveLock_);
    // Every view is muted first, so at most one has sound afterwards; a null camera or a kind
    // other than kLiveView and kPlaybackView leaves all muted.
    for (const auto& [record, view] : liveViews_) view->soundOn = false;
  }
  {
    std::lock_guard lock(playbackLock_);
    for (const auto& [record, view] : playbackViews_) view->soundOn = false;
  }
  if (!camera) return;
  if (kind == kLiveView) {
    if (auto view = getLive(camera)) view->soundOn = on;
  } else if (kind == kPlaybackView) {
    if (auto view = getPlayback(camera)) view->soundOn = on;
  }
}

void CMainLogic::shutdown() {
  stopVendorWork();
  std::map<SxtParamPtr, std::shared_ptr<CCameraPlayBack>> playbacks;
  {
    std::lock_guard lock(playbackLock_);
    playbacks.swap(playbackViews_);
  }
  // Views are taken out under the lock and closed outside it; closing retires each view's link for
  // awaitClosedLinks.
  for (const auto& [camera, view] : playbacks) closeView(view);
  std::map<SxtParamPtr, std::shared_ptr<CCameraLogic>> lives;
  {
    std::lock_guard lock(liveLock_);
    lives.swap(liveViews_);
  }
  for (const auto& [camera, view] : lives) closeView(view);
  // Drops this coordinator's last references to the views before waiting on their links.
  playbacks.clear();
  lives.clear();
  if (decodeGovernor_) decodeGovernor_->Stop();
  if (reloginPool_) reloginPool_->stop();
  // Retired links get up to three seconds to be released before the worker pool and the buffer
  // pool are stopped.
  awaitClosedLinks();
  if (workerPool_) workerPool_->stop();
  if (bufferPool_) {
    bufferPool_->release();
    bufferPool_.reset();
  }
  std::lock_guard lock(catalogueLock_);
  nodes_.clear();
}
