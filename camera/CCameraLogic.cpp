/*
 * Runs one camera's session with its relay. Open builds the display pipeline and a CCameraTcp
 * link, connects it and sends a login; commands and requests then go out over whichever link is
 * current. Replies come back through OnCommand, which dispatches on message type to handlers
 * registered in the constructor or by each request. openLock serialises opening and closing;
 * linkLock guards the link, the pane window and the login key; replyLock guards the handler map.
 * Preset, cruise and talk requests block their caller until an answer arrives or kAnswerLimitMs
 * passes. Quality and settings replies are posted to the main window as MSG_CAMERA_PARAMS.
 */
#include "camera/CCameraLogic.h"

#include <stdexcept>

#include "camera/CameraReplies.h"
#include "common/NumberText.h"
#include "common/Messages.h"
#include "common/TickCount.h"
#include "core/AppContext.h"
#include "core/OLog.h"

using namespace mc::relay;

namespace {

// The tick count is truncated to a signed 32-bit value and stamps each envelope's TimeSep, so it
// wraps on long uptimes.
std::int32_t commandStamp() { return static_cast<std::int32_t>(mc::tickCount()); }

}  // namespace

// The pipeline is given this->cameraRecord because the parameter with the same name has already
// been moved into the member.
CCameraLogic::CCameraLogic(SxtParamPtr cameraRecord, std::shared_ptr<ClientBufferPool> bufferPool,
                           std::shared_ptr<ThreadPool> callbackPool, std::shared_ptr<ThreadPool> ioPool,
                           PipelineFactory factory)
    : cameraRecord(std::move(cameraRecord)),
      bufferManage(std::make_shared<CBufferManage>()),
      bufferPool(std::move(bufferPool)),
      callbackPool(std::move(callbackPool)),
      ioPool_(std::move(ioPool)),
      pipeline(this->cameraRecord, bufferManage, std::move(factory)),
      soundOn(pipeline.soundOn),
      presetRequest(kPresetList, {"presetIdList", "presetNameList"}),
      cruiseRequest(kCruiseList, {"cruiseIdList", "cruiseNameList", "presetIdList", "presetNameList"}),
      talkRequest(kTalkRequest, {"Index"}) {
  // A null record throws before any reply handler is registered.
  if (!this->cameraRecord) throw std::invalid_argument("CCameraLogic needs a camera record");
  // These four handlers capture this and are reached only through OnCommand on this object.
  RegisterReply(kLogin, [this](const MessageEnvelope& reply) { OnLoginReply(reply); });
  RegisterReply(kRelayNotice, [this](const MessageEnvelope& reply) { OnRelayNotice(reply); });
  RegisterReply(kQuality, [this](const MessageEnvelope& reply) { OnQualityReply(reply); });
  RegisterReply(kCameraSettings, [this](const MessageEnvelope& reply) { OnSettingsReply(reply); });
}

// The link is taken out under linkLock and closed after the lock is released, so Close does not
// run while linkLock is held; OnDisconnected, for one, takes that lock.
CCameraLogic::~CCameraLogic() {
  std::shared_ptr<CCameraTcp> oldLink;
  {
    std::lock_guard lock(linkLock);
    oldLink = std::move(link);
  }
  if (oldLink) oldLink->Close();
  // The pipeline member stops itself.
}

// ---- open and close -------------------------------------------------------

bool CCameraLogic::Open(const std::string& key, mc::WindowHandle window, int top, int bottom, int left,
                        int right) {
  // A quick check without openLock, then a second check under it: a caller that waited for another
  // Open returns true without building a second link.
  if (IsOpen()) return true;
  std::lock_guard open(openLock);
  if (IsOpen()) return true;  // opened by a caller we waited for

  cameraRecord->setStatusText(std::string());
  {
    std::lock_guard lock(linkLock);
    paneWindow = window;
    loginKey = key;
  }
  // The pipeline is built before the link exists, and both share bufferManage.
  pipeline.BuildPipeline(weak_from_this(), window, DisplayTrims{top, bottom, left, right});

  auto newLink = std::make_shared<CCameraTcp>(cameraRecord, bufferPool, callbackPool, ioPool_, bufferManage);
  newLink->SetNotify(weak_from_this());
  {
    std::lock_guard lock(linkLock);
    link = newLink;
  }
  // True means the login was sent, not that it was accepted; a refusal arrives later through
  // OnLoginReply. If connecting or sending fails, the link and the pipeline are torn down and the
  // status shows the link as lost.
  if (newLink->Connect(key) && SendLogin()) return true;

  LOG_WARNING("Camera %s: relay %s:%s not reached or login not sent", cameraRecord->id.c_str(),
              cameraRecord->transpondIp.get().c_str(), cameraRecord->transpondPort.get().c_str());
  cameraRecord->setStatusText(kLinkLostText);
  TearDown(std::move(newLink));
  return false;
}

