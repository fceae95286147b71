/*
 * Serves one client link of a relay. After a login, the link either watches a camera live, taking
 * frames pushed in through sendVideo and sendAudio, or drives a recorded playback stream.
 * onCommand routes each later command to liveCommand or playbackCommand by that mode. Per-camera
 * state such as PTZ position, cruise, clock and the talk-back hold lives in the server's
 * CameraDevice, so every link of a camera sees the same state. cameraGone and cameraBack pause and
 * resume a live link across camera outages, and detach undoes a login, both on re-login and on
 * close.
 */
#include "sim/RelayConnection.h"

#include <chrono>
#include <cstdio>

#include "common/Md5.h"
#include "common/Split.h"
#include "sim/RecordingIndex.h"
#include "sim/RelayServer.h"

namespace sim {
namespace {

// Every reply carries both members; a success passes an empty error text.
Params status(const std::string& code, const std::string& error = {}) { return {{"status", code}, {"errorMsg", error}}; }

const char* flag(bool on) { return on ? "1" : "0"; }

// Joins the items' ids, or their names when names is true, with ";" between them; ids "1" and "2"
// give "1;2", and an empty list gives an empty text.
std::string joinIds(const std::vector<NamedItem>& items, bool names) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ';';
    out += names ? items[i].name : items[i].id;
  }
  return out;
}

std::string speedText(double speed) {
  char text[32];
  // %g drops trailing zeros, so a speed of 2.0 is sent as "2" and 0.5 as "0.5".
  std::snprintf(text, sizeof text, "%g", speed);
  return text;
}

// Kinds a relay answers; before a login they are refused, other kinds are dropped.
bool answered(std::int32_t kind) {
  switch (kind) {
    case 4: case 5: case 6: case 7: case 8: case 10: case 12: case 16: case 17: case 19: return true;
    default: return false;
  }
}

}  // namespace

RelayConnection::RelayConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ClientBufferPool> buffers,
                                 std::shared_ptr<ServerStats> stats, std::weak_ptr<RelayServer> server,
                                 std::uint64_t id)
    : CommandConnection(std::move(socket), std::move(buffers), std::move(stats)),
      server_(std::move(server)),
      id_(id),
      loginTimer_(service()) {}

std::shared_ptr<RelayConnection> RelayConnection::self() {
  return std::static_pointer_cast<RelayConnection>(shared_from_this());
}

void RelayConnection::begin() {
  limitSendBuffer(kSendBufferBytes);
  start();
  // When the timer fires, it closes a link that still has no login. The lambda holds a shared
  // pointer, so the link lives at least until the wait ends. onClosed cancels the wait, and the
  // handler then gets an error code and skips the close.
  loginTimer_.expires_from_now(std::chrono::seconds(kLoginLimitSeconds));
  auto me = self();
  loginTimer_.async_wait([me](const boost::system::error_code& ec) {
    if (!ec && me->mode_ == Mode::None) me->close();
  });
}

// ---------------------------------------------------------------- media out

bool RelayConnection::backlogged() const {
  // Either limit alone counts as backlogged: too many queued bytes or too many queued frames.
  return queuedBytes() > kMaxBacklogBytes || queuedFrames() > kMaxBacklogFrames;
}

void RelayConnection::sendVideo(const SharedBytes& frame, bool key) {
  if (!isOpen()) return;
  // Once a frame is dropped, needKey_ stays set and every later delta frame is dropped too.
  // Sending resumes only with a key frame that arrives while the backlog is clear.
  if ((needKey_ && !key) || backlogged()) {
    ++dropped_;
    needKey_ = true;
    return;
  }
  needKey_ = false;
  send(frame);
}

void RelayConnection::sendAudio(const SharedBytes& frame) {
  // Audio follows the video state: while video waits for a key frame, audio is dropped too, so
  // both resume together.
  if (!isOpen() || needKey_ || backlogged()) return;
  send(frame);
}

// ---------------------------------------------------------------- commands

