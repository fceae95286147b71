#pragma once
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sim/FramedConnection.h"

namespace sim {

// The links a server holds (its accepted connections), each under an id of
// its own, and the listener that accepts them. Used on the server's
// io_service thread only. A link tells its server when it closed, and the
// server forgets its id.
template <typename Link>
class LinkSet {
 public:
  // Listens (again) on `port` of `host` (0: any port, the one first bound
  // kept); each accepted socket goes to `accept`, which the listener holds,
  // so it must not hold the server strongly.
  void listen(boost::asio::io_service& service, const std::string& host, int port,
              std::function<void(boost::asio::ip::tcp::socket)> accept) {
    if (!listener_) listener_ = std::make_shared<TcpListener>(service, host, port, std::move(accept));
    listener_->listen();
  }
  void stopListening() {
    if (listener_) listener_->stop();
  }
  bool listening() const { return listener_ && listener_->listening(); }
  // The port listened on, or `configured` before the first listen.
  int port(int configured) const { return listener_ ? listener_->port() : configured; }

  // Holds the link `make(id)` makes with the next id, and returns it.
  template <typename Make>
  std::shared_ptr<Link> add(Make&& make) {
    const std::uint64_t id = ++nextId_;
    auto link = make(id);
    links_[id] = link;
    return link;
  }
  void forget(std::uint64_t id) { links_.erase(id); }

  // Calls `visit` with every link held now; links may close (and be
  // forgotten) meanwhile.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    const auto links = links_;
    for (const auto& [id, link] : links) visit(*link);
  }
  // Closes every link; how many there were.
  int closeAll() {
    const int count = size();
    forEach([](Link& link) { link.close(); });
    return count;
  }
  // A message of the server's own to every link; how many got it.
  template <typename Params>
  int broadcast(std::int32_t msgType, const Params& params) {
    forEach([&](Link& link) { link.notify(msgType, params); });
    return size();
  }
  // Bytes queued as they are to every link; how many got them.
  template <typename Bytes>
  int sendRaw(const Bytes& bytes) {
    forEach([&](Link& link) { link.send(bytes); });
    return size();
  }
  int size() const { return static_cast<int>(links_.size()); }

 private:
  std::shared_ptr<TcpListener> listener_;
  std::map<std::uint64_t, std::shared_ptr<Link>> links_;
  std::uint64_t nextId_ = 0;
};

}  // namespace sim
