/*
 * Client for the logic server: each public request sends one envelope and waits for the reply of
 * the same kind, while server notices go to the owner. The constructor makes one RequestRecord per
 * kind from requestKinds. exchange loads the caller's params into that record and stamps it.
 * sendRequest then installs the reply handler and sends the frame, and exchange waits on the
 * record's event for at most answerLimitMs_. OnRecv parses each body, drops any whose clientType
 * is not 2, runs the handler for its msgType, then passes the message to the owner through the
 * weak notify_. fillReply decides whether a reply belongs to the waiting call by the echoed
 * TimeSep, the playback msgId or the count of abandoned calls, which OnDisconnected resets.
 */
#include "link/CServerLogic.h"

#include <cstdlib>

#include "common/NumberText.h"
#include "common/TickCount.h"
#include "core/AppContext.h"
#include "core/OLog.h"
#include "wire/Payload.h"

namespace {

// Put into every playback envelope's msgType param; onPlaybackReply ignores replies that do not
// carry it back.
constexpr const char* kPlaybackTag = "Playback";
// The error text a playback ticket gets when no answer arrives.
constexpr const char* kNoPlaybackAnswer = "前端设备不支持";
// Used for both coordinates when a login reply lacks either one.
constexpr const char* kDefaultLongitude = "116.404";
constexpr const char* kDefaultLatitude = "39.915";

// One request kind and the reply fields fillReply copies into the Answer; fields not listed are
// dropped even when the reply carries them.
struct Kind {
  std::int32_t msgType;
  std::vector<std::string> replyFields;  // besides status
};

// Every request kind and the reply params it reads.
const std::vector<Kind>& requestKinds() {
  // Kinds with an empty field list, such as renameNode's and updateCamera's, hand back only the
  // status.
  static const std::vector<Kind> kinds = {
      {mc::server_msg::kQueryLogicServer, {"LogicServerIp", "LogicServerPort"}},
      {mc::server_msg::kLogin,
       {"userId", "viewUpdateUrl", "uploadUrl", "nodeVersion", "ShowMsg", "permission", "permissionName",
        "viewNewVersion", "sysTime", "longitude", "latitude"}},
      {mc::server_msg::kNodeList, {"nodeNameList", "nodeIdList", "cameraCountList", "cameraVersionList", "nodeTypeList"}},
      {mc::server_msg::kOnlineState, {"nodeIdList", "cameraIdList"}},
      {mc::server_msg::kCameraList,
       {"cameraIdList", "cameraNameList", "transpondIPList", "transpondPortList", "expiredList",
        "cameraLongitudeList", "cameraLatitudeList", "cameraIndexList", "transRtmpPortList"}},
      {mc::server_msg::kCatalogueVersion, {"version"}},
      {mc::server_msg::kPlayback, {"msgType", "cameraId", "errorMsg", "msgId", "playBackId"}},
      {mc::server_msg::kRegisterIpc, {"errorMsg"}},
      {mc::server_msg::kRegisterNvr, {"errorMsg"}},
      {mc::server_msg::kRegisterOther, {"errorMsg"}},
      {mc::server_msg::kAddCamera, {"errorMsg"}},
      {mc::server_msg::kRenameNode, {}},
      {mc::server_msg::kUpdateCamera, {}},
      {mc::server_msg::kDeleteCamera, {"errorMsg"}},
      {mc::server_msg::kDeleteNode, {"errorMsg"}},
      {mc::server_msg::kRegisterEhome, {"EhomeIp", "EhomePort", "EhomeID", "errorMsg"}},
      {mc::server_msg::kEhomeParams, {"EhomeIp", "EhomePort", "EhomeID", "errorMsg"}},
  };
  return kinds;
}

}  // namespace

// The playback tag is set here and set again by exchange after it clears the params.
CServerLogic::RequestRecord::RequestRecord(std::int32_t msgType, std::vector<std::string> fields)
    : replyFields(std::move(fields)) {
  envelope.msgType = msgType;
  if (msgType == mc::server_msg::kPlayback) envelope.params["msgType"] = kPlaybackTag;
}

