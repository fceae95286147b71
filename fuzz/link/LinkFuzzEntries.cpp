/*
 * Drives a server-logic link against a loopback server that reads request frames and never
 * answers. One World, holding the server, a recording owner, the pools and the link, lives across
 * inputs. For each input the first byte picks a request, and a second thread makes the blocking
 * call. The fuzz thread waits until the server has read the request frame, then hands the
 * remaining zero-separated JSON texts to the link's OnRecv, ending with a refusal of the request's
 * kind. The owner's records must then equal those worked out from the texts, and a call that
 * succeeded must match some delivered reply of its kind.
 */
#include "fuzz/link/LinkFuzzEntries.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "link/CServerLogic.h"
#include "wire/Base64.h"
#include "wire/ClientBufferPool.h"
#include "wire/Payload.h"

namespace link_fuzz {

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

using Params = std::map<std::string, std::string>;

// A logic server on loopback that reads request frames and answers none;
// it counts them so that the input is fed only once the request is out.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listener_ >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address has port 0, so the kernel picks a free port, and getsockname reads it
    // back.
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    socklen_t length = sizeof address;
    check(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    port_ = ntohs(address.sin_port);
    check(::listen(listener_, 4) == 0);
    // The thread starts only after listen, so accept always has a listening socket.
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    // stopping_ is set before the shutdowns, so once accept or read fails, serve leaves its loop
    // instead of accepting again.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      // Shutting down the open connection makes a blocked read return, so the inner loop breaks
      // and join can finish.
      if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    }
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::uint64_t requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool waitForRequests(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups; after 30 seconds without enough requests it
    // returns false, which the caller turns into a trap.
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_ >= count; });
  }

 private:
  bool readAll(int fd, std::uint8_t* into, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      // A short read just continues; end of stream (0) or an error gives false.
      const ssize_t n = ::read(fd, into + done, size - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // accept fails once the listener is shut down, which ends the thread.
      if (fd < 0) return;
      {
        std::lock_guard lock(mutex_);
        connection_ = fd;
      }
      std::vector<std::uint8_t> body;
      for (;;) {
        std::uint8_t header[4];
        if (!readAll(fd, header, 4)) break;
        std::int32_t length = 0;
        // The length is read in host byte order.
        std::memcpy(&length, header, 4);
        // A non-positive length or one above 512000 drops the connection; the outer loop then
        // waits for the next one.
        if (length <= 0 || length > 512'000) break;
        body.resize(static_cast<std::size_t>(length));
        if (!readAll(fd, body.data(), body.size())) break;
        {
          std::lock_guard lock(mutex_);
          // A request counts only once its whole body has arrived, so a met wait means the frame
          // is fully out.
          ++requests_;
        }
        arrived_.notify_all();
      }
      {
        std::lock_guard lock(mutex_);
        connection_ = -1;
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  int connection_ = -1;
  std::uint64_t requests_ = 0;
  std::thread thread_;
};

class RecordingOwner : public IServerNotify {
 public:
  void OnServerDisconnected() override {}
  void OnServerReconnected() override {}
  void OnServerMessage(const MessageEnvelope& envelope) override {
    // The link must pass the owner only messages with clientType 2, the same filter deliver uses.
    check(envelope.clientType == 2);
    ++messages;
  }
  void OnNodeActive(const std::string& nodeId, const std::string& active) override {
    check(!nodeId.empty() && !active.empty());
    nodes.emplace_back(nodeId, active);
  }
  void OnCameraActive(const std::string& cameraId, const std::string& active) override {
    check(!cameraId.empty() && !active.empty());
    cameras.emplace_back(cameraId, active);
  }
  void clear() {
    messages = 0;
    nodes.clear();
    cameras.clear();
  }
  // Written on the fuzz thread (bodies are handed to OnRecv there) only.
  int messages = 0;
  std::vector<std::pair<std::string, std::string>> nodes, cameras;
};

class ServerLinkProbe : public CServerLogic {
 public:
  using CServerLogic::CServerLogic;
  using CServerLogic::OnRecv;
};

// One request: its kind, the call, and what the call handed back, as reply
// param names and values (empty when it failed).
struct Request {
  // The message kind a reply must carry to answer this request.
  std::int32_t msgType;
  std::function<std::optional<Params>(CServerLogic&)> call;
};

const std::string kCameraId = "cam-1";

const std::vector<Request>& requests() {
  namespace msg = mc::server_msg;
  // Built once; data[0] modulo the list's size picks the entry, so the order fixes which byte
  // selects which request.
  static const std::vector<Request> list = {
      {msg::kQueryLogicServer,
       [](CServerLogic& link) -> std::optional<Params> {
         if (!link.queryLogicServer()) return std::nullopt;
         // This call's outputs are read back from the login results in AppContext, not returned by
         // the call.
         const LoginResults results = AppContext::instance().loginResults();
         return Params{{"LogicServerIp", results.logicServerIp}, {"LogicServerPort", results.logicServerPort}};
       }},
      {msg::kLogin,
       [](CServerLogic& link) -> std::optional<Params> {
         // Only kLoginSucceeded counts as success; any other result is a failure with no outputs.
         if (link.login("fuzz", "0123456789ABCDEF0123456789ABCDEF", "") != kLoginSucceeded) return std::nullopt;
         const LoginResults r = AppContext::instance().loginResults();
         return Params{{"userId", r.userId},       {"viewUpdateUrl", r.viewUpdateUrl}, {"uploadUrl", r.uploadUrl},
                       {"ShowMsg", r.showMsg},     {"nodeVersion", r.nodeVersion},     {"permission", r.permission},
                       {"permissionName", r.permissionName}, {"viewNewVersion", r.newVersion},
                       {"sysTime", r.sysTime},     {"longitude", r.longitude},         {"latitude", r.latitude}};
       }},
      {msg::kNodeList,
       [](CServerLogic& link) -> std::optional<Params> {
         NodeListReply reply;
         if (!link.getNodeList("u1", reply)) return std::nullopt;
         return Params{{"nodeNameList", reply.nodeNameList}, {"nodeIdList", reply.nodeIdList},
                       {"cameraCountList", reply.cameraCountList}, {"cameraVersionList", reply.cameraVersionList},
                       {"nodeTypeList", reply.nodeTypeList}};
       }},
      {msg::kOnlineState,
       [](CServerLogic& link) -> std::optional<Params> {
         // Both outputs start as "stale" so the check below shows that a failure clears them.
         std::string nodes = "stale", cameras = "stale";
         const bool ok = link.getOnlineState("n1;n2", "c1", nodes, cameras);
         if (!ok) {
           check(nodes.empty() && cameras.empty());
           return std::nullopt;
         }
         return Params{{"nodeIdList", nodes}, {"cameraIdList", cameras}};
       }},
      {msg::kCameraList,
       [](CServerLogic& link) -> std::optional<Params> {
         CameraListReply r;
         if (!link.getCameraList("n1", r)) return std::nullopt;
         return Params{{"cameraIdList", r.cameraIdList},         {"cameraNameList", r.cameraNameList},
                       {"transpondIPList", r.transpondIPList},   {"transpondPortList", r.transpondPortList},
                       {"expiredList", r.expiredList},           {"cameraLongitudeList", r.cameraLongitudeList},
                       {"cameraLatitudeList", r.cameraLatitudeList}, {"cameraIndexList", r.cameraIndexList},
                       {"transRtmpPortList", r.transRtmpPortList}};
       }},
      {msg::kCatalogueVersion,
       [](CServerLogic& link) -> std::optional<Params> {
         std::string version;
         if (!link.getCatalogueVersion("u1", version)) return std::nullopt;
         return Params{{"version", version}};
       }},
      {msg::kPlayback,
       [](CServerLogic& link) -> std::optional<Params> {
         PlaybackTicket ticket;
         if (!link.requestPlayback(kCameraId, ticket)) {
           // A failed playback request must leave the ticket id empty, and a successful one must
           // carry status "1".
           check(ticket.playBackId.empty());
           return std::nullopt;
         }
         check(ticket.status == "1");
         // cameraId and msgType are compared too, so the matching reply must name the camera and
         // "Playback", as the closing refusal does.
         return Params{{"playBackId", ticket.playBackId}, {"cameraId", kCameraId}, {"msgType", "Playback"}};
       }},
      {msg::kDeleteCamera,
       [](CServerLogic& link) -> std::optional<Params> {
         std::string error = "untouched";
         if (!link.deleteCamera("n1", kCameraId, error)) return std::nullopt;
         // A successful delete must leave the error text untouched.
         check(error == "untouched");
         return Params{};
       }},
      {msg::kEhomeParams,
       [](CServerLogic& link) -> std::optional<Params> {
         EhomeParams params;
         std::string error;
         if (!link.getEhomeParams("n1", params, error)) return std::nullopt;
         return Params{{"EhomeIp", params.EhomeIp}, {"EhomePort", params.EhomePort}, {"EhomeID", params.EhomeID}};
       }},
  };
  return list;
}

std::vector<std::string> zeroSeparated(const std::uint8_t* data, std::size_t size) {
  // An empty input gives one empty piece; "a\0\0b" gives "a", "" and "b".
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) pieces.emplace_back();
    else pieces.back() += static_cast<char>(data[i]);
  }
  return pieces;
}

// A command body as the server sends it: "1", the Base64 of the text, a zero byte.
BufferPtr bodyOf(const std::string& json) {
  std::string base64;
  check(base64Encode(json, base64));
  // Two bytes beyond the Base64: the leading marker byte and the trailing zero.
  auto body = std::make_shared<Asio_Buffer>(static_cast<std::int32_t>(base64.size() + 2));
  body->data()[0] = mc::kPayloadBase64;
  std::memcpy(body->data() + 1, base64.data(), base64.size());
  body->data()[base64.size() + 1] = 0;
  return body;
}

// Whether a successful request's outputs are what `reply` says.
bool matches(std::int32_t msgType, const MessageEnvelope& reply, const Params& outputs) {
  // Only a reply with status "1" can account for a success.
  if (reply.param("status") != "1") return false;
  for (const auto& [name, value] : outputs) {
    std::string expected = reply.param(name);
    // For login, when either coordinate is missing from the reply, the outputs must hold the fixed
    // values 116.404 and 39.915 instead.
    if (msgType == mc::server_msg::kLogin && (name == "longitude" || name == "latitude") &&
        (reply.param("longitude").empty() || reply.param("latitude").empty()))
      expected = name == "longitude" ? "116.404" : "39.915";
    if (value != expected) return false;
  }
  return true;
}

}  // namespace