void RelayConnection::onCommand(const MessageEnvelope& command) {
  // If the server is already gone, the command goes unanswered.
  auto server = server_.lock();
  if (!server) return;
  // Kind 1 is handled in every mode, so a logged-in link can log in again; login detaches from the
  // former camera first.
  if (command.msgType == 1) {
    login(command, *server);
    return;
  }
  if (mode_ == Mode::None) {
    // Before a login, only kinds listed in answered get a refusal; any other kind is ignored
    // without a reply.
    if (answered(command.msgType)) reply(command.msgType, command.TimeSep, status("0", "请先登录"));
    return;
  }
  if (mode_ == Mode::Playback) playbackCommand(command);
  else liveCommand(command, *server);
}

void RelayConnection::login(const MessageEnvelope& command, RelayServer& server) {
  const std::string id = command.param("SxtId");
  const std::string pwd = command.param("PWD");
  auto refuse = [&](const std::string& text) { reply(1, command.TimeSep, status("0", text)); };
  if (id.empty()) return refuse("缺少参数：SxtId");
  // The password is the uppercase MD5 of the id's last five characters, or of the whole id when it
  // has five or fewer; for id "AB1234567" the hashed text is "34567".
  const std::string tail = id.size() > 5 ? id.substr(id.size() - 5) : id;
  if (pwd != mc::md5Upper(tail)) return refuse("密码错误");
  // The world decides which camera the id maps to on this relay and whether this is a playback
  // login; its error text goes to the client unchanged.
  const RelayLogin resolved = server.world().resolveRelayLogin(server.name(), id);
  if (!resolved.error.empty()) return refuse(resolved.error);
  const auto camera = server.world().camera(resolved.cameraId);
  if (!camera) return refuse("设备不存在");

  // Detach runs only after every check has passed, so a refused re-login leaves the earlier
  // session running. It drops the former live stream, playback and talk holds before cameraId_
  // changes.
  detach();
  cameraId_ = resolved.cameraId;
  reply(1, command.TimeSep, status("1"));
  if (resolved.playback) {
    mode_ = Mode::Playback;
    auto me = self();
    std::weak_ptr<RelayConnection> weak = me;
    // The stream gets this link only as a weak MediaSink, and its notice callback also holds a
    // weak pointer, so the callback does nothing once the link is gone; notices go out as kind 15.
    playback_ = std::make_shared<PlaybackStream>(
        server.service(), server.library(), *camera, std::weak_ptr<MediaSink>(me),
        [weak](const std::string& code, const std::string& text) {
          if (auto link = weak.lock()) link->notify(15, status(code, text));
        });
    playback_->start();
  } else {
    mode_ = Mode::Live;
    // A new live viewer starts with needKey_ set, so its first video frame is a key frame.
    needKey_ = true;
    server.liveStream(*camera)->add(self());
  }
}

void RelayConnection::capabilities(const MessageEnvelope& command, RelayServer& server) {
  const auto camera = server.world().camera(cameraId_);
  if (!camera) {
    reply(17, command.TimeSep, status("0", "设备不存在"));
    return;
  }
  Params answer = status("1");
  answer["EnableQP"] = flag(camera->caps.qp);
  answer["PTZ"] = flag(camera->caps.ptz);
  answer["Audio"] = flag(camera->caps.audio);
  // AudioType is "2" for G711a, "1" for AAC and "0" for no audio.
  answer["AudioType"] = camera->audio.codec == AudioCodec::G711a ? "2" : camera->audio.codec == AudioCodec::Aac ? "1" : "0";
  answer["Speak"] = flag(camera->caps.speak);
  answer["SetTime"] = flag(camera->caps.setTime);
  answer["ViedoQP"] = std::to_string(camera->quality);
  reply(17, command.TimeSep, answer);
}

