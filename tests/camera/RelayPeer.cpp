/*
 * Runs a loopback relay for tests on a single io_service thread: Impl owns the service, the
 * acceptor and the sessions, and each accepted socket becomes a Session that reads length-prefixed
 * frames and writes queued ones. Public methods hop onto the io thread through Impl::run and block
 * until it finishes, so sessions and the acceptor are only touched there. Recorded commands, media
 * frames, counters and the responder sit behind Impl::lock, and every change wakes waiters through
 * the changed condition variable. The constructor starts the thread before startListening because
 * run waits for the io thread to execute its task.
 */
#include "tests/camera/RelayPeer.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <future>
#include <stdexcept>

#include "wire/Framing.h"
#include "wire/Payload.h"

namespace mc::test {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct RelayPeer::Impl {
  asio::io_service service;
  // Keeps service.run() from returning while nothing is pending; the destructor drops it before
  // stopping the service.
  std::unique_ptr<asio::io_service::work> work;
  std::thread thread;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::vector<std::shared_ptr<Session>> sessions;  // io thread only

  mutable std::mutex lock;  // guards everything below
  std::condition_variable changed;
  Responder responder;
  // Every parsed command envelope, in arrival order; waitCommand rescans it.
  std::vector<MessageEnvelope> commands;
  // Frames that were not commands, each kept with its 4-byte length header.
  std::vector<std::vector<std::uint8_t>> media;
  // accepted only grows, while open falls as sessions close, which lets waitOpenConnections wait
  // for drops.
  int accepted = 0;
  int open = 0;

  void acceptNext();

  // Runs `task` on the io thread and waits for it.
  template <typename Task>
  void run(Task task) {
    // Capturing task and done by reference holds because the caller blocks until the handler has
    // run; run must not be called from the io thread, which alone can execute that handler.
    std::promise<void> done;
    service.post([&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }
};

class RelayPeer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(RelayPeer::Impl& impl, tcp::socket socket) : impl_(impl), socket_(std::move(socket)) {}

  void start() { readHeader(); }

  // Only one async_write is in flight: a frame starts writing only if the queue was empty,
  // otherwise writeNext takes it when the earlier write completes.
  void send(std::vector<std::uint8_t> frame) {
    if (closed_) return;
    queue_.push_back(std::move(frame));
    if (queue_.size() == 1) writeNext();
  }

  // closed_ makes this idempotent, so read errors, write errors and explicit closes together
  // decrement open just once.
  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    std::lock_guard lock(impl_.lock);
    --impl_.open;
    impl_.changed.notify_all();
  }

  bool closed() const { return closed_; }

 private:
  void readHeader() {
    // Each handler holds a shared_ptr to the session, keeping it alive while a read or write is
    // pending even after sessions is cleared.
    asio::async_read(socket_, asio::buffer(header_), [self = shared_from_this()](const error_code& error, std::size_t) {
      if (error) return self->close();
      const std::int32_t length = mc::frame::readLength(self->header_);
      // A length the framing rejects ends the link before any body is allocated.
      if (!mc::frame::isValidBodyLength(length)) return self->close();
      self->body_.assign(static_cast<std::size_t>(length), 0);
      self->readBody();
    });
  }

  void readBody() {
    asio::async_read(socket_, asio::buffer(body_), [self = shared_from_this()](const error_code& error, std::size_t) {
      if (error) return self->close();
      self->handleBody();
      if (!self->closed_) self->readHeader();
    });
  }

  void handleBody() {
    Asio_Buffer body(static_cast<std::int32_t>(body_.size()));
    std::copy(body_.begin(), body_.end(), body.data());
    MessageEnvelope envelope;
    // Only bodies starting with the base64 payload marker that also parse count as commands;
    // everything else, an empty body included, is kept as a media frame.
    if (!body_.empty() && body_[0] == mc::kPayloadBase64 && parsePayload(body, envelope)) {
      Responder responder;
      {
        std::lock_guard lock(impl_.lock);
        impl_.commands.push_back(envelope);
        // The responder is copied under the lock and called after release, so setResponder may
        // swap it meanwhile and waiters are not held up by a slow responder.
        responder = impl_.responder;
        impl_.changed.notify_all();
      }
      if (!responder) return;
      // Replies go back on this session only, each framed with its length; a reply buildFrame
      // cannot frame is skipped.
      for (const auto& reply : responder(envelope)) {
        Asio_Buffer frame;
        if (buildFrame(reply, frame)) send(std::vector<std::uint8_t>(frame.data(), frame.data() + frame.size()));
      }
      return;
    }
    std::vector<std::uint8_t> whole(header_, header_ + 4);
    whole.insert(whole.end(), body_.begin(), body_.end());
    std::lock_guard lock(impl_.lock);
    impl_.media.push_back(std::move(whole));
    impl_.changed.notify_all();
  }

  void writeNext() {
    asio::async_write(socket_, asio::buffer(queue_.front()), [self = shared_from_this()](const error_code& error,
                                                                                       std::size_t) {
      if (error) return self->close();
      // The front frame is popped only after its write completes, since the pending write refers
      // to its bytes.
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->writeNext();
    });
  }