// Always returns true. When nothing is open, TearDown still stops the pipeline.
bool CCameraLogic::Close() {
  {
    std::lock_guard open(openLock);
    std::shared_ptr<CCameraTcp> oldLink;
    {
      std::lock_guard lock(linkLock);
      paneWindow = mc::kNoWindow;
      // The link is copied, not moved; TearDown clears it under linkLock only if it is still the
      // current link.
      oldLink = link;
    }
    TearDown(std::move(oldLink));
  }
  cameraRecord->setStatusText(std::string());
  return true;
}

// Under openLock: the link goes first (so no callback of it reaches this
// object any more), then the pipeline.
void CCameraLogic::TearDown(std::shared_ptr<CCameraTcp> oldLink) {
  {
    std::lock_guard lock(linkLock);
    if (link == oldLink) link.reset();
  }
  if (oldLink) oldLink->Close();
  pipeline.StopPipeline();
}

// Open means a link exists, whether or not the login has been answered.
bool CCameraLogic::IsOpen() const { return CurrentLink() != nullptr; }

std::shared_ptr<CCameraTcp> CCameraLogic::CurrentLink() const {
  std::lock_guard lock(linkLock);
  return link;
}

std::string CCameraLogic::GetLoginKey() const {
  std::lock_guard lock(linkLock);
  return loginKey;
}

// ---- commands ---------------------------------------------------------------

bool CCameraLogic::SendLogin() {
  const std::string key = GetLoginKey();
  // The password field is the digest of the same key that is sent as SxtId.
  return SendCommand(kLogin, {{"SxtId", key}, {"PWD", loginDigest(key)}});
}

// Returns false when there is no link; otherwise returns the result of SendEnvelope.
bool CCameraLogic::SendCommand(std::int32_t msgType, const std::map<std::string, std::string>& params) {
  const auto current = CurrentLink();
  if (!current) return false;
  MessageEnvelope envelope;
  envelope.msgType = msgType;
  envelope.TimeSep = commandStamp();
  envelope.params = params;
  return current->SendEnvelope(envelope);
}

// Registering a type that is already present replaces its earlier handler.
void CCameraLogic::RegisterReply(std::int32_t msgType, ReplyHandler handler) {
  std::lock_guard lock(replyLock);
  replyHandlers[msgType] = std::move(handler);
}

// The handler is registered before the envelope goes out, so a quick reply finds it. It stays
// registered even when the send fails.
bool CCameraLogic::SendRequest(PendingRequest& request, const MessageEnvelope& envelope, ReplyHandler handler) {
  RegisterReply(request.MsgType(), std::move(handler));
  const auto current = CurrentLink();
  return current && current->SendEnvelope(envelope);
}

// CallLock lets only one caller at a time use this request. The call fails if there is no link, no
// answer arrives within kAnswerLimitMs, or the status is not ok; on failure the output strings are
// left unchanged.
bool CCameraLogic::GetPresetList(std::string& ids, std::string& names) {
  std::lock_guard call(presetRequest.CallLock());
  const MessageEnvelope envelope = presetRequest.Begin(commandStamp());
  if (!SendRequest(presetRequest, envelope, [this](const MessageEnvelope& reply) { presetRequest.Answer(reply); }))
    return false;
  if (!presetRequest.Wait(kAnswerLimitMs)) return false;
  if (presetRequest.Status() != kStatusOk) return false;
  ids = presetRequest.Result("presetIdList");
  names = presetRequest.Result("presetNameList");
  return true;
}

bool CCameraLogic::GetCruiseList(std::string& cruiseIds, std::string& cruiseNames, std::string& presetIds,
                                 std::string& presetNames) {
  std::lock_guard call(cruiseRequest.CallLock());
  const MessageEnvelope envelope = cruiseRequest.Begin(commandStamp());
  if (!SendRequest(cruiseRequest, envelope, [this](const MessageEnvelope& reply) { cruiseRequest.Answer(reply); }))
    return false;
  if (!cruiseRequest.Wait(kAnswerLimitMs)) return false;
  if (cruiseRequest.Status() != kStatusOk) return false;
  cruiseIds = cruiseRequest.Result("cruiseIdList");
  cruiseNames = cruiseRequest.Result("cruiseNameList");
  presetIds = cruiseRequest.Result("presetIdList");
  presetNames = cruiseRequest.Result("presetNameList");
  return true;
}

