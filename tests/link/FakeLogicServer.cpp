/*
 * Runs a test logic server on its own thread. serve() accepts one loopback connection at a time,
 * and serveConnection() polls it, splits the stream into frames with FrameReader and parses each
 * body into an envelope. Each raw body and parsed request is recorded before the responder is
 * asked for replies. Replies are framed and written once the whole received chunk has been fed,
 * and push/pushBody send to whichever connection is current. lock_ guards the records, the
 * responder, current_ and the connection count, with changed_ waking waiters; sendLock_ keeps
 * frames from concurrent senders whole.
 */
#include "tests/link/FakeLogicServer.h"

#include <poll.h>
#include <sys/socket.h>

#include "wire/Framing.h"
#include "wire/Payload.h"

namespace mc::test {

// The thread starts in the initializer list, so serve() can run before the constructor body.
// thread_ is declared last, so every member it uses is built before it starts.
FakeLogicServer::FakeLogicServer() : thread_([this] { serve(); }) {}

FakeLogicServer::~FakeLogicServer() {
  // serve and serveConnection recheck stop_ after each 50 ms poll, so join returns about one poll
  // period later unless a responder is still running.
  stop_ = true;
  thread_.join();
}

void FakeLogicServer::setResponder(Responder responder) {
  std::lock_guard lock(lock_);
  responder_ = std::move(responder);
}

std::vector<MessageEnvelope> FakeLogicServer::requests() {
  std::lock_guard lock(lock_);
  return requests_;
}

std::vector<std::vector<std::uint8_t>> FakeLogicServer::rawBodies() {
  std::lock_guard lock(lock_);
  return rawBodies_;
}

bool FakeLogicServer::waitForRequests(std::size_t count, int timeoutMs) {
  std::unique_lock lock(lock_);
  // The predicate is checked under lock_, and each recorded body notifies changed_, so a count
  // already reached returns at once.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

bool FakeLogicServer::waitForConnections(int count, int timeoutMs) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connections_ >= count; });
}

MessageEnvelope FakeLogicServer::reply(const MessageEnvelope& request, std::map<std::string, std::string> params) {
  MessageEnvelope envelope;
  envelope.msgType = request.msgType;
  envelope.params = std::move(params);
  return envelope;
}

bool FakeLogicServer::sendEnvelope(const std::shared_ptr<PeerConnection>& connection, const MessageEnvelope& envelope) {
  Asio_Buffer frame;
  // Fails without sending when there is no connection or the envelope cannot be framed.
  if (!connection || !buildFrame(envelope, frame)) return false;
  // sendLock_ is separate from lock_ so a slow send does not block recording. It serializes writes
  // from the server thread and from push, so two frames never interleave.
  std::lock_guard lock(sendLock_);
  return connection->sendBytes(frame.data(), static_cast<std::size_t>(frame.size()));
}

bool FakeLogicServer::push(const MessageEnvelope& envelope) {
  std::shared_ptr<PeerConnection> connection;
  {
    std::lock_guard lock(lock_);
    // current_ is copied under lock_ and the send happens outside the lock; the copied shared_ptr
    // keeps the connection alive if serve() resets current_ meanwhile.
    connection = current_;
  }
  return sendEnvelope(connection, envelope);
}

bool FakeLogicServer::pushBody(const std::vector<std::uint8_t>& body) {
  std::shared_ptr<PeerConnection> connection;
  {
    std::lock_guard lock(lock_);
    connection = current_;
  }
  if (!connection) return false;
  std::lock_guard lock(sendLock_);
  // Unlike push, the body goes out framed exactly as given, without building an envelope, so
  // malformed bodies can be sent.
  return connection->sendBytes(frameBytes(body));
}

void FakeLogicServer::dropConnection() {
  std::lock_guard lock(lock_);
  // shutdown ends both directions while the fd stays with the PeerConnection. The next recv in
  // serveConnection then returns 0 and the loop ends.
  if (current_) ::shutdown(current_->fd(), SHUT_RDWR);
}

void FakeLogicServer::serve() {
  while (!stop_) {
    // Waits at most 50 ms so stop_ is rechecked regularly.
    auto connection = peer_.nextConnection(50);
    if (!connection) continue;
    {
      std::lock_guard lock(lock_);
      current_ = connection;
      ++connections_;
    }
    changed_.notify_all();
    // Blocks until this connection ends, which is why only one connection is served at a time.
    serveConnection(connection);
    std::lock_guard lock(lock_);
    current_.reset();
  }
}

void FakeLogicServer::serveConnection(const std::shared_ptr<PeerConnection>& connection) {
  FrameReader reader([] { return std::make_shared<Asio_Buffer>(4); }, [] { return std::make_shared<Asio_Buffer>(); });
  std::vector<std::uint8_t> chunk(65536);
  while (!stop_) {
    pollfd poller {connection->fd(), POLLIN, 0};
    if (::poll(&poller, 1, 50) <= 0) continue;
    const ssize_t count = ::recv(connection->fd(), chunk.data(), chunk.size(), 0);
    // 0 is an orderly close and a negative count is an error; both end this connection.
    if (count <= 0) return;
    std::vector<MessageEnvelope> toSend;
    // Replies are collected rather than sent inside the callback, so they go out after every frame
    // in this chunk is recorded.
    const auto result = reader.feed(chunk.data(), static_cast<std::size_t>(count), [&](BufferPtr body) {
      MessageEnvelope request;
      const bool parsed = parsePayload(*body, request);
      Responder responder;
      {
        std::lock_guard lock(lock_);
        // The raw body is kept even when it fails to parse; only parsed bodies count as requests.
        rawBodies_.emplace_back(body->data(), body->data() + body->size());
        if (parsed) requests_.push_back(request);
        // The responder is copied under the lock and called outside it, so a responder that sleeps
        // does not block setResponder or the readers.
        responder = responder_;
      }
      changed_.notify_all();
      if (parsed && responder) {
        for (auto& envelope : responder(request)) toSend.push_back(std::move(envelope));
      }
    });
    for (const auto& envelope : toSend) sendEnvelope(connection, envelope);
    // After a framing error the rest of the stream cannot be split, so the connection is
    // abandoned; replies to the frames before it were already sent above.
    if (result == FrameReader::Result::BadLength || result == FrameReader::Result::NoBuffer) return;
  }
}

}  // namespace mc::test
