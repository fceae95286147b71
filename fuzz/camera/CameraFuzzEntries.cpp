#include "fuzz/camera/CameraFuzzEntries.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "camera/CCameraPlayBack.h"
#include "camera/CCameraTcp.h"
#include "camera/CameraReplies.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "common/WindowMessage.h"
#include "core/AppContext.h"
#include "camera/RecordSearch.h"
#include "camera/RelayFrame.h"
#include "common/Split.h"
#include "core/ThreadPool.h"
#include "fuzz/wire/WireFuzzEntries.h"
#include "media/FrameHeader.h"
#include "wire/Base64.h"
#include "wire/Payload.h"
#include "wire/ClientBufferPool.h"

namespace camera_fuzz {

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// A relay link whose receive path is driven directly, without a socket; its
// pools have no threads, as nothing is run on them.
class RelayLinkProbe : public CCameraTcp {
 public:
  RelayLinkProbe(std::shared_ptr<CBufferManage> buffers, Clock clock)
      : CCameraTcp(SxtParam::create("fuzz"), nullptr, ThreadPool::create(0), ThreadPool::create(0), std::move(buffers),
                   std::move(clock)) {}
  using CCameraTcp::OnRecv;
};

class CountingOwner : public ICameraNotify {
 public:
  bool OnCommand(const MessageEnvelope& envelope) override {
    check(!envelope.params.count(""));
    ++commands;
    return true;
  }
  void OnPlayTime(const std::string& text) override { check(text.size() == 16); }
  int commands = 0;
};

std::uint32_t wordOf(const std::vector<std::uint8_t>& body, int index) {
  return mc::relay::headerWord(body.data(), index);
}

}  // namespace

int relayBodiesEntry(const std::uint8_t* data, std::size_t size) {
  // A fresh link, buffers and clocks for every input, so that a finding
  // reproduces from its input alone.
  std::uint32_t now = 10'000;  // the link's clock: 333 ms more at each body
  std::uint32_t late = 1'000'000;  // how far the buffers' clock is ahead of it
  auto buffers = std::make_shared<CBufferManage>([&] { return now + late; });
  auto link = std::make_shared<RelayLinkProbe>(buffers, [&now] { return now; });
  auto owner = std::make_shared<CountingOwner>();
  link->SetNotify(owner);

  // The video bodies the link must have queued, in arrival order. The
  // buffers hold a frame that is not yet due (the playout delay, whatever the
  // clock's distance) and everything behind it, so a frame may come out
  // while a later body is handled. Whatever comes out is the next frame of
  // this list that was neither trimmed from a full queue nor dropped after a
  // sequence gap, exactly as it arrived.
  std::vector<std::vector<std::uint8_t>> queued;
  std::size_t popped = 0;
  std::uint32_t lastSequence = 0;
  auto popDueVideo = [&] {
    while (VideoFramePtr frame = buffers->PopVideoFrame()) {
      const BufferStats stats = buffers->stats();
      const std::size_t index = popped + stats.videoTrimmed + stats.videoDiscontinuous;
      check(index < queued.size());
      const auto& body = queued[index];
      check(frame->payloadLength() == body.size() - mc::relay::kVideoBodyHeader);
      for (int i = 0; i < mc::media::kVideoHeaderWords; ++i) check(frame->header[i] == wordOf(body, i));
      check(std::memcmp(frame->payload.data(), body.data() + mc::relay::kVideoBodyHeader, frame->payloadLength()) == 0);
      // Nothing that needs a lost predecessor is handed on.
      check(lastSequence == 0 || frame->sequence() - lastSequence == 1u || frame->isKeyFrame());
      lastSequence = frame->sequence();
      ++popped;
      buffers->ReleaseVideoFrame(std::move(frame));
    }
  };

  bool badLength = false;
  for (const auto& body : wire_fuzz::referenceFrames(data, size, badLength)) {
    now += 333;
    auto buffer = std::make_shared<Asio_Buffer>(static_cast<std::int32_t>(body.size()));
    std::memcpy(buffer->data(), body.data(), body.size());
    link->OnRecv(buffer);

    // Only a "V" or "R" media body of exactly header + declared payload is queued.
    const auto length = static_cast<std::uint32_t>(body.size());
    if (length > static_cast<std::uint32_t>(mc::relay::kVideoBodyHeader) && body[0] == mc::relay::kMediaByte) {
      const std::uint32_t tag = mc::media::frameTag(wordOf(body, 0));
      if ((tag == mc::media::kTagLiveVideo || tag == mc::media::kTagPlaybackVideo) &&
          mc::media::payloadLength(wordOf(body, 2)) == length - mc::relay::kVideoBodyHeader)
        queued.push_back(body);
    }
    check(buffers->stats().videoPushed == queued.size());
    popDueVideo();

    // Sound is never held: a body's frame comes out at once.
    while (AudioFramePtr frame = buffers->PopAudioFrame()) {
      check(length >= static_cast<std::uint32_t>(mc::relay::kAudioBodyHeader) + frame->payloadLength());
      check(frame->payloadLength() > 0 && frame->payloadLength() <= CBufferManage::kMaxAudioLength);
      for (int i = 0; i < mc::media::kAudioHeaderWords; ++i) check(frame->header[i] == wordOf(body, i));
      check(std::memcmp(frame->payload.data(), body.data() + mc::relay::kAudioBodyHeader, frame->payloadLength()) == 0);
      buffers->ReleaseAudioFrame(std::move(frame));
    }
  }

  // Everything still held falls due once the buffers' clock moves on by more
  // than the hold window; each queued frame then leaves, one way or another.
  for (std::size_t pass = 0; buffers->videoQueued() > 0 && pass < 4 * (queued.size() + 1); ++pass) {
    late += 2 * CBufferManage::kHoldWindowMs + 1;
    popDueVideo();
  }
  check(buffers->videoQueued() == 0);
  const BufferStats stats = buffers->stats();
  check(popped + stats.videoTrimmed + stats.videoDiscontinuous == queued.size());
  return 0;
}

