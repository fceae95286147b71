#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <regex>
#include <chrono>
#include <thread>

#include "core/ThreadPool.h"
#include "tests/link/ClientFixture.h"

using namespace mc::test;
using Clock = std::chrono::steady_clock;

namespace {

// Time limit passed to connect. The refusal tests check that they return well before it.
constexpr std::uint32_t kLimitMs = 3000;

BufferPtr bufferWith(const std::vector<std::uint8_t>& bytes) {
  // The size is narrowed to int32, which is the Asio_Buffer constructor's argument type.
  auto buffer = std::make_shared<Asio_Buffer>(static_cast<std::int32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), buffer->data());
  return buffer;
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Collects a shell command's standard output, 511 characters per read at most; returns an empty
// string if popen fails. Used to query ss for the client socket.
std::string runCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) output += line;
    ::pclose(pipe);
  }
  return output;
}

// A port on 127.0.0.1 that nobody listens on.
int closedPort() {
  // Binds a listener only to learn a free port, then stops listening, so connects to that port are
  // refused.
  LoopbackPeer peer;
  const int port = peer.port();
  peer.stopListening();
  return port;
}

}  // namespace

using ClientTest = LinkFixture;

TEST_F(ClientTest, DeliversBodiesOfFourAnd512000Bytes) {
  // 4 and 512000 are the accepted bounds; the next test shows 3 and 512001 being rejected. The
  // 10-byte frame sent afterwards shows the reader resynchronised on the next header.
  for (const std::size_t length : {std::size_t(4), std::size_t(512000)}) {
    LoopbackPeer peer;
    auto client = makeClient();
    ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
    auto connection = peer.nextConnection();
    ASSERT_TRUE(connection);
    const auto body = pattern(length, 3);
    const auto small = pattern(10, 9);
    ASSERT_TRUE(connection->sendBytes(frameBytes(body)));
    ASSERT_TRUE(connection->sendBytes(frameBytes(small)));
    ASSERT_TRUE(client->waitForBodies(2)) << length;
    EXPECT_EQ(client->bodies()[0], body) << "a " << length << "-byte body arrives whole";
    EXPECT_EQ(client->bodies()[1], small) << "and the reader is back on the next header";
    EXPECT_TRUE(client->disconnects().empty());
    // connected counts OnConnected calls, so 1 means exactly one connect.
    EXPECT_EQ(client->connected(), 1);
  }
}

TEST_F(ClientTest, ClosesAndReconnectsOnLengthsOutsideTheLimit) {
  struct Case {
    std::int32_t length;
    bool afterAGoodFrame;  // in the same write: read together with the good body's end
  };
  for (const Case c : {Case{3, false}, Case{512001, false}, Case{0, false}, Case{-1, false}, Case{3, true},
                       Case{512001, true}}) {
    // 3 and 512001 lie just outside the accepted bounds; 0 and -1 are the degenerate lengths.
    const std::int32_t length = c.length;
    LoopbackPeer peer;
    auto client = makeClient();
    ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
    auto first = peer.nextConnection();
    ASSERT_TRUE(first);
    const auto good = pattern(6, 4);
    std::vector<std::uint8_t> bytes = c.afterAGoodFrame ? frameBytes(good) : std::vector<std::uint8_t>{};
    const auto bad = lengthBytes(length);
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    // Bytes after the bad header; none of them may reach bodies.
    const auto filler = pattern(64, 1);
    bytes.insert(bytes.end(), filler.begin(), filler.end());
    ASSERT_TRUE(first->sendBytes(bytes));

    ASSERT_TRUE(client->waitForDisconnects(1)) << length;
    // A default error_code converts to false, which is what a protocol close reports.
    EXPECT_FALSE(client->disconnects()[0]) << "a protocol error closes with the success code";
    EXPECT_GE(first->waitForClose(), 0) << "the connection is really closed";
    EXPECT_EQ(client->bodies(), c.afterAGoodFrame ? std::vector<std::vector<std::uint8_t>>{good}
                                                  : std::vector<std::vector<std::uint8_t>>{})
        << length << ": the frames before the bad header, nothing from it";

    auto second = peer.nextConnection();
    ASSERT_TRUE(second) << "the client reconnects by itself";
    ASSERT_TRUE(client->waitForReconnects(1));
    const auto body = pattern(5, 2);
    ASSERT_TRUE(second->sendBytes(frameBytes(body)));
    // Bodies keep accumulating across the reconnect, so the new body sits after any good one.
    const std::size_t before = c.afterAGoodFrame ? 1 : 0;
    ASSERT_TRUE(client->waitForBodies(before + 1));
    EXPECT_EQ(client->bodies()[before], body);
  }
}