  RelayPeer::Impl& impl_;
  tcp::socket socket_;
  std::uint8_t header_[4] = {};
  std::vector<std::uint8_t> body_;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool closed_ = false;
};

void RelayPeer::Impl::acceptNext() {
  // The acceptor in use is remembered so a completion from an acceptor since closed or replaced by
  // stopListening or startListening ends the loop instead of accepting again.
  tcp::acceptor* current = acceptor.get();
  // Held by shared_ptr because the handler must be copyable and the socket must outlive the
  // pending accept.
  auto socket = std::make_shared<tcp::socket>(service);
  current->async_accept(*socket, [this, current, socket](const error_code& error) {
    if (error || acceptor.get() != current) return;
    auto session = std::make_shared<Session>(*this, std::move(*socket));
    sessions.push_back(session);
    {
      std::lock_guard guard(lock);
      ++accepted;
      ++open;
      changed.notify_all();
    }
    session->start();
    // Accepts the next link at once, so several clients may connect.
    acceptNext();
  });
}

RelayPeer::RelayPeer() : impl_(std::make_unique<Impl>()) {
  // work is created before the thread so run() blocks instead of returning at once.
  impl_->work = std::make_unique<asio::io_service::work>(impl_->service);
  impl_->thread = std::thread([this] { impl_->service.run(); });
  startListening();
}

RelayPeer::~RelayPeer() {
  // Sessions and the acceptor are closed on the io thread before the work guard goes and the
  // service stops, so no socket is touched from two threads.
  impl_->run([this] {
    if (impl_->acceptor) impl_->acceptor->close();
    for (auto& session : impl_->sessions) session->close();
    impl_->sessions.clear();
  });
  impl_->work.reset();
  impl_->service.stop();
  impl_->thread.join();
}

void RelayPeer::setResponder(Responder responder) {
  std::lock_guard lock(impl_->lock);
  impl_->responder = std::move(responder);
}

void RelayPeer::sendBody(const std::vector<std::uint8_t>& body) {
  // The length prefix and body are built once, e.g. a 10-byte body becomes a 14-byte frame; each
  // session's send takes its own copy.
  std::vector<std::uint8_t> frame(4 + body.size());
  mc::frame::writeLength(frame.data(), static_cast<std::int32_t>(body.size()));
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  impl_->run([this, &frame] {
    for (auto& session : impl_->sessions) session->send(frame);
  });
}

void RelayPeer::sendEnvelope(const MessageEnvelope& envelope) {
  Asio_Buffer payload;
  // An envelope that cannot be encoded throws instead of sending nothing.
  if (!buildPayload(envelope, payload)) throw std::runtime_error("envelope cannot be framed");
  sendBody(std::vector<std::uint8_t>(payload.data(), payload.data() + payload.size()));
}

void RelayPeer::dropConnections() {
  impl_->run([this] {
    for (auto& session : impl_->sessions) session->close();
    impl_->sessions.clear();
  });
}

void RelayPeer::stopListening() {
  impl_->run([this] {
    if (impl_->acceptor) impl_->acceptor->close();
    // Resetting the acceptor makes its pending accept fail, which ends the accept loop; open
    // sessions keep running.
    impl_->acceptor.reset();
  });
}

void RelayPeer::startListening() {
  impl_->run([this] {
    auto acceptor = std::make_unique<tcp::acceptor>(impl_->service);
    // port_ is 0 on the first call, so the system picks a free port; later calls bind that same
    // port again, which reuse_address allows while old connections linger.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    port_ = acceptor->local_endpoint().port();
    impl_->acceptor = std::move(acceptor);
    impl_->acceptNext();
  });
}

int RelayPeer::connectionsAccepted() const {
  std::lock_guard lock(impl_->lock);
  return impl_->accepted;
}

int RelayPeer::openConnections() const {
  std::lock_guard lock(impl_->lock);
  return impl_->open;
}

bool RelayPeer::waitConnections(int accepted, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->lock);
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->accepted >= accepted; });
}

bool RelayPeer::waitOpenConnections(int open, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->lock);
  // Waits for an exact count, unlike waitConnections, so it can confirm a drop to a lower number.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->open == open; });
}

std::vector<MessageEnvelope> RelayPeer::commands() const {
  std::lock_guard lock(impl_->lock);
  return impl_->commands;
}

std::optional<MessageEnvelope> RelayPeer::waitCommand(std::int32_t msgType, int occurrence,
                                                      std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->lock);
  std::optional<MessageEnvelope> found;
  // Rescans all commands on every wake, counting matches of msgType up to the occurrence-th:
  // occurrence 2 of type 17 in [17, 16, 17] is the third entry. On timeout found stays empty.
  impl_->changed.wait_for(lock, limit, [&] {
    int seen = 0;
    for (const auto& command : impl_->commands) {
      if (command.msgType == msgType && ++seen == occurrence) {
        found = command;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::vector<std::uint8_t>> RelayPeer::mediaFrames() const {
  std::lock_guard lock(impl_->lock);
  return impl_->media;
}

bool RelayPeer::waitMediaFrames(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->lock);
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->media.size() >= count; });
}

}  // namespace mc::test