int recordSearchEntry(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto zero = input.find('\0');
  const std::string dayText = input.substr(0, zero);
  const std::string timeText = zero == std::string::npos ? std::string() : input.substr(zero + 1);
  std::vector<RecordDay> days;
  const bool ok = mc::relay::parseRecordSearch(dayText, timeText, days);
  const auto dayPieces = mc::splitText(dayText, ';', false);
  const auto timePieces = mc::splitText(timeText, ';', false);
  check(ok == (dayPieces.size() == timePieces.size()));
  if (!ok) check(days.empty());
  std::set<std::string> seen;
  std::size_t segments = 0;
  for (const auto& day : days) {
    check(seen.insert(day.day).second);
    segments += day.segments.size();
  }
  // No more stretches than "-" signs in the time text.
  std::size_t dashes = 0;
  for (char c : timeText) dashes += c == '-';
  check(segments <= dashes);
  return 0;
}

std::vector<std::string> zeroSeparated(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) pieces.emplace_back();
    else pieces.back() += static_cast<char>(data[i]);
  }
  return pieces;
}

namespace {

class CountingPage : public IPlayBackNotify {
 public:
  void OnPlayTime(const SxtParamPtr&, const std::string&) override {}
  void OnPlayStateChanged() override { ++refreshes; }
  int refreshes = 0;
};

// The capability notices posted to the main window, with the hook installed
// for one input.
struct PostedAbilities {
  PostedAbilities() {
    AppContext::instance().mainHwnd = kWindow;
    mc::setPostMessageHook([this](mc::WindowHandle window, mc::WindowMessage message) {
      check(window == kWindow);
      if (auto ability = mc::payload<mc::msg::MSG_CAMERA_PARAMS>(message)) abilities.push_back(*ability);
      return true;
    });
  }
  ~PostedAbilities() {
    mc::setPostMessageHook({});
    AppContext::instance().mainHwnd = mc::kNoWindow;
  }
  static constexpr mc::WindowHandle kWindow = 4242;
  std::vector<CameraAbility> abilities;
};

bool sameAbility(const CameraAbility& a, const CameraAbility& b) {
  return a.cameraId == b.cameraId && a.EnableQP == b.EnableQP && a.ViedoQP == b.ViedoQP && a.PTZ == b.PTZ &&
         a.Audio == b.Audio && a.Speak == b.Speak && a.SetTime == b.SetTime;
}

}  // namespace

int relayRepliesEntry(const std::uint8_t* data, std::size_t size) {
  using namespace mc::relay;
  PostedAbilities posted;
  auto camera = SxtParam::create("fuzz-camera");
  auto view = std::make_shared<CCameraPlayBack>(camera, ClientBufferPool::create(), ThreadPool::create(0),
                                                ThreadPool::create(0), PipelineFactory{});
  CountingPage page;
  view->SetNotify(&page);

  double speed = view->GetSpeed();
  std::int32_t state = view->playState;
  int refreshes = 0;
  std::size_t abilities = 0;
  std::string title = camera->statusText();
  for (const std::string& json : zeroSeparated(data, size)) {
    std::string base64;
    if (!base64Encode(json, base64)) continue;
    Asio_Buffer body(static_cast<std::int32_t>(base64.size() + 2));
    body.data()[0] = mc::kPayloadBase64;
    std::memcpy(body.data() + 1, base64.data(), base64.size());
    body.data()[base64.size() + 1] = 0;
    MessageEnvelope reply;
    if (!parsePayload(body, reply)) continue;
    view->OnCommand(reply);

    const std::string status = reply.param("status");
    switch (reply.msgType) {
      case kPlayFaster:
      case kPlaySlower:
        if (!reply.param("speed").empty()) {
          speed = mc::parseReal(reply.param("speed"));
          ++refreshes;
        }
        break;
      case kPlayState:
        if (!reply.param("type").empty()) {
          state = mc::parseInteger(reply.param("type"));
          ++refreshes;
        }
        break;
      case kQuality: {
        check(posted.abilities.size() == abilities + 1);
        const CameraAbility& ability = posted.abilities.back();
        check(ability.cameraId == camera->id);
        check(ability.ViedoQP == qualityLevel(reply.param("ViedoQP")));
        check(ability.ViedoQP >= 0 && ability.ViedoQP <= 5);
        ++abilities;
        break;
      }
      case kCameraSettings:
        if (status == kStatusOk) {
          check(posted.abilities.size() == abilities + 1);
          check(sameAbility(posted.abilities.back(), abilityFromSettings(reply, view->GetLoginKey())));
          check(posted.abilities.back().ViedoQP >= 0 && posted.abilities.back().ViedoQP <= 5);
          ++abilities;
        }
        break;
      case kRelayNotice:
        title = reply.param("errorMsg");
        break;
      case kLogin:
        if (status != kStatusOk) title = reply.param("errorMsg");
        break;
      default:
        break;
    }
    check(posted.abilities.size() == abilities);
    check(std::isfinite(view->GetSpeed()));
    check(view->GetSpeed() == speed);
    check(view->playState == state);
    check(page.refreshes == refreshes);
    check(camera->statusText() == title);
  }
  view->SetNotify(nullptr);
  return 0;
}

}  // namespace camera_fuzz