struct ServerReplies::World {
  World() {
    bufferPool->init();
    link->setAnswerLimit(60'000);  // every request is ended by the input's last reply
    // Connects with a 5000 timeout to the server's chosen port; a failed connect traps.
    check(link->connect("127.0.0.1", server.port(), 5000));
  }
  ~World() {
    // The pools' threads finish the close, which lets go of the link; then
    // they stop and the buffers go.
    std::weak_ptr<ServerLinkProbe> watch = link;
    link->close();
    link.reset();
    // Waits up to 1000 times 5 ms for the pools to release the link before they are stopped.
    for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The pools stop only after the link has gone, and the buffers are released last.
    callbacks->stop();
    io->stop();
    bufferPool->release();
  }
  // Members are built in this order, so the server is listening before the constructor connects,
  // and it is destroyed last, after the link and pools are gone.
  SilentServer server;
  std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
  std::shared_ptr<ClientBufferPool> bufferPool = ClientBufferPool::create();
  std::shared_ptr<ThreadPool> callbacks = ThreadPool::create(1);
  std::shared_ptr<ThreadPool> io = ThreadPool::create(1);
  std::shared_ptr<ServerLinkProbe> link = std::make_shared<ServerLinkProbe>(owner, bufferPool, callbacks, io);
};

ServerReplies::ServerReplies() : world_(std::make_unique<World>()) {}
ServerReplies::~ServerReplies() = default;

int ServerReplies::run(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte and does nothing.
  if (size == 0) return 0;
  World& world = *world_;
  // With the nine requests listed, a first byte of 10 picks index 1, the login.
  const Request& request = requests()[data[0] % requests().size()];
  // The World outlives inputs, so the previous input's records are cleared first.
  world.owner->clear();

  // The current count is the baseline, so the wait below is for this input's frame and not an
  // earlier one.
  const std::uint64_t sent = world.server.requests();
  std::optional<Params> outputs;
  // outputs is written on the asking thread and read only after join.
  std::thread asking([&] { outputs = request.call(*world.link); });
  // Replies are fed only once the request has reached the server, so none arrive before the link
  // is waiting for one.
  check(world.server.waitForRequests(sent + 1));

  std::vector<MessageEnvelope> candidates;
  std::vector<std::pair<std::string, std::string>> nodes, cameras;
  int messages = 0;
  auto deliver = [&](const std::string& json) {
    if (json.empty()) return;  // no body: two zero bytes in a row
    world.link->OnRecv(bodyOf(json));
    MessageEnvelope envelope;
    // Texts that fail to decode or carry another clientType still go to the link but are not
    // expected at the owner.
    if (!decodeEnvelope(json, envelope) || envelope.clientType != 2) return;
    ++messages;
    // Every reply of the request's kind is kept; the outputs need match only one of them.
    if (envelope.msgType == request.msgType) candidates.push_back(envelope);
    const auto pair = [&](const char* id) { return std::make_pair(envelope.param(id), envelope.param("active")); };
    if (envelope.msgType == mc::server_msg::kNodeActive) {
      // A pair with an empty id or an empty active value must not reach the owner.
      if (auto p = pair("nodeId"); !p.first.empty() && !p.second.empty()) nodes.push_back(p);
    } else if (envelope.msgType == mc::server_msg::kCameraActive) {
      if (auto p = pair("cameraId"); !p.first.empty() && !p.second.empty()) cameras.push_back(p);
    }
  };
  // data + 1 skips the selector byte.
  for (const std::string& json : zeroSeparated(data + 1, size - 1)) deliver(json);
  // The end: a refusal of the request's kind (naming the camera, as a
  // playback reply must), without a stamp, as from a server that echoes none.
  deliver(R"({"version":1,"appId":1,"clientType":2,"TimeSep":0,"msgType":)" + std::to_string(request.msgType) +
          R"(,"params":{"status":"0","msgType":"Playback","cameraId":")" + kCameraId + R"("}})");
  // By the closing refusal at the latest, the call has returned and the thread can be joined.
  asking.join();

  // The closing refusal decodes with clientType 2, so it is counted on both sides.
  check(world.owner->messages == messages);
  check(world.owner->nodes == nodes);
  check(world.owner->cameras == cameras);
  // A failed call has no outputs, so no reply has to match it.
  if (outputs) {
    bool found = false;
    for (const auto& reply : candidates) found = found || matches(request.msgType, reply, *outputs);
    check(found);
  }
  return 0;
}

}  // namespace link_fuzz
