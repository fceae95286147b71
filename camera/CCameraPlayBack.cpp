/*
 * Implements playback on top of the live camera logic. Commands go out through the inherited
 * SendCommand or straight onto the current link, and every envelope reaches OnCommand. OnCommand
 * first offers it to the base class, then routes what the base declines through its own
 * msgType-keyed handler table, falling back to the kOtherReplies entry. The blocking calls
 * (SearchRecord, SeekAndWait, SetPlayStateAndWait) hold their request's call lock, Begin it with a
 * tick-count TimeSep, send it and Wait until a handler calls Answer. State and speed reports
 * update playState and speed, then reach the page under notifyLock.
 */
#include "camera/CCameraPlayBack.h"

#include <cstdlib>

#include "camera/CameraReplies.h"
#include "common/NumberText.h"
#include "common/TickCount.h"

using namespace mc::relay;

CCameraPlayBack::CCameraPlayBack(SxtParamPtr cameraRecord, std::shared_ptr<ClientBufferPool> bufferPool,
                                 std::shared_ptr<ThreadPool> callbackPool, std::shared_ptr<ThreadPool> ioPool,
                                 PipelineFactory factory)
    : CCameraLogic(std::move(cameraRecord), std::move(bufferPool), std::move(callbackPool), std::move(ioPool),
                   std::move(factory)),
      searchRequest(kSearchRecord, {"data", "time"}),
      seekRequest(kSeek, {}),
      stateRequest(kPlayState, {}) {
  // The catch-all receives faster, slower and any other reply without its own entry. It answers no
  // pending request.
  RegisterPlayReply(kOtherReplies, [this](const MessageEnvelope& reply) { OnPlayReply(reply); });
  RegisterPlayReply(kSeek, [this](const MessageEnvelope& reply) { seekRequest.Answer(reply); });
  // A play-state reply wakes a waiting SetPlayStateAndWait and also updates playState for the
  // page, so unsolicited state reports still reach the page.
  RegisterPlayReply(kPlayState, [this](const MessageEnvelope& reply) {
    stateRequest.Answer(reply);
    OnPlayReply(reply);
  });
}

CCameraPlayBack::~CCameraPlayBack() = default;

void CCameraPlayBack::RegisterPlayReply(std::int32_t msgType, ReplyHandler handler) {
  std::lock_guard lock(playReplyLock);
  playReplyHandlers[msgType] = std::move(handler);
}

bool CCameraPlayBack::SearchRecord(const std::string& type, const std::string& startTime,
                                   const std::string& stopTime, std::string& error) {
  // The call lock serialises searches, since they all share the one searchRequest.
  std::lock_guard call(searchRequest.CallLock());
  {
    std::lock_guard lock(recordsLock);
    records.clear();
  }
  // The state reads as playing (1) from the moment a search starts, whatever the outcome.
  playState = 1;

  const MessageEnvelope envelope = searchRequest.Begin(
      static_cast<std::int32_t>(mc::tickCount()), {{"type", type}, {"startTime", startTime}, {"stopTime", stopTime}});
  // Registered before the envelope leaves, so a reply that comes back at once still finds its
  // handler.
  RegisterPlayReply(kSearchRecord, [this](const MessageEnvelope& reply) { OnSearchReply(reply); });
  const auto current = CurrentLink();
  if (!current || !current->SendEnvelope(envelope)) {
    error = "网络断开";
    return false;
  }
  if (!searchRequest.Wait(kSearchLimitMs)) {
    error = "请求超时";
    return false;
  }
  if (searchRequest.Status() != kStatusOk) {
    error = searchRequest.ErrorMsg();
    return false;
  }
  std::vector<RecordDay> days;
  // Only a parsable pair of "data" and "time" results replaces the cleared list. On every failure
  // path above, records stays empty.
  if (!parseRecordSearch(searchRequest.Result("data"), searchRequest.Result("time"), days)) {
    error = "数据异常";
    return false;
  }
  std::lock_guard lock(recordsLock);
  records = std::move(days);
  return true;
}

void CCameraPlayBack::OnSearchReply(const MessageEnvelope& reply) { searchRequest.Answer(reply); }