void RelayConnection::liveCommand(const MessageEnvelope& command, RelayServer& server) {
  const auto camera = server.world().camera(cameraId_);
  // device() inserts a default CameraDevice when the camera has none yet, so this call works even
  // before the camera check below.
  CameraDevice& device = server.device(cameraId_);
  const std::int32_t kind = command.msgType;
  const std::int32_t stamp = command.TimeSep;
  if (!camera) {
    // If the camera record has vanished since login, only answered kinds get the error; the rest
    // go unanswered.
    if (answered(kind)) reply(kind, stamp, status("0", "设备不存在"));
    return;
  }
  switch (kind) {
    case 17: capabilities(command, server); return;
    case 16: {
      Params answer;
      int level = 0;
      const std::string text = command.param("ViedoQP");
      // Only one character from '1' to '5' is valid: "3" gives level 3, while "03", "6" or "" are
      // refused.
      const bool valid = text.size() == 1 && text[0] >= '1' && text[0] <= '5';
      if (!camera->caps.qp) answer = status("0", "设备不支持画质调节");
      else if (!valid) answer = status("0", "画质等级应为1到5");
      else {
        level = text[0] - '0';
        server.world().setCameraQuality(cameraId_, level);
        // A running live stream redraws its picture at once with the current PTZ state and the new
        // level; with no stream, only the stored quality changes.
        if (auto stream = server.findLiveStream(cameraId_)) stream->setPicture(device.ptz, level);
        answer = status("1");
      }
      // The reply always reports a quality: the new level on success, otherwise the camera's
      // stored one.
      answer["ViedoQP"] = std::to_string(level ? level : camera->quality);
      reply(16, stamp, answer);
      return;
    }
    case 9: {
      const std::string text = command.param("PTZCommand");
      int code = 0;
      // Digits build the code while it is below 1000. A non-digit, or any digit after the code has
      // reached 1000 or more, sets it to 1000, and it stays there. So "12" gives 12, "1234" gives
      // 1234, and "12345" and "1a" give 1000.
      for (char c : text) code = (c >= '0' && c <= '9' && code < 1000) ? code * 10 + (c - '0') : 1000;
      // Kind 9 sends no reply either way; the outcome is only counted and written to the device's
      // steering log.
      if (!camera->caps.ptz || text.empty() || !applyPtzCode(code, device.ptz)) {
        ++device.refusedCommands;
        device.logSteering(9, text, false);
        return;
      }
      ++device.ptzCommands;
      device.logSteering(9, text, true);
      if (auto stream = server.findLiveStream(cameraId_)) stream->setPicture(device.ptz, camera->quality);
      return;
    }
    case 10: {
      if (!camera->caps.ptz) return reply(10, stamp, status("0", "设备不支持云台"));
      Params answer = status("1");
      answer["presetIdList"] = joinIds(camera->presets, false);
      answer["presetNameList"] = joinIds(camera->presets, true);
      return reply(10, stamp, answer);
    }
    case 12: {
      if (!camera->caps.ptz) return reply(12, stamp, status("0", "设备不支持云台"));
      Params answer = status("1");
      answer["cruiseIdList"] = joinIds(camera->cruises, false);
      answer["cruiseNameList"] = joinIds(camera->cruises, true);
      answer["presetIdList"] = joinIds(camera->presets, false);
      answer["presetNameList"] = joinIds(camera->presets, true);
      return reply(12, stamp, answer);
    }
    case 13:
    case 14: {
      const std::string id = command.param("cruiseId");
      bool known = false;
      // The id must match one of the camera's configured cruises; an empty or unknown id is
      // refused.
      for (const NamedItem& c : camera->cruises) known = known || c.id == id;
      if (!camera->caps.ptz || !known) {
        ++device.refusedCommands;
        device.logSteering(kind, id, false);
        return;
      }
      device.logSteering(kind, id, true);
      // Kind 13 makes the cruise current; kind 14 clears it only when it is the current one, so
      // stopping another cruise changes nothing.
      if (kind == 13) device.cruise = id;
      else if (device.cruise == id) device.cruise.clear();
      return;
    }
    case 18: {
      std::string day;
      int second = 0;
      // The parsed day and second serve only to validate; the raw text is what is stored as the
      // device clock.
      if (!camera->caps.setTime || !parseDateTime(command.param("Time"), day, second)) {
        ++device.refusedCommands;
        return;
      }
      device.clock = command.param("Time");
      return;
    }
    case 19: {
      Params answer;
      // Status "-1" means the camera cannot talk, "2" means another link holds the talk channel,
      // and "1" is a grant with the Index that talk frames must carry.
      if (!camera->caps.speak) answer = status("-1", "设备不支持对讲");
      else if (device.talkHolder != 0 && device.talkHolder != id_) answer = status("2", "设备正在对讲");
      else {
        // A repeated request from the holder keeps its index and decoder state; only a new holder
        // gets a fresh index and a reset decoder.
        if (device.talkHolder != id_) {
          device.talkHolder = id_;
          device.talkIndex = server.nextTalkIndex();
          device.talkSound->reset();
        }
        answer = status("1");
        answer["Index"] = std::to_string(device.talkIndex);
      }
      return reply(19, stamp, answer);
    }
    case 20:
      // Only the holder can release; a release from any other link is ignored, and no reply is
      // sent.
      if (device.talkHolder == id_) device.talkHolder = 0;
      return;
    case 4: case 5: case 6: case 7: case 8:
      return reply(kind, stamp, status("0", "不是回放连接"));
    default:
      // Any kind not listed above gets no reply and only counts as a refused command.
      ++device.refusedCommands;
      return;
  }
}