// A missing field reads as an empty string, so callers cannot tell an absent field from an empty
// one.
std::string CServerLogic::Answer::field(const std::string& name) const {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

std::shared_ptr<CServerLogic> CServerLogic::create(const std::shared_ptr<IServerNotify>& notify,
                                                   std::shared_ptr<ClientBufferPool> bufferPool,
                                                   std::shared_ptr<ThreadPool> callbackPool,
                                                   std::shared_ptr<ThreadPool> ioPool) {
  return std::make_shared<CServerLogic>(notify, std::move(bufferPool), std::move(callbackPool), std::move(ioPool));
}

// Only notice handlers and the kNoHandler fallback are set here; the handler for each request kind
// is installed by sendRequest on every send.
CServerLogic::CServerLogic(const std::shared_ptr<IServerNotify>& notify, std::shared_ptr<ClientBufferPool> bufferPool,
                           std::shared_ptr<ThreadPool> callbackPool, std::shared_ptr<ThreadPool> ioPool)
    : Client(std::move(bufferPool), std::move(callbackPool), std::move(ioPool), false), notify_(notify) {
  for (const auto& kind : requestKinds())
    records_.emplace(kind.msgType, std::make_unique<RequestRecord>(kind.msgType, kind.replyFields));
  handlers_[mc::server_msg::kNoHandler] = [](const MessageEnvelope&) {};
  handlers_[mc::server_msg::kNodeActive] = [this](const MessageEnvelope& notice) { onNodeActive(notice); };
  handlers_[mc::server_msg::kCameraActive] = [this](const MessageEnvelope& notice) { onCameraActive(notice); };
}

CServerLogic::~CServerLogic() = default;

// An empty host or port is refused before the link is touched.
bool CServerLogic::connect(const std::string& host, const std::string& port) {
  if (host.empty() || port.empty()) return false;
  return Client::connect(host, mc::parseInteger(port), kConnectLimitMs);
}

// ---- the exchange -----------------------------------------------------------

void CServerLogic::setHandler(std::int32_t msgType, Handler handler) {
  // handlersLock_ guards the map because OnRecv reads it from link callbacks while requests write
  // it.
  std::lock_guard lock(handlersLock_);
  handlers_[msgType] = std::move(handler);
}

// The handler is installed before the frame goes out, so a fast reply finds it. The envelope is
// encoded under record.lock, the lock exchange uses when it changes the envelope. The frame is
// sent after both locks are released. The call fails when the link is closed, no buffer is free or
// encoding fails.
bool CServerLogic::sendRequest(RequestRecord& record) {
  if (isClosed()) return false;
  BufferPtr frame;
  {
    std::lock_guard lock(sendLock_);
    const std::int32_t msgType = record.envelope.msgType;
    if (msgType == mc::server_msg::kPlayback) {
      setHandler(msgType, [this](const MessageEnvelope& reply) { onPlaybackReply(reply); });
    } else {
      // The record is held by reference; records_ owns every record through unique_ptr from
      // construction on, so the reference stays valid while the map holds it.
      setHandler(msgType, [this, &record](const MessageEnvelope& reply) { fillReply(record, reply); });
    }
    frame = getBuffer();
    if (!frame) return false;
    std::lock_guard recordLock(record.lock);
    if (!buildFrame(record.envelope, *frame)) {
      LOG_ERROR("request %d could not be encoded", msgType);
      return false;
    }
  }
  return send(std::move(frame));
}

// Every call of a kind shares that kind's record. The event is reset before the state is cleared,
// so a set left over from an earlier reply cannot end this wait at once. An unknown kind returns a
// default Answer without sending anything.
CServerLogic::Answer CServerLogic::exchange(std::int32_t msgType, Params params) {
  Answer answer;
  const auto it = records_.find(msgType);
  if (it == records_.end()) return answer;
  RequestRecord& record = *it->second;
  record.answered.reset();
  {
    std::lock_guard lock(record.lock);
    record.status.clear();
    record.reply.clear();
    // Clearing the params drops the playback tag, so it is restored before the caller's params are
    // added.
    if (msgType == mc::server_msg::kPlayback) {
      record.envelope.params.clear();
      record.envelope.params["msgType"] = kPlaybackTag;
    } else {
      record.envelope.params.clear();
    }
    for (auto& [name, value] : params) record.envelope.params[name] = std::move(value);
    record.envelope.TimeSep = ++lastStamp_;  // never 0: a server that echoes it names the request
    record.waiting = true;
    record.filled = false;
    record.linkLost = false;
  }
  // A send that fails returns before the outcome is set to NoAnswer, and waiting is cleared so
  // fillReply ignores any reply.
  if (!sendRequest(record)) {
    std::lock_guard lock(record.lock);
    record.waiting = false;
    return answer;
  }
  answer.outcome = Outcome::NoAnswer;
  // The wait ends at the limit, or earlier when fillReply or OnDisconnected sets the event.
  record.answered.wait(answerLimitMs_);
  std::lock_guard lock(record.lock);
  record.waiting = false;
  // A timeout without link loss increases abandoned, so the next unstamped reply of this kind is
  // taken as that call's late answer and dropped. A lost link counts nothing, because
  // OnDisconnected has already reset the count.
  if (!record.filled) {
    // Its reply may still come on this link: the next one of the kind is not ours.
    if (!record.linkLost) ++record.abandoned;
    return answer;
  }
  answer.outcome = Outcome::Answered;
  answer.status = record.status;
  answer.fields = record.reply;
  return answer;
}

// Example: a request stamped 7 with abandoned at 1. A reply stamped 6 is dropped and abandoned
// falls to 0. A reply stamped 7 fills the request despite the count. A reply stamped 0 is dropped
// while abandoned is above 0 and lowers the count; the next unstamped reply fills the request.
// Passing matched as true skips both tests.
void CServerLogic::fillReply(RequestRecord& record, const MessageEnvelope& reply, bool matched) {
  {
    std::lock_guard lock(record.lock);
    if (!matched && reply.TimeSep != 0) {
      // The server echoes the stamp: the reply names the request it answers.
      if (reply.TimeSep != record.envelope.TimeSep) {
        if (record.abandoned > 0) --record.abandoned;
        LOG_WARNING("reply %d to an earlier request discarded", reply.msgType);
        return;
      }
      matched = true;
    }
    if (!matched && record.abandoned > 0) {
      --record.abandoned;  // the late answer to a call that gave up
      LOG_WARNING("late reply %d discarded (%d more due)", reply.msgType, record.abandoned);
      return;
    }
    // The first reply to fill a call wins; later ones, or any reply when no call waits, are
    // dropped.
    if (!record.waiting || record.filled) return;  // nobody asks
    record.status = reply.param("status");
    record.reply.clear();
    // Every listed field gets an entry, holding whatever param returns for it.
    for (const auto& name : record.replyFields) record.reply[name] = reply.param(name);
    record.filled = true;
  }
  // The event is set after the lock is released, so the woken exchange can take the lock right
  // away.
  record.answered.set();
}

// A playback reply must carry the tag and the requested cameraId. An echoed msgId equal to the
// request's marks it as matched, which skips the stamp and abandoned tests in fillReply; a
// different msgId drops it.
void CServerLogic::onPlaybackReply(const MessageEnvelope& reply) {
  RequestRecord& record = *records_.at(mc::server_msg::kPlayback);
  bool matched = false;
  {
    std::lock_guard lock(record.lock);
    if (reply.param("msgType") != kPlaybackTag) return;
    if (reply.param("cameraId") != record.envelope.param("cameraId")) return;
    // An echoed msgId names the request: another one's answer is not this call's.
    const std::string msgId = reply.param("msgId");
    if (!msgId.empty()) {
      if (msgId != record.envelope.param("msgId")) return;
      matched = true;
    }
  }
  fillReply(record, reply, matched);
}

// Returns 0 for a kind that has no record.
std::int32_t CServerLogic::abandonedCalls(std::int32_t msgType) {
  const auto it = records_.find(msgType);
  if (it == records_.end()) return 0;
  std::lock_guard lock(it->second->lock);
  return it->second->abandoned;
}

// Both nodeId and active must be present; a notice without either, or with the owner gone, is
// dropped.
void CServerLogic::onNodeActive(const MessageEnvelope& notice) {
  const std::string nodeId = notice.param("nodeId");
  const std::string active = notice.param("active");
  if (nodeId.empty() || active.empty()) return;
  if (auto notify = notify_.lock()) notify->OnNodeActive(nodeId, active);
}

// Like onNodeActive, but for a camera: both the id and the state must be present.
void CServerLogic::onCameraActive(const MessageEnvelope& notice) {
  const std::string cameraId = notice.param("cameraId");
  const std::string active = notice.param("active");
  if (cameraId.empty() || active.empty()) return;
  if (auto notify = notify_.lock()) notify->OnCameraActive(cameraId, active);
}

// ---- link callbacks ---------------------------------------------------------

void CServerLogic::OnRecv(const BufferPtr& body) {
  // A null body, a failed parse or a clientType other than 2 ends the call without reaching the
  // owner.
  MessageEnvelope envelope;
  if (!body || !parsePayload(*body, envelope)) return;
  if (envelope.clientType != 2) return;
  Handler handler;
  {
    std::lock_guard lock(handlersLock_);
    auto it = handlers_.find(envelope.msgType);
    // A msgType with no handler falls back to the kNoHandler entry, which does nothing.
    if (it == handlers_.end()) it = handlers_.find(mc::server_msg::kNoHandler);
    if (it != handlers_.end()) handler = it->second;
  }
  // The handler is copied under the lock and run after release, so handlersLock_ is not held while
  // it runs.
  if (handler) handler(envelope);
  // The owner sees every accepted message, replies to requests included, after its handler has
  // run.
  if (auto notify = notify_.lock()) notify->OnServerMessage(envelope);
}

void CServerLogic::OnReconnected() {
  if (auto notify = notify_.lock()) notify->OnServerReconnected();
}

void CServerLogic::OnDisconnected(const boost::system::error_code&) {
  // No reply of this connection can come any more: waiting calls fail now,
  // and the next connection owes no late replies.
  for (auto& [msgType, record] : records_) {
    // The event is set only after the record lock is released; exchange then sees linkLost and
    // does not count the call as abandoned.
    bool wake = false;
    {
      std::lock_guard lock(record->lock);
      record->abandoned = 0;
      if (record->waiting && !record->filled) {
        record->linkLost = true;
        wake = true;
      }
    }
    if (wake) record->answered.set();
  }
  if (auto notify = notify_.lock()) notify->OnServerDisconnected();
}

// Sent frames need no follow-up.
void CServerLogic::OnSent(const BufferPtr&, std::int32_t) {}

// ---- requests ---------------------------------------------------------------

bool CServerLogic::withError(const Answer& answer, std::string& errorMsg) {
  if (answer.succeeded()) return true;
  if (answer.outcome == Outcome::Answered) errorMsg = answer.field("errorMsg");
  return false;
}

// On success the returned address is stored in the shared login results; on failure they are left
// unchanged.
bool CServerLogic::queryLogicServer() {
  AppContext& context = AppContext::instance();
  const Answer answer = exchange(mc::server_msg::kQueryLogicServer, {{"userName", context.account().userName}});
  if (!answer.succeeded()) return false;
  context.updateLoginResults([&](LoginResults& results) {
    results.logicServerIp = answer.field("LogicServerIp");
    results.logicServerPort = answer.field("LogicServerPort");
  });
  return true;
}

// loginName is stored before the exchange, so it stays even when the login fails. No answer
// returns kLoginNoAnswer; any status other than 1 returns kLoginRefused.
int CServerLogic::login(const std::string& userName, const std::string& passwordDigest, const std::string& oemId) {
  AppContext& context = AppContext::instance();
  context.updateLoginResults([&](LoginResults& results) { results.loginName = userName; });
  const Answer answer =
      exchange(mc::server_msg::kLogin, {{"oemId", oemId}, {"userName", userName}, {"password", passwordDigest}});
  if (answer.outcome != Outcome::Answered) return kLoginNoAnswer;
  if (answer.status != "1") return kLoginRefused;
  context.updateLoginResults([&](LoginResults& results) {
    results.userId = answer.field("userId");
    results.viewUpdateUrl = answer.field("viewUpdateUrl");
    results.uploadUrl = answer.field("uploadUrl");
    results.showMsg = answer.field("ShowMsg");
    results.nodeVersion = answer.field("nodeVersion");
    results.permission = answer.field("permission");
    results.permissionName = answer.field("permissionName");
    results.newVersion = answer.field("viewNewVersion");
    results.sysTime = answer.field("sysTime");
    results.longitude = answer.field("longitude");
    results.latitude = answer.field("latitude");
    // The coordinates are replaced only as a pair, so a reply with just one of them falls back to
    // both defaults.
    if (results.longitude.empty() || results.latitude.empty()) {
      results.longitude = kDefaultLongitude;
      results.latitude = kDefaultLatitude;
    }
  });
  return kLoginSucceeded;
}

bool CServerLogic::getNodeList(const std::string& userId, NodeListReply& reply) {
  const Answer answer = exchange(mc::server_msg::kNodeList, {{"userId", userId}});
  if (!answer.succeeded()) return false;
  reply.nodeNameList = answer.field("nodeNameList");
  reply.nodeIdList = answer.field("nodeIdList");
  reply.cameraCountList = answer.field("cameraCountList");
  reply.cameraVersionList = answer.field("cameraVersionList");
  reply.nodeTypeList = answer.field("nodeTypeList");
  return true;
}

bool CServerLogic::getOnlineState(const std::string& nodeIdList, const std::string& cameraIdList,
                                  std::string& onlineNodeIds, std::string& onlineCameraIds) {
  // The outputs are cleared first, so a failed call leaves them empty rather than stale.
  onlineNodeIds.clear();
  onlineCameraIds.clear();
  const Answer answer =
      exchange(mc::server_msg::kOnlineState, {{"nodeIdList", nodeIdList}, {"cameraIdList", cameraIdList}});
  if (!answer.succeeded()) return false;
  onlineNodeIds = answer.field("nodeIdList");
  onlineCameraIds = answer.field("cameraIdList");
  return true;
}

// Each list is copied as received; this method does not compare their entry counts.
bool CServerLogic::getCameraList(const std::string& nodeId, CameraListReply& reply) {
  const Answer answer = exchange(mc::server_msg::kCameraList, {{"nodeId", nodeId}});
  if (!answer.succeeded()) return false;
  reply.cameraIdList = answer.field("cameraIdList");
  reply.cameraNameList = answer.field("cameraNameList");
  reply.transpondIPList = answer.field("transpondIPList");
  reply.transpondPortList = answer.field("transpondPortList");
  reply.expiredList = answer.field("expiredList");
  reply.cameraLongitudeList = answer.field("cameraLongitudeList");
  reply.cameraLatitudeList = answer.field("cameraLatitudeList");
  reply.cameraIndexList = answer.field("cameraIndexList");
  reply.transRtmpPortList = answer.field("transRtmpPortList");
  return true;
}

bool CServerLogic::getCatalogueVersion(const std::string& userId, std::string& version) {
  const Answer answer = exchange(mc::server_msg::kCatalogueVersion, {{"userId", userId}});
  if (!answer.succeeded()) return false;
  version = answer.field("version");
  return true;
}

// msgId comes from the tick count so onPlaybackReply can match an echoed id. With no answer,
// status stays empty and errorMsg gets kNoPlaybackAnswer; with a status other than 1, errorMsg
// comes from the reply.
bool CServerLogic::requestPlayback(const std::string& cameraId, PlaybackTicket& ticket) {
  ticket = {};
  const Answer answer =
      exchange(mc::server_msg::kPlayback, {{"cameraId", cameraId}, {"msgId", std::to_string(mc::tickCount())}});
  if (answer.outcome != Outcome::Answered) {
    ticket.errorMsg = kNoPlaybackAnswer;
    return false;
  }
  ticket.status = answer.status;
  if (answer.status == "1") {
    ticket.playBackId = answer.field("playBackId");
    return true;
  }
  ticket.errorMsg = answer.field("errorMsg");
  return false;
}

// Registration and deletion requests report failure through withError, so errorMsg is filled only
// by an answer that refuses.
bool CServerLogic::registerIpcDevice(const IpcDeviceRegistration& request, std::string& errorMsg) {
  return withError(exchange(mc::server_msg::kRegisterIpc, {{"mac", request.mac},
                                                       {"nodeName", request.nodeName},
                                                       {"cameraNameList", request.cameraNameList},
                                                       {"cameraIndexList", request.cameraIndexList},
                                                       {"cameraLongitude", request.cameraLongitude},
                                                       {"cameraLatitude", request.cameraLatitude},
                                                       {"type", request.type}}),
                   errorMsg);
}

bool CServerLogic::registerNvrDevice(const NvrDeviceRegistration& request, std::string& errorMsg) {
  return withError(exchange(mc::server_msg::kRegisterNvr, {{"mac", request.mac},
                                                       {"nodeName", request.nodeName},
                                                       {"cameraLongitude", request.cameraLongitude},
                                                       {"cameraLatitude", request.cameraLatitude},
                                                       {"type", request.type}}),
                   errorMsg);
}

bool CServerLogic::registerOtherDevice(const OtherDeviceRegistration& request, std::string& errorMsg) {
  return withError(exchange(mc::server_msg::kRegisterOther, {{"mac", request.mac},
                                                         {"nodeName", request.nodeName},
                                                         {"nodeType", request.nodeType},
                                                         {"cameraNum", request.cameraNum},
                                                         {"longitude", request.longitude},
                                                         {"latitude", request.latitude}}),
                   errorMsg);
}

bool CServerLogic::addCamera(const CameraAddition& request, std::string& errorMsg) {
  return withError(exchange(mc::server_msg::kAddCamera, {{"nodeId", request.nodeId},
                                                     {"nodeType", request.nodeType},
                                                     {"cameraName", request.cameraName},
                                                     {"cameraIndex", request.cameraIndex},
                                                     {"cameraLongitude", request.cameraLongitude},
                                                     {"cameraLatitude", request.cameraLatitude}}),
                   errorMsg);
}

// These kinds list no reply fields, so success is the only result and no error text is kept.
bool CServerLogic::renameNode(const std::string& userId, const std::string& nodeId, const std::string& nodeName) {
  return exchange(mc::server_msg::kRenameNode, {{"userId", userId}, {"nodeId", nodeId}, {"nodeName", nodeName}})
      .succeeded();
}

bool CServerLogic::updateCamera(const CameraUpdate& request) {
  return exchange(mc::server_msg::kUpdateCamera, {{"nodeId", request.nodeId},
                                              {"cameraId", request.cameraId},
                                              {"cameraName", request.cameraName},
                                              {"longitude", request.longitude},
                                              {"latitude", request.latitude}})
      .succeeded();
}

bool CServerLogic::deleteCamera(const std::string& nodeId, const std::string& cameraId, std::string& errorMsg) {
  return withError(exchange(mc::server_msg::kDeleteCamera, {{"nodeId", nodeId}, {"cameraId", cameraId}}), errorMsg);
}

bool CServerLogic::deleteNode(const std::string& sonId, const std::string& nodeId, std::string& errorMsg) {
  return withError(exchange(mc::server_msg::kDeleteNode, {{"sonId", sonId}, {"nodeId", nodeId}}), errorMsg);
}

// The EHome address is copied only on success; on failure params is left untouched.
bool CServerLogic::registerEhomeDevice(const EhomeDeviceRegistration& request, EhomeParams& params,
                                       std::string& errorMsg) {
  const Answer answer = exchange(mc::server_msg::kRegisterEhome, {{"mac", request.mac},
                                                              {"nodeName", request.nodeName},
                                                              {"nodeType", request.nodeType},
                                                              {"cameraList", request.cameraList},
                                                              {"userId", request.userId}});
  if (!withError(answer, errorMsg)) return false;
  params.EhomeIp = answer.field("EhomeIp");
  params.EhomePort = answer.field("EhomePort");
  params.EhomeID = answer.field("EhomeID");
  return true;
}

// Same result handling as registerEhomeDevice, for a node that is already known.
bool CServerLogic::getEhomeParams(const std::string& nodeId, EhomeParams& params, std::string& errorMsg) {
  const Answer answer = exchange(mc::server_msg::kEhomeParams, {{"nodeId", nodeId}});
  if (!withError(answer, errorMsg)) return false;
  params.EhomeIp = answer.field("EhomeIp");
  params.EhomePort = answer.field("EhomePort");
  params.EhomeID = answer.field("EhomeID");
  return true;
}
