/*
 * Runs one relay. start opens the listener and publishes its address to the world. accept wraps
 * each socket in a RelayConnection held by the link set, and the links reach shared pieces through
 * the server. Live streams are kept one per watched camera in streams_ and removed with their last
 * viewer, while devices_ keeps each camera's device state across stops. World notices are posted
 * to the io_service before any link is touched, and cameraState and talkArrivals report a camera
 * as JSON text.
 */
#include "sim/RelayServer.h"

#include <algorithm>
#include <json/json.h>

#include "sim/RelayConnection.h"

namespace sim {

RelayServer::RelayServer(boost::asio::io_service& service, std::string name, std::string host, int port,
                         std::shared_ptr<World> world, std::shared_ptr<MediaLibrary> library,
                         std::shared_ptr<ClientBufferPool> buffers)
    : service_(service),
      name_(std::move(name)),
      host_(std::move(host)),
      configuredPort_(port),
      world_(std::move(world)),
      library_(std::move(library)),
      buffers_(std::move(buffers)),
      stats_(std::make_shared<ServerStats>()) {}

RelayServer::~RelayServer() = default;

void RelayServer::start() {
  // The listener callback holds only a weak pointer, so an accept arriving after the server is
  // gone does nothing.
  std::weak_ptr<RelayServer> weak = weak_from_this();
  links_.listen(service_, host_, configuredPort_, [weak](boost::asio::ip::tcp::socket s) {
    if (auto self = weak.lock()) self->accept(std::move(s));
  });
  // The world learns the port from the link set once listening has begun.
  world_->setRelayAddress(name_, host_, links_.port(configuredPort_));
}

void RelayServer::stop() {
  links_.stopListening();
  // Links close before the streams stop, and streams_ is emptied so the next liveStream call makes
  // a new stream; devices_ is kept.
  dropLinks();
  for (auto& [id, stream] : streams_) stream->stop();
  streams_.clear();
}

int RelayServer::dropLinks() { return links_.closeAll(); }

int RelayServer::broadcast(std::int32_t msgType, const Params& params) { return links_.broadcast(msgType, params); }

int RelayServer::garble(bool badLength) { return links_.sendRaw(garbageFrames(badLength)); }

int RelayServer::port() const { return links_.port(configuredPort_); }
bool RelayServer::listening() const { return links_.listening(); }

void RelayServer::accept(boost::asio::ip::tcp::socket socket) {
  // The factory receives the id the link set chose; the socket is captured by reference and moved
  // into the new connection during this call.
  auto link = links_.add([&](std::uint64_t id) {
    return std::make_shared<RelayConnection>(std::move(socket), buffers_, stats_, weak_from_this(), id);
  });
  stats_->connected();
  // begin runs only after the link is in the set and counted.
  link->begin();
}

void RelayServer::forget(std::uint64_t id) { links_.forget(id); }

std::shared_ptr<LiveStream> RelayServer::liveStream(const CameraRecord& camera) {
  // operator[] adds an empty entry for a new camera, which is then filled. The new stream gets the
  // device's PTZ state from devices_, which adds the device if needed.
  auto& stream = streams_[camera.id];
  if (!stream) stream = std::make_shared<LiveStream>(service_, library_, camera, devices_[camera.id].ptz);
  return stream;
}

std::shared_ptr<LiveStream> RelayServer::findLiveStream(const std::string& cameraId) {
  const auto it = streams_.find(cameraId);
  return it == streams_.end() ? nullptr : it->second;
}

void RelayServer::leaveLiveStream(const std::string& cameraId, const MediaSink* viewer) {
  const auto it = streams_.find(cameraId);
  if (it == streams_.end()) return;
  it->second->remove(viewer);
  // A stream with no viewers left is stopped and erased; a later viewer gets a new one from
  // liveStream.
  if (it->second->viewers() == 0) {
    it->second->stop();
    streams_.erase(it);
  }
}

int RelayServer::notice(const std::string& cameraId, const std::string& status, const std::string& text) {
  int sent = 0;
  links_.forEach([&](RelayConnection& link) {
    // Only links of this camera in live or playback mode are notified and counted.
    if (link.cameraId() != cameraId || !(link.live() || link.playback())) return;
    link.notify(15, {{"status", status}, {"errorMsg", text}});
    ++sent;
  });
  return sent;
}

void RelayServer::onCameraGone(const std::string& cameraId) {
  std::weak_ptr<RelayServer> weak = weak_from_this();
  // The change is handled later on the io_service's thread, because world notices may come from
  // other threads; the weak pointer skips it if the server is gone by then.
  service_.post([weak, cameraId] {
    auto self = weak.lock();
    if (!self) return;
    // Whether the camera was deleted or only went off line is decided when the task runs: a camera
    // with no world record counts as deleted.
    const bool deleted = !self->world_->camera(cameraId);
    self->links_.forEach([&](RelayConnection& link) {
      if (link.cameraId() == cameraId) link.cameraGone(deleted ? "设备已删除" : "设备已离线");
    });
  });
}

void RelayServer::onCameraActive(const std::string& cameraId, bool active, const std::vector<std::string>&) {
  if (!active) return;  // going off line arrives as onCameraGone
  std::weak_ptr<RelayServer> weak = weak_from_this();
  service_.post([weak, cameraId] {
    auto self = weak.lock();
    if (!self) return;
    self->links_.forEach([&](RelayConnection& link) {
      // Only links waiting since cameraGone rejoin their stream.
      if (link.cameraId() == cameraId && link.waiting()) link.cameraBack();
    });
  });
}

std::string RelayServer::cameraState(const std::string& cameraId) {
  const auto camera = world_->camera(cameraId);
  if (!camera || camera->relay != name_) return {};
  // devices_[...] adds a default device for a camera of this relay that has no state yet.
  const CameraDevice& d = devices_[cameraId];
  Json::Value out(Json::objectValue);
  out["id"] = cameraId;
  out["relay"] = name_;
  out["online"] = world_->cameraOnline(cameraId);
  out["quality"] = camera->quality;
  Json::Value& ptz = out["ptz"];
  ptz["pan"] = d.ptz.pan;
  ptz["tilt"] = d.ptz.tilt;
  ptz["zoom"] = d.ptz.zoom;
  ptz["focus"] = d.ptz.focus;
  ptz["iris"] = d.ptz.iris;
  out["clock"] = d.clock;
  out["cruise"] = d.cruise;
  out["ptzCommands"] = d.ptzCommands;
  out["refusedCommands"] = d.refusedCommands;
  Json::Value& talk = out["talk"];
  talk["held"] = d.talkHolder != 0;
  talk["index"] = d.talkIndex;
  talk["frames"] = static_cast<Json::UInt64>(d.talkFrames);
  talk["bytes"] = static_cast<Json::UInt64>(d.talkBytes);
  talk["format"] = d.talkFormat;
  talk["rejected"] = static_cast<Json::UInt64>(d.talkRejected);
  const TalkDecoder::Report heard = d.talkSound->report();
  talk["codec"] = heard.codec;
  talk["decodedFrames"] = static_cast<Json::UInt64>(heard.decodedFrames);
  talk["decodeErrors"] = static_cast<Json::UInt64>(heard.decodeErrors);
  talk["samples"] = static_cast<Json::UInt64>(heard.samples);
  talk["sampleRate"] = heard.sampleRate;
  talk["channels"] = heard.channels;
  talk["dominantHz"] = heard.dominantHz;
  talk["levelDbfs"] = heard.levelDbfs;
  Json::Value& steering = out["steering"];
  steering = Json::Value(Json::arrayValue);
  for (const CameraDevice::Steering& s : d.steering) {
    Json::Value item;
    item["msgType"] = s.msgType;
    item["value"] = s.value;
    item["applied"] = s.applied;
    steering.append(item);
  }
  int viewers = 0;
  Json::UInt64 dropped = 0;
  Json::Value playbacks(Json::arrayValue);
  // Viewers and dropped frames are summed over the camera's live links; each playback link adds
  // one entry with its position, speed and state.
  links_.forEach([&](RelayConnection& link) {
    if (link.cameraId() != cameraId) return;
    if (link.live()) {
      ++viewers;
      dropped += link.framesDropped();
    }
    if (link.playback() && link.playbackStream()) {
      const auto& p = link.playbackStream();
      Json::Value item;
      item["position"] = p->position();
      item["speed"] = p->speed();
      item["paused"] = p->paused();
      item["ended"] = p->ended();
      playbacks.append(item);
    }
  });
  out["viewers"] = viewers;
  out["framesDropped"] = dropped;
  const auto stream = findLiveStream(cameraId);
  out["picturesSent"] = static_cast<Json::UInt64>(stream ? stream->picturesSent() : 0);
  out["playbacks"] = playbacks;
  Json::StreamWriterBuilder writer;
  // Empty indentation gives compact one-line JSON, and emitUTF8 writes non-ASCII text as UTF-8
  // rather than as escapes.
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, out);
}

std::string RelayServer::talkArrivals(const std::string& cameraId, std::uint64_t from) {
  const auto camera = world_->camera(cameraId);
  if (!camera || camera->relay != name_) return {};
  const CameraDevice& d = devices_[cameraId];
  const std::uint64_t kept = d.talkArrivals.size();
  // Frames are numbered from 1, and only the newest talkArrivals.size() are kept, so with 10
  // frames and 4 kept the oldest is 7; with none received, oldest is 1.
  const std::uint64_t oldest = d.talkFrames - kept + 1;  // the number of the oldest frame kept
  // A request older than what is kept starts at the oldest frame: with from 5 and oldest 7, the
  // list starts at frame 7, index 0. A from past the newest frame gives an empty list.
  const std::uint64_t first = std::max(from, oldest);
  // The JSON is built by hand; every value in it is a number.
  std::string out = "{\"frames\":" + std::to_string(d.talkFrames) + ",\"first\":" + std::to_string(first) +
                    ",\"arrivalsUs\":[";
  for (std::uint64_t n = first; n <= d.talkFrames; ++n) {
    if (n > first) out += ',';
    out += std::to_string(d.talkArrivals[n - oldest]);
  }
  return out + "]}";
}

}  // namespace sim