TEST_F(ClientTest, ReassemblesFramesThatArriveInPieces) {
  LoopbackPeer peer;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);
  std::vector<std::uint8_t> stream;
  std::vector<std::vector<std::uint8_t>> expected;
  // 70000 spans several slices; the 4-byte frames sit at both ends of the stream.
  for (std::size_t n : {4u, 17u, 70000u, 4u}) {
    expected.push_back(pattern(n, static_cast<std::uint8_t>(n)));
    const auto framed = frameBytes(expected.back());
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  // Header bytes one at a time, then the rest in uneven slices.
  for (std::size_t at = 0; at < stream.size();) {
    // The first six bytes go one per write, so the first header arrives split. 9973-byte slices
    // then end at arbitrary points inside headers and bodies. For example, the 17-byte frame's
    // header starts in the first 9973-byte slice.
    const std::size_t size = at < 6 ? 1 : std::min<std::size_t>(9973, stream.size() - at);
    ASSERT_TRUE(connection->sendBytes(stream.data() + at, size));
    at += size;
    // Pausing 2 ms between writes makes each slice likely to arrive as its own read.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(client->waitForBodies(expected.size()));
  EXPECT_EQ(client->bodies(), expected);
}

TEST_F(ClientTest, CoalescesMoreThanTenWaitingBuffersIntoOneWrite) {
  struct Case {
    int waiting;
    bool coalesced;
  };
  // 10 waiting buffers are still written one by one; 11 are merged into a single write.
  for (const Case c : {Case{10, false}, Case{11, true}}) {
    LoopbackPeer peer;
    auto client = makeClient();
    ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
    auto connection = peer.nextConnection();
    ASSERT_TRUE(connection);

    // The first write cannot finish while the peer reads nothing: it is far
    // larger than both socket buffers.
    const auto big = pattern(48u << 20, 5);
    ASSERT_TRUE(client->send(bufferWith(big)));
    std::vector<std::uint8_t> expected = big;
    std::int32_t waitingBytes = 0;
    for (int i = 0; i < c.waiting; ++i) {
      const auto small = pattern(100 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
      expected.insert(expected.end(), small.begin(), small.end());
      waitingBytes += static_cast<std::int32_t>(small.size());
      ASSERT_TRUE(client->send(bufferWith(small)));
    }
    // The big buffer in flight counts as queued too, so the expected count is waiting + 1.
    ASSERT_TRUE(eventually([&] { return client->queuedBuffers() == c.waiting + 1; }));
    // No write has completed yet, since the peer has read nothing.
    EXPECT_TRUE(client->sent().empty());

    std::vector<std::uint8_t> received;
    // Reading unblocks the big write; then everything is read back in send order.
    ASSERT_TRUE(connection->readExactly(expected.size(), received, 20000));
    EXPECT_TRUE(received == expected) << "every byte, in queue order";

    // Coalesced: the big write plus one merged write, so 2. Otherwise each buffer is its own
    // write, so 11 when 10 are waiting.
    const std::size_t writes = c.coalesced ? 2 : static_cast<std::size_t>(c.waiting) + 1;
    ASSERT_TRUE(client->waitForSent(writes));
    const auto sent = client->sent();
    ASSERT_EQ(sent.size(), writes) << c.waiting << " waiting";
    EXPECT_EQ(sent[0].size, static_cast<std::int32_t>(big.size()));
    // remaining is how many buffers were still queued when the write completed, so the big write
    // reports all that were waiting.
    EXPECT_EQ(sent[0].remaining, c.waiting);
    if (c.coalesced) {
      EXPECT_EQ(sent[1].size, waitingBytes) << "one combined buffer";
      EXPECT_EQ(sent[1].remaining, 0);
    } else {
      for (std::size_t i = 1; i < sent.size(); ++i) {
        // Waiting buffers are 100 + k bytes, so the i-th later write has 100 + i - 1 bytes. With
        // 10 waiting, sent[1] has 100 bytes and 9 remaining.
        EXPECT_EQ(sent[i].size, static_cast<std::int32_t>(100 + i - 1));
        EXPECT_EQ(sent[i].remaining, c.waiting - static_cast<std::int32_t>(i));
      }
    }
  }
}

TEST_F(ClientTest, ConnectWhileConnectedStaysWithTheFirstPeer) {
  LoopbackPeer first;
  LoopbackPeer second;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", first.port(), kLimitMs));
  auto connection = first.nextConnection();
  ASSERT_TRUE(connection);

  // The second connect returns true but keeps the first peer. second gets no connection within 300
  // ms, and OnConnected is not repeated.
  EXPECT_TRUE(client->connect("127.0.0.1", second.port(), kLimitMs));
  EXPECT_EQ(client->remotePort(), first.port());
  EXPECT_EQ(second.nextConnection(300), nullptr);
  EXPECT_EQ(client->connected(), 1);

  ASSERT_TRUE(client->send(bufferWith({1, 2, 3})));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(connection->readExactly(3, bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ClientTest, ConnectDuringReconnectionSwitchesToTheNewAddress) {
  auto first = std::make_unique<LoopbackPeer>();
  LoopbackPeer second;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", first->port(), kLimitMs));
  auto lost = first->nextConnection();
  ASSERT_TRUE(lost);
  // Stops listening before closing, so the client's reconnection attempts are refused and the
  // reconnect loop keeps running.
  first->stopListening();
  lost->close();
  ASSERT_TRUE(client->waitForDisconnects(1));
  EXPECT_TRUE(client->disconnects()[0]) << "a peer close reports its error";
  ASSERT_TRUE(eventually([&] { return client->isReconnecting(); }));

  const auto start = Clock::now();
  // "localhost" is resolved to its numeric address. connect returns within 1 s without waiting for
  // the loop to connect.
  EXPECT_TRUE(client->connect("localhost", second.port(), kLimitMs));
  EXPECT_LT(millisecondsSince(start), 1000) << "returns at once";
  EXPECT_EQ(client->remoteHost(), "127.0.0.1") << "the numeric address of the name";

  auto connection = second.nextConnection();
  ASSERT_TRUE(connection) << "the loop goes on with the new address";
  ASSERT_TRUE(client->waitForReconnects(1));
  // The reconnect shows up in reconnected(), not connected().
  EXPECT_EQ(client->connected(), 1) << "OnConnected belongs to the first connect only";
  EXPECT_EQ(client->remotePort(), second.port());
  ASSERT_TRUE(client->send(bufferWith({9})));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(connection->readExactly(1, bytes));
}

TEST_F(ClientTest, CloseDuringReconnectionStopsIt) {
  auto peer = std::make_unique<LoopbackPeer>();
  const int port = peer->port();
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", port, kLimitMs));
  auto connection = peer->nextConnection();
  ASSERT_TRUE(connection);
  peer->stopListening();
  connection->close();
  ASSERT_TRUE(client->waitForDisconnects(1));
  ASSERT_TRUE(eventually([&] { return client->reconnectAttempts() >= 1; }));

  client->close();
  EXPECT_TRUE(eventually([&] { return !client->isReconnecting(); }));
  // A new listener on the old port: after close, no attempt may reach it within 1.5 s.
  LoopbackPeer back(port);  // the server returns on the same port
  EXPECT_EQ(back.nextConnection(1500), nullptr) << "no attempt after close";
  EXPECT_EQ(client->reconnected(), 0);
  EXPECT_EQ(client->disconnects().size(), 1u) << "no second OnDisconnected";
  // A closed link refuses sends.
  EXPECT_FALSE(client->send(bufferWith({1})));
}

TEST_F(ClientTest, ReconnectionPausesBetweenRefusedAttemptsAndRecovers) {
  auto peer = std::make_unique<LoopbackPeer>();
  const int port = peer->port();
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", port, kLimitMs));
  auto connection = peer->nextConnection();
  ASSERT_TRUE(connection);
  peer->stopListening();
  const auto closedAt = Clock::now();
  connection->close();
  ASSERT_TRUE(client->waitForDisconnects(1));

  // Pauses of 200, 400, 800 ms ...: the second refused attempt comes no
  // sooner than 600 ms after the loss, where retrying at once would have made
  // thousands by then.
  ASSERT_TRUE(eventually([&] { return client->reconnectAttempts() >= 2; }, std::chrono::seconds(10)));
  // The first two pauses add up to 200 + 400 = 600 ms before the second attempt.
  EXPECT_GE(millisecondsSince(closedAt), 600);

  LoopbackPeer back(port);
  auto again = back.nextConnection(10000);  // the pause grows to at most 5 s
  ASSERT_TRUE(again) << "the next attempt finds the server back";
  ASSERT_TRUE(client->waitForReconnects(1));
  // A successful reconnect resets the attempt counter to 0.
  EXPECT_EQ(client->reconnectAttempts(), 0u);

  // A success resets the pause: the next loss is repaired after about 200 ms.
  const auto lostAt = Clock::now();
  again->close();
  ASSERT_TRUE(back.nextConnection(2000));
  // With the pause reset to 200 ms, the reconnect lands well inside 1.5 s.
  EXPECT_LT(millisecondsSince(lostAt), 1500);
}

TEST_F(ClientTest, APeerThatDropsEveryConnectionIsNotHammered) {
  LoopbackPeer peer;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);
  peer.setDropOnAccept(true);
  const auto start = Clock::now();
  connection->close();
  // Each dropped connection counts as a success, so every retry waits the
  // first pause (200 ms) again: reconnection goes on, but never faster.
  ASSERT_TRUE(eventually([&] { return peer.acceptedCount() >= 3; }, std::chrono::seconds(10)));
  const int accepted = peer.acceptedCount();
  // At most one accept per 200 ms after the first, plus the first. For example, after 1000 ms at
  // most 1 + 1000 / 200 = 6 accepts.
  EXPECT_LE(accepted, 1 + millisecondsSince(start) / 200);
}

TEST_F(ClientTest, ConnectFailsForRefusedAndUnusableAddresses) {
  const int refused = closedPort();
  struct Case {
    std::string host;
    int port;
  };
  // A refused port, an empty host, port 0, a port above 65535 and a negative port. Each must fail
  // fast and leave the link closed.
  const Case cases[] = {{"127.0.0.1", refused}, {"", refused}, {"127.0.0.1", 0}, {"127.0.0.1", 70000},
                        {"127.0.0.1", -2}};
  for (const auto& c : cases) {
    auto client = makeClient();
    const auto start = Clock::now();
    EXPECT_FALSE(client->connect(c.host, c.port, kLimitMs)) << c.host << ":" << c.port;
    EXPECT_LT(millisecondsSince(start), kLimitMs) << "refused at once, not at the time limit";
    EXPECT_TRUE(client->isClosed());
    EXPECT_FALSE(client->isReconnecting()) << "never connected: no reconnection";
    EXPECT_FALSE(client->send(bufferWith({1})));
  }
  // Gives any stray callback 300 ms to be posted before checking that none was.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& link : links_) {
    EXPECT_EQ(link->connected(), 0);
    EXPECT_TRUE(link->disconnects().empty()) << "a failed connect posts no callback";
  }
}

TEST_F(ClientTest, AConnectThatMissesItsTimeLimitIsAbandoned) {
  // A listener whose accept queue is full drops new handshakes, so a connect
  // hangs until its SYN is retried (after about a second).
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Backlog 0; a single completed handshake from the filler below fills the accept queue.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 1; ++i) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd connected{filler, POLLOUT, 0};
    // POLLOUT on a non-blocking connect signals that the handshake completed, within 5 s.
    ASSERT_EQ(::poll(&connected, 1, 5000), 1) << "the filler's handshake did not complete";
    fillers.push_back(filler);
  }

  auto client = makeClient();
  const auto start = Clock::now();
  // 300 ms limit. The wait must end between 290 and 900 ms, so before a retried SYN could get
  // through, about a second later.
  EXPECT_FALSE(client->connect("127.0.0.1", port, 300));
  const auto waited = millisecondsSince(start);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 900);

  // Make room: a retried SYN of the abandoned attempt would now be accepted.
  // Fillers may complete late too; they are told apart by their ports.
  std::vector<int> fillerPorts;
  for (int filler : fillers) {
    sockaddr_in local {};
    socklen_t size = sizeof local;
    ::getsockname(filler, reinterpret_cast<sockaddr*>(&local), &size);
    fillerPorts.push_back(ntohs(local.sin_port));
  }
  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  std::vector<int> accepted;
  const auto drain = [&] {
    for (int fd; (fd = ::accept(listener, nullptr, nullptr)) >= 0;) accepted.push_back(fd);
  };
  // The attempt's SYN would be retried about a second after it started.
  for (const auto until = Clock::now() + std::chrono::milliseconds(1800); Clock::now() < until;) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int fd : accepted) {
    // Each accepted socket must come from a filler's port. A duplicate descriptor is passed
    // because the originals are closed separately below.
    EXPECT_NE(std::find(fillerPorts.begin(), fillerPorts.end(), PeerConnection(::dup(fd)).remotePort()),
              fillerPorts.end())
        << "the abandoned attempt completed after all";
  }
  EXPECT_TRUE(client->isClosed());
  EXPECT_EQ(client->connected(), 0);
  for (int fd : accepted) ::close(fd);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(ClientTest, SetsShortKeepAliveAndResetsOnClose) {
  LoopbackPeer peer;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);

  // The kernel's view of the client socket: its keep-alive timer runs on the
  // 5-second idle time, not the system's two hours.
  const std::string command = "ss -tnoH state established '( sport = :" + std::to_string(connection->remotePort()) +
                              " )' 2>/dev/null";
  const std::string output = runCommand(command);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(timer:\(keepalive,([0-9.]+)(ms|sec))")))
      << "no keep-alive timer in: " << output;
  // Converts to seconds. For example, "4.9sec" gives 4.9 and "4900ms" gives 4900 / 1000 = 4.9.
  const double seconds = std::stod(match[1]) / (match[2] == "ms" ? 1000.0 : 1.0);
  EXPECT_GT(seconds, 0.0);
  EXPECT_LE(seconds, 5.0);

  // Linger 0: closing resets the connection, so the client's socket is gone at
  // once instead of waiting in FIN-WAIT-2 for a peer that has not closed.
  client->close();
  ASSERT_TRUE(client->waitForDisconnects(1));
  EXPECT_FALSE(client->disconnects()[0]) << "close reports the success code";
  const std::string anyState = "ss -tanH '( sport = :" + std::to_string(connection->remotePort()) + " )' 2>/dev/null";
  // With linger 0, the socket must disappear from every state, FIN-WAIT included.
  EXPECT_TRUE(eventually([&] { return runCommand(anyState).empty(); })) << runCommand(anyState);
  EXPECT_GE(connection->waitForClose(), 0);
  EXPECT_FALSE(client->isReconnecting());
  EXPECT_EQ(peer.nextConnection(500), nullptr) << "no reconnection after close";
}

