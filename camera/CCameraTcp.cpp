/*
 * Receives relay bodies through the Client callbacks. A body starting with the media byte is
 * sorted by its frame tag into video or audio, checked against its declared payload length and
 * copied into a pooled frame of the buffer manager. Any other body is parsed as a command envelope
 * and passed to the owner. Video frames also maintain the buffer manager's clock offset and, at
 * most once per kPublishEveryMs, publish either the data rate or the playback position. The owner
 * is held weakly and locked for each call; Close clears it and sets detached, so bodies still
 * queued are dropped.
 */
#include "camera/CCameraTcp.h"

#include <cstring>
#include <limits>

#include "common/NumberText.h"
#include "camera/RelayFrame.h"
#include "common/TickCount.h"
#include "core/AppContext.h"
#include "media/FrameHeader.h"
#include "wire/Payload.h"

using mc::relay::headerWord;

CCameraTcp::CCameraTcp(SxtParamPtr cameraRecord, std::shared_ptr<ClientBufferPool> bufferPool,
                       std::shared_ptr<ThreadPool> callbackPool, std::shared_ptr<ThreadPool> ioPool,
                       std::shared_ptr<CBufferManage> bufferManage, Clock clock)
    : Client(std::move(bufferPool), std::move(callbackPool), std::move(ioPool), false),
      cameraRecord(std::move(cameraRecord)),
      bufferManage(std::move(bufferManage)),
      clock(clock ? std::move(clock) : Clock(&mc::tickCount)) {}

CCameraTcp::~CCameraTcp() = default;

void CCameraTcp::SetNotify(std::weak_ptr<ICameraNotify> owner) {
  std::lock_guard lock(notifyLock);
  notify = std::move(owner);
}

std::shared_ptr<ICameraNotify> CCameraTcp::LockNotify() const {
  std::lock_guard lock(notifyLock);
  return notify.lock();
}

std::string CCameraTcp::LoginKey() const {
  std::lock_guard lock(notifyLock);
  return loginKey;
}

bool CCameraTcp::Connect(const std::string& key) {
  // Reset before connecting, so bytes from an earlier connection are not published as this
  // connection's rate.
  bytesThisSecond = 0;
  {
    std::lock_guard lock(notifyLock);
    // Stored even when the checks below fail, so LoginKey returns the last key asked for.
    loginKey = key;
  }
  if (key.empty() || !cameraRecord) return false;
  const std::string host = cameraRecord->transpondIp;
  const std::string port = cameraRecord->transpondPort;
  if (host.empty() || port.empty()) return false;
  if (!connect(host, mc::parseInteger(port), kConnectLimitMs)) return false;
  // The first video frame on the new connection then sets the clock offset instead of only
  // lowering it.
  firstFrame = true;
  return true;
}

bool CCameraTcp::SendEnvelope(const MessageEnvelope& envelope) {
  if (isClosed()) return false;
  BufferPtr frame;
  {
    // The lock covers taking the buffer and building the frame; sending happens outside it. Audio
    // frames are built without this lock.
    std::lock_guard lock(sendLock);
    frame = getBuffer();
    if (!frame || !buildFrame(envelope, *frame)) return false;
  }
  return send(std::move(frame));
}

bool CCameraTcp::SendAudio(const StreamAudioDataPtr& data) {
  if (isClosed() || !data) return false;
  BufferPtr frame = getBuffer();
  if (!frame || !mc::relay::buildTalkAudioFrame(*data, *frame)) return false;
  return send(std::move(frame));
}

void CCameraTcp::Close() {
  // Set before the owner is cleared and the socket closed, so any OnRecv still queued stops at its
  // first check.
  detached = true;
  SetNotify({});
  close();
}

// ---- receiving ----------------------------------------------------------------

void CCameraTcp::OnRecv(const BufferPtr& body) {
  if (!body || body->size() <= 0 || detached) return;
  if (body->data()[0] == mc::relay::kMediaByte) {
    OnMediaFrame(body->data(), body->size());
    return;
  }
  MessageEnvelope envelope;
  if (!parsePayload(*body, envelope)) return;
  if (auto owner = LockNotify()) owner->OnCommand(envelope);
}

