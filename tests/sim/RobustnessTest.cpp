// platform-sim against bytes no client should send, and against many
// clients at once: a bad client is disconnected alone.
#include <atomic>
#include <thread>

#include "tests/sim/LinkFixture.h"
#include "tests/sim/RawLink.h"
#include "wire/Base64.h"

using simtest::bytesOf;
using simtest::framed;
using simtest::RawLink;

namespace {

// One user and one node with cameras c1 and c2. The tests below expect node list "n1" and camera
// list "c1;c2".
const char* const kCatalogue = R"({
  "cameraDefaults": {"audio": {"codec": "none"}},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Site", "cameras": [{"id": "c1"}, {"id": "c2"}]}]
})";

class RobustnessTest : public simtest::SimLinkTest {
 protected:
  std::string config() const override { return kCatalogue; }
};

// payload('1', "ab") gives the four bytes '1','a','b',0, and without the terminator three.
std::vector<std::uint8_t> payload(char encoding, const std::string& text, bool terminated = true) {
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(encoding)};
  body.insert(body.end(), text.begin(), text.end());
  if (terminated) body.push_back(0);
  return body;
}

std::string base64(const std::string& text) {
  std::string out;
  base64Encode(text, out);
  return out;
}

struct Garbage {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

// Each entry is a whole byte sequence sent on its own link. The first three are bare headers: a
// length framing three bytes with no encoding byte, a large announced length followed by one body
// byte, and all bits set.
std::vector<Garbage> garbageKinds() {
  const std::string json = R"({"TimeSep":0,"appId":1,"clientType":2,"msgType":3,"params":{"userId":"u1"},"version":1})";
  std::string broken = base64(json);
  // Otherwise valid Base64 of the JSON above, with a line break at position 8.
  broken.insert(8, "\n");
  std::vector<std::uint8_t> random(64);
  // Deterministic filler bytes, after which the first byte is overwritten with 0xEE.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>((i * 151 + 7) % 256);
  random[0] = 0xEE;
  return {
      {"length 3", {3, 0, 0, 0, 'a', 'b', 'c'}},
      {"length 512 001", {0x01, 0xD0, 0x07, 0x00, '1'}},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Base64 with a bad character", framed(payload('1', "QUJD@@@@"))},
      {"Base64 with a line break", framed(payload('1', broken))},
      {"Base64 of a length not a multiple of 4", framed(payload('1', "QUJDR"))},
      {"JSON that does not parse", framed(payload('1', base64("{\"msgType\":3,")))},
      {"params holding an object", framed(payload('1', base64(R"({"msgType":3,"params":{"a":{"b":1}}})")))},
      {"no zero terminator", framed(payload('1', base64(json), false))},
      {"encoding type 2", framed(payload('2', base64(json)))},
      {"a media frame on the logic server", framed(bytesOf(std::string("V") + std::string(24, '\0') + "abcd"))},
      {"random bytes", framed(random)},
  };
}

// A good client queries on its own thread while each garbage kind goes out on a fresh link. Each
// bad link must be closed by the peer, and the good client must see no failed or wrong answer.
TEST_F(RobustnessTest, GarbageEndsOnlyTheLinkThatSentIt) {
  auto good = loggedIn("alice", "secret");
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, failed{0};
  // At least one request, however late the thread gets to run on a loaded
  // machine: the garbage below may all be sent before it starts.
  std::thread steady([&] {
    do {
      NodeListReply nodes;
      if (good->getNodeList("u1", nodes) && nodes.nodeIdList == "n1") ++answered;
      else ++failed;
    } while (!stop);
  });

  const auto kinds = garbageKinds();
  for (const Garbage& g : kinds) {
    SCOPED_TRACE(g.what);
    // A new link per kind, so each close can come only from that kind.
    RawLink bad(sim().logic().host, sim().logic().port);
    ASSERT_TRUE(bad.sendBytes(g.bytes));
    EXPECT_TRUE(bad.closedByPeer());
  }
  // A message of another kind of client is ignored, not punished.
  RawLink foreign(sim().logic().host, sim().logic().port);
  // The fourth argument is 3 here and left at its default on the next send. The first reply read
  // must answer the second message.
  ASSERT_TRUE(foreign.sendCommand(2, 0, {{"userName", "alice"}}, 3));
  ASSERT_TRUE(foreign.sendCommand(1, 0, {{"userName", "alice"}}));
  MessageEnvelope reply;
  ASSERT_TRUE(foreign.readCommand(reply));
  EXPECT_EQ(reply.msgType, 1) << "the foreign message got no answer, the next one did";
  EXPECT_EQ(reply.param("status"), "1");

  // A frame cut off by the peer's close harms nobody either.
  {
    RawLink cut(sim().logic().host, sim().logic().port);
    // Announces 100 body bytes but sends two; leaving the scope closes the link mid-frame.
    ASSERT_TRUE(cut.sendBytes(std::vector<std::uint8_t>{100, 0, 0, 0, '1', 'Q'}));
  }
  // Stopped only after every bad link, so the good client ran throughout.
  stop = true;
  steady.join();
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(failed.load(), 0);

  const std::string stats = sim().controlOk("stats");
  // The garbage counter must read the number of kinds sent.
  EXPECT_NE(stats.find("\"garbage\":" + std::to_string(kinds.size())), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"foreign\":1"), std::string::npos) << stats;
}