TEST_F(ClientTest, ALostConnectionIsReplacedAndCarriesTrafficAgain) {
  LoopbackPeer peer;
  auto client = makeClient();
  EXPECT_FALSE(client->send(bufferWith({1}))) << "not connected yet";
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto first = peer.nextConnection();
  ASSERT_TRUE(first);
  first->close();
  ASSERT_TRUE(client->waitForDisconnects(1));
  // A peer close reports eof.
  EXPECT_EQ(client->disconnects()[0], boost::asio::error::eof);
  // While the link is reconnecting, sends are refused rather than queued.
  EXPECT_FALSE(client->send(bufferWith({1}))) << "closed while reconnecting: nothing queued";

  auto second = peer.nextConnection();
  ASSERT_TRUE(second);
  ASSERT_TRUE(client->waitForReconnects(1));
  ASSERT_TRUE(client->send(bufferWith({4, 5, 6})));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(second->readExactly(3, bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{4, 5, 6}));
  const auto body = pattern(33, 7);
  ASSERT_TRUE(second->sendBytes(frameBytes(body)));
  ASSERT_TRUE(client->waitForBodies(1));
  EXPECT_EQ(client->bodies()[0], body);
}

TEST_F(ClientTest, WithoutBuffersTheReadLoopRestsButTheLinkStaysUp) {
  LoopbackPeer peer;
  auto client = makeClient();
  // Releasing the pools first leaves no body buffers for reads.
  pools_->release();
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->sendBytes(frameBytes(pattern(8, 1))));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(client->bodies().empty());
  EXPECT_TRUE(client->disconnects().empty());
  EXPECT_FALSE(client->isClosed());
  // The send succeeds even with no pool buffers, because sending uses the caller's buffer.
  EXPECT_TRUE(client->send(bufferWith({7})));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(connection->readExactly(1, bytes)) << "sending needs no pool buffer";
}

