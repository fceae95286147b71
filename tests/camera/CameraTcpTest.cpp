/*
 * Tests CCameraTcp, the relay link, against a loopback RelayPeer. Incoming bodies are parsed into
 * the video and audio queues of a CBufferManage or handed to the owner as commands, and video
 * frames also publish a data rate or playback time and set the buffers' clock offset. Outgoing
 * talk audio and envelopes are framed for the peer, and connection events reach a RecordingOwner.
 * The link and the buffers read separate clocks backed by the test's atomics, so tests move time
 * by assignment. Because the link handles bodies in order, a trailing marker command tells when a
 * body has been handled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "camera/CCameraTcp.h"
#include "camera/RelayFrame.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "media/FrameHeader.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/camera/RelayBodies.h"
#include "tests/camera/RelayPeer.h"
#include "wire/ClientBufferPool.h"

namespace {

using namespace std::chrono_literals;
using mc::test::audioBody;
using mc::test::patternBytes;
using mc::test::VideoHeader;
using mc::test::videoBody;

// The owner of the link: remembers everything it is told.
class RecordingOwner : public ICameraNotify {
 public:
  // Called from the link's callback thread, so the copy is kept under the mutex; returning true
  // accepts the command.
  bool OnCommand(const MessageEnvelope& envelope) override {
    std::lock_guard lock(mutex);
    commands.push_back(envelope);
    return true;
  }
  void OnPlayTime(const std::string& text) override {
    std::lock_guard lock(mutex);
    playTimes.push_back(text);
  }
  // Event counters are atomic, so the test thread reads them without the mutex.
  void OnConnected() override { ++connected; }
  void OnReconnected() override { ++reconnected; }
  void OnDisconnected() override { ++disconnected; }
  void OnSent(const BufferPtr&, std::int32_t) override { ++sent; }

  std::size_t commandCount() const {
    std::lock_guard lock(mutex);
    return commands.size();
  }
  std::vector<std::string> times() const {
    std::lock_guard lock(mutex);
    return playTimes;
  }

  // Mutable so the const accessors can lock it.
  mutable std::mutex mutex;
  std::vector<MessageEnvelope> commands;
  std::vector<std::string> playTimes;
  std::atomic<int> connected{0}, reconnected{0}, disconnected{0}, sent{0};
};

class CameraTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool->init();
    camera->transpondIp = "127.0.0.1";
    camera->transpondPort = peer.portText();
    // The owner is set before any test connects, so the first connection event is counted.
    link->SetNotify(owner);
  }
  // The link is closed, the test's reference dropped, and the weak pointer must expire before the
  // callback pool is stopped.
  void TearDown() override {
    link->Close();
    std::weak_ptr<CCameraTcp> closed = link;
    link.reset();
    EXPECT_TRUE(mc::test::waitGone(closed));
    callbacks->stop();
  }

  void connect() {
    ASSERT_TRUE(link->Connect("cam-1"));
    ASSERT_TRUE(peer.waitConnections(1));
  }

  // Sends `body`, then a marker command; once the marker has reached the
  // owner the body has been handled (the link handles bodies in order).
  void sendAndSettle(const std::vector<std::uint8_t>& body) {
    peer.sendBody(body);
    settle();
  }
  // Any command reaching the owner raises the count; type 99 is used only as a marker.
  void settle() {
    const std::size_t before = owner->commandCount();
    peer.sendEnvelope(mc::test::relayMessage(99, {}));
    ASSERT_TRUE(mc::test::eventually([&] { return owner->commandCount() > before; }));
  }

  // Every queued video frame, made due by moving the buffers' clock far ahead.
  std::vector<VideoFramePtr> takeVideo() {
    // Moving the buffers' clock 1,000,000 ms past the link clock makes every queued frame due,
    // whatever the offset.
    bufferClock = linkClock + 1'000'000;
    std::vector<VideoFramePtr> frames;
    while (auto frame = buffers->PopVideoFrame()) frames.push_back(std::move(frame));
    return frames;
  }
  // Audio frames are popped without moving any clock.
  std::vector<AudioFramePtr> takeAudio() {
    std::vector<AudioFramePtr> frames;
    while (auto frame = buffers->PopAudioFrame()) frames.push_back(std::move(frame));
    return frames;
  }

  // Both clocks start at 50 000 ms; the link clock drives the rate window and the clock offset,
  // the buffers' clock drives release.
  std::atomic<std::uint32_t> linkClock{50'000};
  std::atomic<std::uint32_t> bufferClock{50'000};
  mc::test::RelayPeer peer;
  std::shared_ptr<ClientBufferPool> pool = ClientBufferPool::create();
  std::shared_ptr<ThreadPool> callbacks = ThreadPool::create(1);
  std::shared_ptr<ThreadPool> io = ThreadPool::create(1);
  SxtParamPtr camera = SxtParam::create("cam-1");
  std::shared_ptr<CBufferManage> buffers = std::make_shared<CBufferManage>([this] { return bufferClock.load(); });
  std::shared_ptr<CCameraTcp> link =
      std::make_shared<CCameraTcp>(camera, pool, callbacks, io, buffers, [this] { return linkClock.load(); });
  std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
};

struct MediaCase {
  std::string name;
  std::vector<std::uint8_t> body;
  bool video;                          // expected in the video queue
  bool audio;                          // expected in the audio queue
  std::vector<std::uint8_t> payload;   // what the queued record must hold
};

// Cuts a copy of body to size bytes, giving a body that ends inside its header.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> body, std::size_t size) {
  body.resize(size);
  return body;
}

TEST_F(CameraTcpTest, MediaBodiesAreQueuedOnlyWhenTheirLengthsAgree) {
  connect();
  const auto p100 = patternBytes(100);
  const auto p300 = patternBytes(300);
  const auto p500 = patternBytes(500);
  // The largest video payload one body may carry.
  const auto big = patternBytes(mc::relay::kMaxVideoPayload, 7);
  const auto g711 = patternBytes(160, 3);
  const std::uint32_t aac = mc::media::makeAudioFormatWord({8000, 16, 1, mc::media::kCodecAac});
  // Header bits the link must pass through to the queued frame unchanged.
  VideoHeader odd;
  odd.lowBits0 = 0xBEEF;
  odd.highBits2 = 0x7F;
  // Tag 'R' marks playback video and is queued like live video; 'X' is unknown and dropped.
  VideoHeader playback;
  playback.tag = 'R';
  VideoHeader unknown;
  unknown.tag = 'X';

  // A video body is a tag byte and six words (25 bytes) before its payload; it is queued only when
  // its declared length equals the bytes carried, and never for length 0. Audio declaring less
  // than it carries is kept cut to the declared length, more is dropped; its lengths run from 1 to
  // 102399.
  const std::vector<MediaCase> cases = {
      {"a 25-byte video body declaring 0 bytes", videoBody({}, {}), false, false, {}},
      {"a 125-byte video body declaring 100 bytes", videoBody({}, p100), true, false, p100},
      {"a video body declaring one byte more than it carries", videoBody({}, p100, 101), false, false, {}},
      {"a video body declaring one byte less than it carries", videoBody({}, p100, 99), false, false, {}},
      {"bits the link does not interpret", videoBody(odd, p100), true, false, p100},
      {"the largest video payload a body can carry", videoBody({}, big), true, false, big},
      {"a playback video frame", videoBody(playback, p100), true, false, p100},
      {"a video body cut inside its header", truncated(videoBody({}, p100), 20), false, false, {}},
      {"a body too short to carry a tag", {'V', 0, 0, 0x56}, false, false, {}},
      {"an unknown tag", videoBody(unknown, p100), false, false, {}},
      {"audio declaring 500 bytes but carrying 300", audioBody('A', aac, p300, 500), false, false, {}},
      {"audio declaring 300 bytes but carrying 500", audioBody('A', aac, p500, 300), false, true, p300},
      {"audio declaring 0 bytes", audioBody('A', aac, p100, 0), false, false, {}},
      {"audio of the largest length a record takes", audioBody('A', aac, patternBytes(102399)), false, true,
       patternBytes(102399)},
      {"audio one byte above that", audioBody('A', aac, patternBytes(102400)), false, false, {}},
      {"playback audio", audioBody('P', aac, g711), false, true, g711},
      {"an audio body cut inside its header", truncated(audioBody('A', aac, {}), 17), false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sendAndSettle(c.body);
    auto video = takeVideo();
    auto audio = takeAudio();
    ASSERT_EQ(video.size(), c.video ? 1u : 0u);
    ASSERT_EQ(audio.size(), c.audio ? 1u : 0u);
    if (c.video) {
      const auto& frame = *video.front();
      // Queued headers hold the body's words starting after the tag byte: six for video, five for
      // audio.
      for (int i = 0; i < 6; ++i) EXPECT_EQ(frame.header[i], mc::test::wordAt(c.body, 1 + 4 * i)) << "word " << i;
      ASSERT_EQ(frame.payloadLength(), c.payload.size());
      EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), frame.payload.begin()));
      // Video frames are returned to the buffers after checking.
      buffers->ReleaseVideoFrame(std::move(video.front()));
    }
    if (c.audio) {
      const auto& frame = *audio.front();
      for (int i = 0; i < 5; ++i) EXPECT_EQ(frame.header[i], mc::test::wordAt(c.body, 1 + 4 * i)) << "word " << i;
      ASSERT_EQ(frame.payloadLength(), c.payload.size());
      EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), frame.payload.begin()));
    }
  }
}

TEST_F(CameraTcpTest, PublishesTheDataRateOnceASecondOnLiveVideo) {
  connect();
  AppContext& app = AppContext::instance();
  // Clears the application-wide byte counter left by earlier traffic.
  app.takeReceivedBytes();
  // L is the whole body: a 25-byte header plus 975 payload bytes.
  const auto video1000 = videoBody({}, patternBytes(975));  // L = 1000
  ASSERT_EQ(video1000.size(), 1000u);

  // The first video frame publishes at once (nothing was published before).
  sendAndSettle(video1000);
  EXPECT_EQ(camera->statusText(), "0KB");
  EXPECT_EQ(app.takeReceivedBytes(), 1000);

  // Audio bodies count; a command body does not; publication waits for a
  // video frame more than 1000 ms after the last one.
  linkClock = 50'400;
  sendAndSettle(audioBody('A', 0, patternBytes(1026)));  // L = 1047
  linkClock = 51'001;
  // 2047 / 1024 gives 1, shown as "1KB".
  sendAndSettle(video1000);  // 1047 + 1000 = 2047 bytes
  EXPECT_EQ(camera->statusText(), "1KB");
  EXPECT_EQ(app.takeReceivedBytes(), 2047);

  linkClock = 51'500;
  sendAndSettle(audioBody('A', 0, patternBytes(2)));  // L = 23
  linkClock = 52'002;
  // 1023 bytes round down to 0.
  sendAndSettle(video1000);  // 23 + 1000 = 1023 bytes
  EXPECT_EQ(camera->statusText(), "0KB");
  EXPECT_EQ(app.takeReceivedBytes(), 1023);

  // Exactly 1000 ms later is not yet "more than a second".
  linkClock = 53'002;
  sendAndSettle(video1000);
  EXPECT_EQ(app.takeReceivedBytes(), 0);
  linkClock = 53'003;
  camera->setStatusText("old");
  // 1001 ms after the last publication the two held 1000-byte frames publish: 2000 / 1024 gives
  // "1KB".
  sendAndSettle(video1000);
  EXPECT_EQ(camera->statusText(), "1KB");
  EXPECT_EQ(app.takeReceivedBytes(), 2000);
}

TEST_F(CameraTcpTest, PlaybackVideoReportsItsRecordingTimeInsteadOfTheRate) {
  connect();
  AppContext::instance().takeReceivedBytes();
  VideoHeader frame;
  frame.tag = 'R';
  // Year bits 2, month 3, day 15, hour 8, minute 5.
  frame.recordTime = 2u | 3u << 6 | 15u << 10 | 8u << 15 | 5u << 20;
  sendAndSettle(videoBody(frame, patternBytes(50)));
  linkClock = 51'001;
  // Every field at its largest; year 63 reads as 2075.
  frame.recordTime = 63u | 12u << 6 | 31u << 10 | 23u << 15 | 59u << 20;
  sendAndSettle(videoBody(frame, patternBytes(50)));
  linkClock = 51'500;  // within the second: no report
  sendAndSettle(videoBody(frame, patternBytes(50)));

  // Only the first frame and the one more than a second later report a time.
  EXPECT_EQ(owner->times(), (std::vector<std::string>{"2014-03-15 08:05", "2075-12-31 23:59"}));
  // Playback frames leave the title and the received-byte count alone.
  EXPECT_EQ(camera->statusText(), "");
  EXPECT_EQ(AppContext::instance().takeReceivedBytes(), 0);
}

TEST_F(CameraTcpTest, TheFirstVideoFrameAfterEachConnectionSetsTheClockOffsetAndFasterOnesLowerIt) {
  // A frame is held while the buffers' clock is within 500 ms of its
  // timestamp moved by the offset, and goes at once when far from it.
  auto heldNow = [&] {
    bufferClock = linkClock.load();
    return buffers->PopVideoFrame() == nullptr && buffers->videoQueued() == 1;
  };
  VideoHeader header;
  connect();

  // Arriving at 50 000 with timestamp 1000 sets offset 49 000, so the frame is due at 50 000,
  // which is within 500 ms of now.
  header.timestamp = 1000;  // offset = 50 000 - 1000
  sendAndSettle(videoBody(header, patternBytes(10)));
  EXPECT_TRUE(heldNow());
  takeVideo();

  // 50 000 - 6000 = 44 000 is below 49 000, so the offset is lowered.
  header.timestamp = 6000;  // came 5 s faster than the first: the offset moves to 44 000
  header.sequence = 2;
  sendAndSettle(videoBody(header, patternBytes(10)));
  EXPECT_TRUE(heldNow());
  EXPECT_EQ(buffers->clockOffsetMs(), 44'000);
  takeVideo();

  // 50 000 - 0 = 50 000 is above 44 000, so the offset stays; due at 44 000, the frame is 6 s
  // overdue.
  header.timestamp = 0;  // slower than that: the offset stays, so it is 6 s late and goes at once
  header.sequence = 3;
  sendAndSettle(videoBody(header, patternBytes(10)));
  EXPECT_FALSE(heldNow());
  EXPECT_EQ(buffers->clockOffsetMs(), 44'000);
  takeVideo();

  // After reconnecting, the first frame sets the offset afresh: 60 000 - 6000 = 54 000, higher
  // than before.
  peer.dropConnections();
  ASSERT_TRUE(peer.waitConnections(2));
  ASSERT_TRUE(mc::test::eventually([&] { return owner->reconnected == 1; }));
  linkClock = 60'000;
  header.timestamp = 6000;  // first frame of the new connection: offset 54 000, later than before
  header.sequence = 4;
  sendAndSettle(videoBody(header, patternBytes(10)));
  EXPECT_TRUE(heldNow());
}

TEST_F(CameraTcpTest, TalkBackAudioGoesOutAsOneAudioFrame) {
  connect();
  const auto encoded = patternBytes(160, 0x40);
  auto record = std::make_shared<StreamAudioData>();
  record->encodedData = encoded.data();
  record->encodedLength = 160;
  record->sampleRate = 8000;
  record->bitsPerSample = 16;
  record->channels = 1;
  record->talkIndex = 7;
  record->codec = 3;
  ASSERT_TRUE(link->SendAudio(record));
  ASSERT_TRUE(peer.waitMediaFrames(1));

  const auto frame = peer.mediaFrames().front();
  // A 4-byte length word of 181, then the 'V' tag, five header words (20 bytes) and the 160-byte
  // payload.
  ASSERT_EQ(frame.size(), 185u);
  EXPECT_EQ(mc::test::wordAt(frame, 0), 181u);
  EXPECT_EQ(frame[4], 'V');
  EXPECT_EQ(mc::test::wordAt(frame, 5), 0x00410000u);
  EXPECT_EQ(mc::test::wordAt(frame, 9), 7u);
  EXPECT_EQ(mc::test::wordAt(frame, 13), 160u);
  // The format word packs the sample rate in the low 16 bits, bits per sample from bit 16,
  // channels from bit 24 and codec from bit 28.
  EXPECT_EQ(mc::test::wordAt(frame, 17), 8000u | 16u << 16 | 1u << 24 | 3u << 28);
  EXPECT_EQ(mc::test::wordAt(frame, 21), 0u);
  EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), frame.begin() + 25));

  // Nothing to send, or no link: refused, nothing queued.
  auto empty = std::make_shared<StreamAudioData>();
  EXPECT_FALSE(link->SendAudio(empty));
  EXPECT_FALSE(link->SendAudio(nullptr));
  link->Close();
  ASSERT_TRUE(peer.waitOpenConnections(0));
  EXPECT_FALSE(link->SendAudio(record));
  EXPECT_FALSE(link->SendEnvelope(mc::test::relayMessage(9, {{"PTZCommand", "1"}})));
  // The pause would let any wrongly sent frame reach the peer before the count is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(peer.mediaFrames().size(), 1u);
}

TEST_F(CameraTcpTest, OnlyWellFormedCommandBodiesReachTheOwner) {
  connect();
  // A well-formed command body starts with '1', carries Base64 and ends in a zero byte; each of
  // these breaks one of those rules.
  const std::vector<std::vector<std::uint8_t>> dropped = {
      {'2', 'e', 'y', 'J', 0},        // another kind
      {'1', '%', '%', '%', '%', 0},   // not Base64
      {'1', 'e', 'y', 'J', 'h'},      // no terminating zero
  };
  for (const auto& body : dropped) peer.sendBody(body);
  // The last argument is the TimeSep, 42, which must reach the owner unchanged.
  peer.sendEnvelope(mc::test::relayMessage(15, {{"status", "1"}, {"errorMsg", "ok"}}, 42));
  ASSERT_TRUE(mc::test::eventually([&] { return owner->commandCount() == 1; }));
  // The pause lets any wrongly accepted body reach the owner before the list is checked.
  std::this_thread::sleep_for(50ms);
  // The list is read directly, so the owner's mutex is held.
  std::lock_guard lock(owner->mutex);
  ASSERT_EQ(owner->commands.size(), 1u);
  EXPECT_EQ(owner->commands[0].msgType, 15);
  EXPECT_EQ(owner->commands[0].TimeSep, 42);
  EXPECT_EQ(owner->commands[0].param("errorMsg"), "ok");
}

TEST_F(CameraTcpTest, SentEnvelopesArriveFramedAndTheOwnerHearsTheLinkEvents) {
  connect();
  EXPECT_TRUE(mc::test::eventually([&] { return owner->connected == 1; }));
  ASSERT_TRUE(link->SendEnvelope(mc::test::relayMessage(9, {{"PTZCommand", "5"}}, 7)));
  const auto command = peer.waitCommand(9);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->param("PTZCommand"), "5");
  EXPECT_EQ(command->TimeSep, 7);
  // The owner hears of each envelope written to the relay.
  EXPECT_TRUE(mc::test::eventually([&] { return owner->sent >= 1; }));

  // Dropping the connection gives one disconnection and then one reconnection, and the login key
  // is kept for it.
  peer.dropConnections();
  EXPECT_TRUE(mc::test::eventually([&] { return owner->disconnected == 1; }));
  EXPECT_TRUE(mc::test::eventually([&] { return owner->reconnected == 1; }));
  EXPECT_EQ(link->LoginKey(), "cam-1");

  // After Close the owner hears nothing more, not even the disconnection.
  link->Close();
  ASSERT_TRUE(peer.waitOpenConnections(0));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(owner->disconnected, 1);
  EXPECT_EQ(owner->reconnected, 1);
  // The first connection and the reconnection; none after Close.
  EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST_F(CameraTcpTest, ConnectRefusesMissingAddressesAndUnreachableRelays) {
  struct Case {
    const char* name;
    std::string key, ip, port;
  };
  // A peer that is not listening gives a port where the connection is refused.
  mc::test::RelayPeer closed;
  closed.stopListening();
  const std::vector<Case> cases = {
      {"no login key", "", "127.0.0.1", peer.portText()},
      {"no relay address", "cam-1", "", peer.portText()},
      {"no relay port", "cam-1", "127.0.0.1", ""},
      {"a port that is not a number", "cam-1", "127.0.0.1", "relay"},
      {"nobody listening", "cam-1", "127.0.0.1", closed.portText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    camera->transpondIp = c.ip;
    camera->transpondPort = c.port;
    // Built without a clock function, as a separate link for each case.
    auto other = std::make_shared<CCameraTcp>(camera, pool, callbacks, io, buffers);
    EXPECT_FALSE(other->Connect(c.key));
    // A failed Connect leaves the link closed.
    EXPECT_TRUE(other->isClosed());
    other->Close();
    std::weak_ptr<CCameraTcp> closed = other;
    other.reset();
    EXPECT_TRUE(mc::test::waitGone(closed));
  }
  // Not one case connected to the listening peer.
  EXPECT_EQ(peer.connectionsAccepted(), 0);
}

// Zero reads as 2012-00-00 00:00: the year offset is added to 2012 and other fields print as
// two-digit numbers even when out of range.
TEST(RelayFrameTest, PlayTimeTextOfWordFive) {
  struct Case {
    std::uint32_t word5;
    const char* text;
  };
  const Case cases[] = {
      {2u | 3u << 6 | 15u << 10 | 8u << 15 | 5u << 20, "2014-03-15 08:05"},
      {0, "2012-00-00 00:00"},
      {0xFFFFFFFFu, "2075-15-31 31:63"},  // every bit set: fields read as they are
  };
  for (const auto& c : cases) EXPECT_EQ(mc::relay::formatPlayTime(c.word5), c.text) << c.word5;
}

}  // namespace
