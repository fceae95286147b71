/*
 * Serves one listening port in either the dispatcher role or the logic-server role. Each accepted
 * socket becomes a LogicConnection stored in `links_` under a fresh id, and it drops that id again
 * when it closes. Every command a link reads goes to the shared LogicService: `handleDispatcher`
 * in the dispatcher role, or `handle` with the link's own session in the logic role. The answer
 * goes back under the same message type. World notices about nodes and cameras are posted onto the
 * io thread and sent only to links whose logged-in user is listed. Links and the listener reach
 * the server through weak pointers only, so they never keep it alive.
 */
#include "sim/LogicServer.h"

#include "sim/CommandConnection.h"

namespace sim {

// One client of the dispatcher or the logic server.
class LogicConnection : public CommandConnection {
 public:
  LogicConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ClientBufferPool> buffers,
                  std::shared_ptr<ServerStats> stats, std::weak_ptr<LogicServer> server, std::uint64_t id)
      : CommandConnection(std::move(socket), std::move(buffers), std::move(stats)), server_(std::move(server)), id_(id) {}

  const LogicSession& session() const { return session_; }

 protected:
  // If the server is already gone, the command is dropped and no answer is sent.
  void onCommand(const MessageEnvelope& command) override {
    auto server = server_.lock();
    if (!server) return;
    const Params answer = server->role_ == LogicServer::Role::Dispatcher
                              ? server->logic_->handleDispatcher(command.msgType, command.params)
                              : server->logic_->handle(session_, command.msgType, command.params);
    // The answer echoes the command's message type and its TimeSep value.
    reply(command.msgType, command.TimeSep, answer);
  }

  // Balances the `connected()` count made in `accept`, then removes this link's id from the
  // server's set.
  void onClosed() override {
    stats().disconnected();
    if (auto server = server_.lock()) server->forget(id_);
  }

 private:
  std::weak_ptr<LogicServer> server_;
  const std::uint64_t id_;
  // Starts empty; the login handler fills in the user, and it lasts as long as the link does.
  LogicSession session_;
};

LogicServer::LogicServer(boost::asio::io_service& service, Role role, std::string host, int port,
                         std::shared_ptr<LogicService> logic, std::shared_ptr<ClientBufferPool> buffers)
    : service_(service),
      role_(role),
      host_(std::move(host)),
      logic_(std::move(logic)),
      buffers_(std::move(buffers)),
      stats_(std::make_shared<ServerStats>()),
      configuredPort_(port) {}

LogicServer::~LogicServer() = default;

void LogicServer::start() {
  // The accept handler is held by the listener, so it captures only a weak pointer to the server.
  std::weak_ptr<LogicServer> weak = weak_from_this();
  links_.listen(service_, host_, configuredPort_, [weak](boost::asio::ip::tcp::socket s) {
    if (auto self = weak.lock()) self->accept(std::move(s));
  });
}

// Stops accepting first, so no new link can arrive while the existing ones are being closed.
void LogicServer::stop() {
  links_.stopListening();
  dropLinks();
}

int LogicServer::dropLinks() { return links_.closeAll(); }

int LogicServer::broadcast(std::int32_t msgType, const Params& params) { return links_.broadcast(msgType, params); }

int LogicServer::garble(bool badLength) { return links_.sendRaw(garbageFrames(badLength)); }

int LogicServer::port() const { return links_.port(configuredPort_); }
bool LogicServer::listening() const { return links_.listening(); }

// The LinkSet hands out the next id, and the link keeps that id so `forget` can remove the same
// entry later.
void LogicServer::accept(boost::asio::ip::tcp::socket socket) {
  auto link = links_.add([&](std::uint64_t id) {
    return std::make_shared<LogicConnection>(std::move(socket), buffers_, stats_, weak_from_this(), id);
  });
  stats_->connected();
  link->start();
}

void LogicServer::forget(std::uint64_t id) { links_.forget(id); }

void LogicServer::onNodeActive(const std::string& nodeId, bool active, const std::vector<std::string>& userIds) {
  push(14, "nodeId", nodeId, active, userIds);
}

void LogicServer::onCameraActive(const std::string& cameraId, bool active, const std::vector<std::string>& userIds) {
  push(15, "cameraId", cameraId, active, userIds);
}

// Only the logic role pushes notices; in the dispatcher role this returns at once.
void LogicServer::push(std::int32_t msgType, const char* idName, const std::string& id, bool active,
                       const std::vector<std::string>& userIds) {
  if (role_ != Role::Logic) return;
  std::weak_ptr<LogicServer> weak = weak_from_this();
  // The notice is built here and copied into the posted task together with the user list.
  Params notice{{idName, id}, {"active", active ? "1" : "0"}};
  // World changes may come from any thread; links live on the io thread.
  service_.post([weak, msgType, notice, userIds] {
    auto self = weak.lock();
    if (!self) return;
    self->links_.forEach([&](LogicConnection& link) {
      const std::string& user = link.session().userId;
      // Links that have not logged in yet are skipped. The `break` gives a link at most one
      // notice, even when its user appears more than once in `userIds`.
      if (user.empty()) return;
      for (const std::string& u : userIds)
        if (u == user) {
          link.notify(msgType, notice);
          break;
        }
    });
  });
}

}  // namespace sim
