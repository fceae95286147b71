/*
 * Replays each stored fuzz seed file through the fuzz entry points as ordinary tests. A helper
 * loads each regular file under MC_FUZZ_CORPUS_DIR/<target> as a name and its bytes, sorted by
 * name. Each test asserts that the corpus is not empty, feeds it every file and expects the entry
 * to return 0, tagging any failure with the file name. The loopback test drives the read_loop
 * seeds into a real Client through a LoopbackPeer, using the fuzz target's layout: the first byte
 * picks the read sizes and the rest is the stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/link/LinkFuzzEntries.h"
#include "fuzz/wire/WireFuzzEntries.h"
#include "tests/link/ClientFixture.h"

using namespace mc::test;

namespace {

// Entries that are not regular files, such as subdirectories, are skipped. Each file is read
// whole, so an empty file gives an empty vector.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> corpus(const std::string& target) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(MC_FUZZ_CORPUS_DIR) + "/" + target)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(entry.path().filename().string(),
                       std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  // Pairs compare by name first, so replay order and failure traces match on every run;
  // directory_iterator order is unspecified.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(FuzzCorpus, ParsePayloadSeedsReplay) {
  const auto files = corpus("parse_payload");
  // Keeps the test from passing with no seeds at all.
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(wire_fuzz::parsePayloadEntry(bytes.data(), bytes.size()), 0);
  }
}

TEST(FuzzCorpus, ReadLoopSeedsReplay) {
  const auto files = corpus("read_loop");
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(wire_fuzz::readLoopEntry(bytes.data(), bytes.size()), 0);
  }
}

// Seeds and regression inputs of the logic-server replies, through a link
// connected to a loopback server as in the fuzz target.
TEST(FuzzCorpus, ServerRepliesReplay) {
  const auto files = corpus("server_replies");
  ASSERT_FALSE(files.empty());
  // Built once and reused for every seed in turn.
  link_fuzz::ServerReplies replies;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(replies.run(bytes.data(), bytes.size()), 0);
  }
}

// The same seeds, sent by a peer in the same read sizes, through a real Client.
using FuzzCorpusOverLoopback = LinkFixture;

TEST_F(FuzzCorpusOverLoopback, ReadLoopSeedsReachAClientAsFramesOrAClose) {
  for (const auto& [name, bytes] : corpus("read_loop")) {
    SCOPED_TRACE(name);
    // The first byte is the read-size selector, so a seed needs at least one byte; otherwise
    // bytes.size() - 1 below would wrap.
    ASSERT_FALSE(bytes.empty());
    bool badLength = false;
    // The frames the reference reader yields for the stream after the selector byte; badLength
    // reports whether that reference met a bad length.
    const auto expected = wire_fuzz::referenceFrames(bytes.data() + 1, bytes.size() - 1, badLength);

    LoopbackPeer peer;
    auto client = makeClient();
    ASSERT_TRUE(client->connect("127.0.0.1", peer.port(), 3000));
    auto connection = peer.nextConnection();
    ASSERT_TRUE(connection);
    std::size_t at = 1;
    // Sends the stream in the chunk sizes the fuzz target uses for this selector byte, so the
    // client sees the same read boundaries.
    for (const std::size_t size : wire_fuzz::readSizes(bytes[0], bytes.size() - 1)) {
      if (!connection->sendBytes(bytes.data() + at, size)) break;  // closed by the client
      at += size;
    }
    // A bad length must close the link once with an error code that tests false. Otherwise the
    // client gets 50 ms and must still show no disconnect.
    if (badLength) {
      ASSERT_TRUE(client->waitForDisconnects(1));
      EXPECT_FALSE(client->disconnects()[0]);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(client->disconnects().empty());
    }
    // Frames before a bad length still arrive, so the bodies are compared in both cases.
    ASSERT_TRUE(client->waitForBodies(expected.size()));
    EXPECT_EQ(client->bodies(), expected);
  }
}