// A peer that floods bodies faster than the callbacks take them: the link
// stops reading (what the kernel's buffers cannot take holds the peer back)
// instead of queueing everything in the program.
TEST_F(ClientTest, AFloodIsReadNoFasterThanTheCallbacksTakeIt) {
  LoopbackPeer peer;
  auto client = makeClient();
  // Holding the receive callbacks lets the backlog grow until reading pauses.
  client->holdRecv(true);
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);
  constexpr int kBodies = 80;
  constexpr std::size_t kBodySize = 200'000;  // 16 MB in all, four times the backlog limit
  std::atomic<int> written{0};
  std::thread flood([&] {
    for (int i = 0; i < kBodies; ++i) {
      if (!connection->sendBytes(frameBytes(pattern(kBodySize, static_cast<std::uint8_t>(i))))) return;
      ++written;
    }
  });
  ASSERT_TRUE(eventually([&] { return client->isReadingPaused(); }, std::chrono::seconds(10)));
  const std::int64_t heldBytes = client->receiveBacklogBytes();
  // At most the limit plus one body, the one already being read when the limit was reached.
  EXPECT_LE(heldBytes, Client::kReceiveBacklogBytes + static_cast<std::int64_t>(kBodySize));
  EXPECT_LE(pools_->bodyPool()->liveCount(), ClientBufferPool::kMaxLive);

  client->holdRecv(false);
  // Releasing the hold drains the callbacks, and reading resumes until all 80 bodies are in.
  ASSERT_TRUE(client->waitForBodies(kBodies, 20000)) << "reading resumes as the callbacks drain";
  flood.join();
  const auto bodies = client->bodies();
  for (int i = 0; i < kBodies; ++i) EXPECT_EQ(bodies[i], pattern(kBodySize, static_cast<std::uint8_t>(i))) << i;
  EXPECT_TRUE(eventually([&] { return client->receiveBacklogBytes() == 0; }));
  EXPECT_FALSE(client->isReadingPaused());
  EXPECT_TRUE(client->disconnects().empty());
}