// Returns 1 with index set when the status is ok; -1 when sending fails, the wait times out or the
// status is "-1"; and 2 for any other status.
int CCameraLogic::RequestTalk(std::int32_t& index) {
  std::lock_guard call(talkRequest.CallLock());
  const MessageEnvelope envelope = talkRequest.Begin(commandStamp());
  if (!SendRequest(talkRequest, envelope, [this](const MessageEnvelope& reply) { OnTalkReply(reply); })) return -1;
  if (!talkRequest.Wait(kAnswerLimitMs)) return -1;
  const std::string status = talkRequest.Status();
  if (status == kStatusOk) {
    index = mc::parseInteger(talkRequest.Result("Index"));
    return 1;
  }
  if (status == "-1") return -1;
  return 2;
}

// Without a link the audio is dropped, and the call still returns true.
bool CCameraLogic::SendTalkAudio(const StreamAudioDataPtr& data) {
  if (const auto current = CurrentLink()) current->SendAudio(data);
  return true;
}

// False when there is no link; otherwise the link's own wait decides.
bool CCameraLogic::WaitSent(std::uint32_t limitMs) {
  const auto current = CurrentLink();
  return current && current->waitUntilSent(limitMs);
}

void CCameraLogic::Zoom(int x, int y, std::int16_t delta) { pipeline.Zoom(x, y, delta); }

// ---- replies (link callback strand) -------------------------------------------

bool CCameraLogic::OnCommand(const MessageEnvelope& envelope) {
  // The handler is copied out and called after replyLock is released, so a handler may itself call
  // RegisterReply. Unregistered types return false.
  ReplyHandler handler;
  {
    std::lock_guard lock(replyLock);
    const auto it = replyHandlers.find(envelope.msgType);
    if (it == replyHandlers.end()) return false;
    handler = it->second;
  }
  handler(envelope);
  return true;
}

void CCameraLogic::OnLoginReply(const MessageEnvelope& reply) {
  // Only a status other than ok changes the status text; a successful login leaves it as it is.
  if (reply.param("status") != kStatusOk) cameraRecord->setStatusText(reply.param("errorMsg"));
}

void CCameraLogic::OnRelayNotice(const MessageEnvelope& reply) { cameraRecord->setStatusText(reply.param("errorMsg")); }

void CCameraLogic::OnQualityReply(const MessageEnvelope& reply) {
  // The flags as the main window last stored them; only the level is new.
  CameraAbility ability;
  ability.cameraId = cameraRecord->id;
  ability.EnableQP = cameraRecord->enableQp;
  ability.PTZ = cameraRecord->ptzEnabled;
  ability.Audio = cameraRecord->audioEnabled;
  ability.Speak = cameraRecord->speakEnabled;
  ability.SetTime = cameraRecord->setTimeEnabled;
  // Only the quality level comes from the reply; the other flags are the record's current values.
  ability.ViedoQP = qualityLevel(reply.param("ViedoQP"));
  PostAbility(std::move(ability));
}

void CCameraLogic::OnSettingsReply(const MessageEnvelope& reply) {
  if (reply.param("status") != kStatusOk) return;
  CameraAbility ability = abilityFromSettings(reply, GetLoginKey());
  // audioType is set only when the reply says "2" and is never reset by another value.
  if (reply.param("AudioType") == "2") audioType = 2;
  PostAbility(std::move(ability));
}

void CCameraLogic::OnTalkReply(const MessageEnvelope& reply) {
  // An answer to an earlier request (another TimeSep) is not this one's.
  talkRequest.Answer(reply);
}

void CCameraLogic::PostAbility(CameraAbility ability) {
  mc::post<mc::msg::MSG_CAMERA_PARAMS>(AppContext::instance().mainHwnd, std::move(ability));
}

// After a reconnect the stored login key is sent again.
void CCameraLogic::OnReconnected() { SendLogin(); }

void CCameraLogic::OnDisconnected() {
  // Only while open: a link that was closed on purpose leaves the title alone.
  std::lock_guard lock(linkLock);
  // A non-null link means the camera is still open; after Close the link is null, so the status
  // text is left unchanged.
  if (link) cameraRecord->setStatusText(kLinkLostText);
}