void RelayConnection::playbackCommand(const MessageEnvelope& command) {
  const std::int32_t kind = command.msgType;
  const std::int32_t stamp = command.TimeSep;
  // playback_ is set whenever this runs, because login sets it together with Mode::Playback and
  // detach clears both; the server is needed only for kind 17.
  auto server = server_.lock();
  switch (kind) {
    case 4: {
      std::string data, time, error;
      // search fills data and time even when it fails, and the reply carries them either way, with
      // the error text on failure.
      Params answer = playback_->search(command.param("type"), command.param("startTime"), command.param("stopTime"),
                                        data, time, error)
                          ? status("1")
                          : status("0", error);
      answer["data"] = data;
      answer["time"] = time;
      return reply(4, stamp, answer);
    }
    case 5:
    case 6: {
      Params answer = status("1");
      // Kind 5 asks for a faster speed and kind 6 for a slower one; the reply gives the speed the
      // stream returns.
      answer["speed"] = speedText(kind == 5 ? playback_->faster() : playback_->slower());
      return reply(kind, stamp, answer);
    }
    case 7: {
      std::string error;
      return reply(7, stamp, playback_->seek(command.param("posTime"), error) ? status("1") : status("0", error));
    }
    case 8: {
      const std::string text = command.param("type");
      // Only the exact texts "0" and "1" are accepted. A bad value is refused, and the reply
      // reports the current state: "0" when paused, "1" otherwise.
      const int state = text == "0" ? 0 : text == "1" ? 1 : -1;
      Params answer;
      if (state < 0) {
        answer = status("0", "播放状态应为0或1");
        answer["type"] = playback_->paused() ? "0" : "1";
      } else {
        answer = status("1");
        // The reply reports the value setState returns, not the requested one.
        answer["type"] = std::to_string(playback_->setState(state));
      }
      return reply(8, stamp, answer);
    }
    case 17:
      if (server) capabilities(command, *server);
      return;
    default:
      if (answered(kind)) reply(kind, stamp, status("0", "回放连接不支持该命令"));
      return;
  }
}

// ---------------------------------------------------------------- talk-back in