// A peer that stops reading: the send queue does not grow without end; the
// link is dropped (and comes back, as after any loss).
TEST_F(ClientTest, APeerThatStopsReadingLosesItsLinkInsteadOfGrowingTheQueue) {
  LoopbackPeer peer;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto silent = peer.nextConnection();  // accepts, never reads
  ASSERT_TRUE(silent);
  constexpr std::int32_t kBufferSize = 256 * 1024;
  std::int64_t mostQueued = 0;
  int sends = 0;
  // Stops at the first recorded disconnect or refused send; 120 × 256 KB is 30 MB offered.
  for (; sends < 120 && client->disconnects().empty(); ++sends) {  // 30 MB offered
    auto buffer = std::make_shared<Asio_Buffer>(kBufferSize);
    if (!client->send(buffer)) break;
    mostQueued = std::max(mostQueued, client->queuedBytes());
  }
  ASSERT_TRUE(client->waitForDisconnects(1, 10000)) << "after " << sends << " sends of 256 KB";
  // Overflowing the send backlog closes the link with no_buffer_space.
  EXPECT_EQ(client->disconnects()[0], boost::asio::error::no_buffer_space);
  // What waits (the limit) plus the write in flight, which after coalescing may hold as much.
  EXPECT_LE(mostQueued, 2 * Client::kSendBacklogBytes + kBufferSize);
  // The loss is handled like any other, so the client reconnects to the same listener.
  EXPECT_TRUE(peer.nextConnection(8000)) << "the link comes back by itself";
  EXPECT_TRUE(client->waitForReconnects(1));
}