TEST_F(RobustnessTest, GarbageOnARelayEndsOnlyThatLink) {
  RawLink viewer(sim().relay().host, sim().relay().port);
  // The password is md5Upper of the whole id, since "c1" is shorter than five characters.
  ASSERT_TRUE(viewer.sendCommand(1, 1, {{"SxtId", "c1"}, {"PWD", mc::md5Upper("c1")}}));
  MessageEnvelope reply;
  ASSERT_TRUE(viewer.readCommand(reply));
  ASSERT_EQ(reply.param("status"), "1");
  for (const Garbage& g : garbageKinds()) {
    if (std::string(g.what) == "a media frame on the logic server") continue;  // a relay takes media frames
    SCOPED_TRACE(g.what);
    RawLink bad(sim().relay().host, sim().relay().port);
    ASSERT_TRUE(bad.sendBytes(g.bytes));
    EXPECT_TRUE(bad.closedByPeer());
  }
  // Talk-back audio whose lengths do not add up is garbage too.
  RawLink liar(sim().relay().host, sim().relay().port);
  // After the 21 header bytes only 300 payload bytes follow, not the count word 2 announces.
  std::vector<std::uint8_t> audio(21 + 300, 0);
  audio[0] = 'V';
  audio[3] = 0x41;   // tag "A" in bits 16-31 of word 0
  audio[9] = 0xF4;   // word 2: 500 payload bytes announced
  audio[10] = 0x01;
  ASSERT_TRUE(liar.sendBytes(framed(audio)));
  EXPECT_TRUE(liar.closedByPeer());

  // The good viewer still gets its answers.
  ASSERT_TRUE(viewer.sendCommand(17, 2, {}));
  ASSERT_TRUE(viewer.readCommand(reply));
  EXPECT_EQ(reply.msgType, 17);
  EXPECT_EQ(reply.TimeSep, 2);
}

TEST_F(RobustnessTest, ManyClientsAtOnceAreAllServed) {
  constexpr int kClients = 40;
  std::vector<std::shared_ptr<CServerLogic>> clients;
  // All 40 links connect before any thread starts, so logins and queries overlap.
  for (int i = 0; i < kClients; ++i) clients.push_back(connect(sim().logic()));
  std::atomic<int> served{0};
  std::vector<std::thread> threads;
  for (auto& client : clients)
    threads.emplace_back([&served, client] {
      if (client->login("alice", mc::md5Upper("secret"), "qvb") != kLoginSucceeded) return;
      NodeListReply nodes;
      CameraListReply cameras;
      std::string version;
      if (client->getNodeList("u1", nodes) && client->getCameraList("n1", cameras) &&
          client->getCatalogueVersion("u1", version) && cameras.cameraIdList == "c1;c2")
        ++served;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(served.load(), kClients);
  // The stats must count all 40 clients.
  EXPECT_NE(sim().controlOk("stats").find("\"clients\":" + std::to_string(kClients)), std::string::npos);
}

}  // namespace