void CCameraTcp::OnMediaFrame(const std::uint8_t* body, std::int32_t length) {
  bytesThisSecond += length;
  // A body is counted before the length checks, so dropped frames still add to the published rate.
  if (length < mc::relay::kTagOffset + 4) return;  // too short to carry a tag
  const std::uint32_t tag = mc::media::frameTag(headerWord(body, 0));
  switch (tag) {
    case mc::media::kTagLiveVideo:
    case mc::media::kTagPlaybackVideo:
      OnVideoFrame(body, length, tag);
      break;
    case mc::media::kTagLiveAudio:
    case mc::media::kTagPlaybackAudio:
      OnAudioFrame(body, length);
      break;
    default:
      break;
  }
}

void CCameraTcp::OnVideoFrame(const std::uint8_t* body, std::int32_t length, std::uint32_t tag) {
  if (length < mc::relay::kVideoBodyHeader) return;
  const std::uint32_t n = mc::media::payloadLength(headerWord(body, 2));
  // A video body must be exactly its header plus n payload bytes. A zero length or any surplus or
  // shortfall drops the frame.
  if (n == 0 || static_cast<std::uint32_t>(length - mc::relay::kVideoBodyHeader) != n) return;

  const std::uint32_t now = clock();
  // The unsigned subtraction survives tick wraparound. For example, now 100 and a header time of
  // 0xFFFFFF00 give 356, and now 5000 with a header time of 3000 gives 2000.
  const auto offset = static_cast<std::int32_t>(now - headerWord(body, 1));
  // exchange makes only the first frame after Connect or a (re)connection set the offset outright.
  // Later live frames can only lower it.
  if (firstFrame.exchange(false))
    bufferManage->SetClockOffset(offset);
  else if (tag == mc::media::kTagLiveVideo)
    bufferManage->LowerClockOffset(offset);  // a playback's clock jumps with every seek

  VideoFramePtr frame = bufferManage->AcquireVideoFrame(n);
  if (!frame) return;
  for (int i = 0; i < mc::media::kVideoHeaderWords; ++i) frame->header[i] = headerWord(body, i);
  std::memcpy(frame->payload.data(), body + mc::relay::kVideoBodyHeader, n);

  // An unsigned difference, so the once-a-second check keeps working when the tick count wraps.
  if (now - lastStatTick.load() > kPublishEveryMs) {
    lastStatTick = now;
    Publish(body, tag);
  }
  bufferManage->PushVideoFrame(std::move(frame));
}

void CCameraTcp::Publish(const std::uint8_t* body, std::uint32_t tag) {
  if (tag == mc::media::kTagPlaybackVideo) {
    const std::string text = mc::relay::formatPlayTime(headerWord(body, 5));
    if (auto owner = LockNotify()) owner->OnPlayTime(text);
    return;
  }
  // Exchanging to zero makes each publication cover only the bytes since the last one. The process
  // counter gets the count clamped to int32, while the title gets the full count in KB: 150000
  // bytes shows as "146KB".
  const std::int64_t bytes = bytesThisSecond.exchange(0);
  const auto counted = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
  AppContext::instance().addReceivedBytes(counted);
  if (cameraRecord) cameraRecord->setStatusText(std::to_string(bytes / 1024) + "KB");
}

void CCameraTcp::OnAudioFrame(const std::uint8_t* body, std::int32_t length) {
  if (length < mc::relay::kAudioBodyHeader) return;
  const std::uint32_t n = mc::media::payloadLength(headerWord(body, 2));
  // Unlike video, audio accepts trailing bytes after the payload and a zero length. Only a body
  // shorter than header plus n is dropped.
  if (static_cast<std::uint32_t>(length - mc::relay::kAudioBodyHeader) < n) return;
  AudioFramePtr frame = bufferManage->AcquireAudioFrame(static_cast<std::int32_t>(n));
  if (!frame) return;
  for (int i = 0; i < mc::media::kAudioHeaderWords; ++i) frame->header[i] = headerWord(body, i);
  std::memcpy(frame->payload.data(), body + mc::relay::kAudioBodyHeader, n);
  bufferManage->PushAudioFrame(std::move(frame));
}

// ---- link events ----------------------------------------------------------------

void CCameraTcp::OnConnected() {
  // Each new connection restarts the clock-offset measurement from its first video frame.
  firstFrame = true;
  if (auto owner = LockNotify()) owner->OnConnected();
}

void CCameraTcp::OnReconnected() {
  firstFrame = true;
  if (auto owner = LockNotify()) owner->OnReconnected();
}

void CCameraTcp::OnDisconnected(const boost::system::error_code&) {
  if (auto owner = LockNotify()) owner->OnDisconnected();
}

void CCameraTcp::OnSent(const BufferPtr& buffer, std::int32_t remaining) {
  if (auto owner = LockNotify()) owner->OnSent(buffer, remaining);
}