TEST_F(ClientTest, CallbacksOfOneClientRunOneAtATimeUnlessParallel) {
  // Three callback threads, so overlap is possible; slowRecv_ makes each body callback slow enough
  // for overlaps to show.
  auto callbacks = ThreadPool::create(3);
  for (const bool parallel : {false, true}) {
    LoopbackPeer peer;
    auto client = RecordingClient::create(pools_, callbacks, io_, parallel);
    links_.push_back(client);
    client->slowRecv_ = true;
    ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
    auto connection = peer.nextConnection();
    ASSERT_TRUE(connection);
    std::vector<std::vector<std::uint8_t>> expected;
    for (int i = 0; i < 12; ++i) {
      expected.push_back(pattern(20, static_cast<std::uint8_t>(i)));
      ASSERT_TRUE(connection->sendBytes(frameBytes(expected.back())));
    }
    ASSERT_TRUE(client->waitForBodies(expected.size()));
    auto bodies = client->bodies();
    if (parallel) {
      EXPECT_GT(client->concurrentPeak(), 1) << "parallel callbacks overlap";
      // Parallel callbacks may finish out of order, so only the set of bodies is compared.
      std::sort(bodies.begin(), bodies.end());
      std::sort(expected.begin(), expected.end());
    } else {
      EXPECT_EQ(client->concurrentPeak(), 1) << "serialised callbacks never overlap";
    }
    EXPECT_EQ(bodies, expected) << (parallel ? "all delivered" : "all delivered, in order");
  }
  // Closes and clears these links here, because they use the local callbacks pool that is stopped
  // next; TearDown then finds none left.
  for (auto& link : links_) closeAndExpectReleased(link);
  links_.clear();
  callbacks->stop();
}