void CCameraPlayBack::GetRecords(std::vector<RecordDay>& days) const {
  std::lock_guard lock(recordsLock);
  days = records;
}

bool CCameraPlayBack::Seek(const std::string& position) { return SendCommand(kSeek, {{"posTime", position}}); }

bool CCameraPlayBack::Faster() { return SendCommand(kPlayFaster); }

bool CCameraPlayBack::Slower() { return SendCommand(kPlaySlower); }

bool CCameraPlayBack::SetPlayState(std::int32_t state) {
  return SendCommand(kPlayState, {{"type", std::to_string(state)}});
}

bool CCameraPlayBack::AskAndWait(PendingRequest& request, std::map<std::string, std::string> params,
                                 std::string& error) {
  // Each PendingRequest has its own call lock, so a seek and a state change may wait at the same
  // time, but two seeks may not.
  std::lock_guard call(request.CallLock());
  const MessageEnvelope envelope = request.Begin(static_cast<std::int32_t>(mc::tickCount()), std::move(params));
  const auto current = CurrentLink();
  if (!current || !current->SendEnvelope(envelope)) {
    error = "网络断开";
    return false;
  }
  if (!request.Wait(kAnswerLimitMs)) {
    error = "请求超时";
    return false;
  }
  if (request.Status() != kStatusOk) {
    error = request.ErrorMsg();
    return false;
  }
  return true;
}

bool CCameraPlayBack::SeekAndWait(const std::string& position, std::string& error) {
  return AskAndWait(seekRequest, {{"posTime", position}}, error);
}

bool CCameraPlayBack::SetPlayStateAndWait(std::int32_t state, std::string& error) {
  // Set before asking, so playState shows the requested state even when the call fails or times
  // out.
  playState = state;
  return AskAndWait(stateRequest, {{"type", std::to_string(state)}}, error);
}

double CCameraPlayBack::GetSpeed() const {
  std::lock_guard lock(speedLock);
  return speed;
}

void CCameraPlayBack::SetNotify(IPlayBackNotify* notify) {
  std::lock_guard lock(notifyLock);
  playbackNotify = notify;
}

template <typename Call>
void CCameraPlayBack::notifyPage(Call&& call) {
  std::lock_guard lock(notifyLock);
  if (playbackNotify) call(*playbackNotify);
}

bool CCameraPlayBack::OnCommand(const MessageEnvelope& envelope) {
  // Always returns true: an envelope counts as consumed even when no playback handler matches it.
  if (CCameraLogic::OnCommand(envelope)) return true;
  ReplyHandler handler;
  {
    std::lock_guard lock(playReplyLock);
    auto it = playReplyHandlers.find(envelope.msgType);
    // Example: a kPlayFaster reply has no entry of its own, so it falls through to kOtherReplies
    // and then to OnPlayReply.
    if (it == playReplyHandlers.end()) it = playReplyHandlers.find(kOtherReplies);
    // The handler is copied out so it runs without playReplyLock held. This lets it register
    // handlers itself.
    if (it != playReplyHandlers.end()) handler = it->second;
  }
  if (handler) handler(envelope);
  return true;
}

void CCameraPlayBack::OnPlayReply(const MessageEnvelope& reply) {
  switch (reply.msgType) {
    case kPlayState: {
      const std::string type = reply.param("type");
      // An empty value leaves the state untouched and the page is not told.
      if (type.empty()) return;
      playState = mc::parseInteger(type);
      break;
    }
    case kPlayFaster:
    case kPlaySlower: {
      const std::string text = reply.param("speed");
      if (text.empty()) return;
      std::lock_guard lock(speedLock);
      speed = mc::parseReal(text);
      break;
    }
    default:
      return;  // a seek's reply, or anything else: nothing to show
  }
  // Reached only after a state or speed update.
  notifyPage([](IPlayBackNotify& page) { page.OnPlayStateChanged(); });
}

void CCameraPlayBack::OnPlayTime(const std::string& text) {
  // Capturing text by reference works because notifyPage runs the call before OnPlayTime returns.
  notifyPage([this, &text](IPlayBackNotify& page) { page.OnPlayTime(cameraRecord, text); });
}