bool RelayConnection::onMedia(const BufferPtr& body) {
  // Returns false only when the body does not parse or is not tagged as live audio; every other
  // body counts as handled, even when its audio is refused.
  ReceivedMedia media;
  if (!parseMediaBody(body->data(), static_cast<std::size_t>(body->size()), media) || media.tag != kTagLiveAudio)
    return false;
  auto server = server_.lock();
  // Talk audio from a playback link, or from one without a login, is taken and thrown away.
  if (!server || mode_ != Mode::Live) return true;
  CameraDevice& device = server->device(cameraId_);
  const auto camera = server->world().camera(cameraId_);
  const bool alaw = camera && camera->audio.codec == AudioCodec::G711a;
  // A granted frame comes from the link holding the talk channel and carries that hold's talk
  // index in words[1].
  const bool granted = device.talkHolder == id_ && media.words[1] == static_cast<std::uint32_t>(device.talkIndex);
  // Cameras that do not speak A-law take talk audio without a request, on
  // channel 0, from one link at a time.
  const bool unrequested = !alaw && camera && camera->caps.speak && device.talkHolder == 0 && media.words[1] == 0 &&
                           (device.openTalker == 0 || device.openTalker == id_);
  if (!granted && !unrequested) {
    ++device.talkRejected;
    return true;
  }
  // A link's first unrequested frame claims the open channel and resets the decoder, so no earlier
  // talker's audio carries over; later frames from the same link keep that state.
  if (unrequested && device.openTalker != id_) {
    device.openTalker = id_;
    device.talkSound->reset();
  }
  ++device.talkFrames;
  // Arrival times are microseconds on the steady clock, which wall-clock changes do not move.
  device.logTalkArrival(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
  device.talkBytes += media.size;
  device.talkFormat = media.words[3];
  device.talkSound->feed(media.payload, media.size, alaw);
  return true;
}

// ---------------------------------------------------------------- life

void RelayConnection::cameraGone(const std::string& text) {
  // A link without a login has nothing to notify or release.
  if (mode_ == Mode::None) return;
  notify(15, status("0", text));
  // waiting_ makes the stream leave happen once, even if the camera goes away several times. The
  // link keeps its mode and camera id, so cameraBack can rejoin.
  if (mode_ == Mode::Live && !waiting_) {
    waiting_ = true;
    if (auto server = server_.lock()) server->leaveLiveStream(cameraId_, this);
  } else if (mode_ == Mode::Playback && playback_) {
    // A playback link's stream is stopped, but the link stays in Playback mode and keeps the
    // stream object.
    playback_->stop();
  }
}

void RelayConnection::cameraBack() {
  if (mode_ != Mode::Live || !waiting_) return;
  auto server = server_.lock();
  // Without a server or a camera record the link stays waiting for a later cameraBack.
  const auto camera = server ? server->world().camera(cameraId_) : std::nullopt;
  if (!camera) return;
  waiting_ = false;
  // The rejoining viewer again waits for a key frame before any video or audio is sent.
  needKey_ = true;
  notify(15, status("1", "设备已上线"));
  server->liveStream(*camera)->add(self());
}

void RelayConnection::detach() {
  auto server = server_.lock();
  // A waiting live link already left the stream in cameraGone, so it is not removed a second time.
  if (mode_ == Mode::Live && !waiting_ && server) server->leaveLiveStream(cameraId_, this);
  if (playback_) playback_->stop();
  playback_.reset();
  // Only holds under this link's id are released; another link's hold on the same camera stays.
  if (server && !cameraId_.empty()) {
    CameraDevice& device = server->device(cameraId_);
    if (device.talkHolder == id_) device.talkHolder = 0;
    if (device.openTalker == id_) device.openTalker = 0;
  }
  mode_ = Mode::None;
  waiting_ = false;
}

void RelayConnection::onClosed() {
  boost::system::error_code ignored;
  // Cancel takes an error code so that a failure is not thrown while the link closes.
  loginTimer_.cancel(ignored);
  detach();
  stats().disconnected();
  // The server drops its record of the link last, after the link has detached from streams and
  // devices.
  if (auto server = server_.lock()) server->forget(id_);
}

}  // namespace sim