TEST_F(ClientTest, AThrowingCallbackIsContainedAndDeliveryGoesOn) {
  LoopbackPeer peer;
  auto client = makeClient();
  // The next two body callbacks throw; all four bodies must still be recorded and the link stay
  // up.
  client->throwOnNextBodies(2);
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(connection->sendBytes(frameBytes(pattern(8, static_cast<std::uint8_t>(i)))));
  ASSERT_TRUE(client->waitForBodies(4));
  EXPECT_TRUE(client->disconnects().empty());
  EXPECT_TRUE(eventually([&] {
    // The failure shows up in the log of the fixture's default callback pool, under the app folder
    // set in SetUp.
    const std::string log = readFile(temp_.path() + "/Log/1_threadPoolLogin_0.txt");
    return log.find("callback failure") != std::string::npos;
  })) << "logged on the default callback thread";
}

// A sender that closes right after its last message (a talk ending with the
// view) waits for the queue first: close alone drops what is still queued.
TEST_F(ClientTest, WaitUntilSentLetsASenderCloseWithoutLosingItsLastMessages) {
  LoopbackPeer peer;
  auto client = makeClient();
  ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), kLimitMs));
  auto connection = peer.nextConnection();
  ASSERT_TRUE(connection);
  // Far more than both socket buffers: most of it waits in the queue until the peer reads.
  const auto big = pattern(48u << 20, 3);
  const auto last = pattern(160, 9);
  ASSERT_TRUE(client->send(bufferWith(big)));
  ASSERT_TRUE(client->send(bufferWith(last)));
  // The peer reads nothing for these 100 ms, so the queue cannot empty.
  EXPECT_FALSE(client->waitUntilSent(100)) << "the peer has not read yet";

  // The peer pauses before the last 8 MB: they all fit into the kernel's
  // buffers, so the client's queue empties while much of them is neither
  // sent nor read, and a close (a reset) then would lose them.
  std::vector<std::uint8_t> received, tail;
  bool readAll = false;
  std::thread reader([&] {
    // head is 48 MiB - 8 MiB = 40 MiB. The last 8 MiB plus the small message are read after a 500
    // ms pause.
    const std::size_t head = big.size() - (8u << 20);
    if (!connection->readExactly(head, received, 20000)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    readAll = connection->readExactly(big.size() + last.size() - head, tail, 20000);
    received.insert(received.end(), tail.begin(), tail.end());
  });
  // Waits for the queue to empty before closing, so the reset from close does not drop the bytes
  // still queued.
  const bool sent = client->waitUntilSent(20000);
  client->close();
  reader.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(readAll) << "every byte arrives although the client closed at once";
  ASSERT_EQ(received.size(), big.size() + last.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), received.begin()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), received.end() - static_cast<std::ptrdiff_t>(last.size())));

  ASSERT_TRUE(client->waitForDisconnects(1));
  // After a close, waitUntilSent reports false instead of waiting.
  EXPECT_FALSE(client->waitUntilSent(1000)) << "a closed link has nothing that will be written";
}
