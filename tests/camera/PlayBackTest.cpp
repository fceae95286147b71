/*
 * Tests the playback client against a local relay peer: the fixture aims a camera's relay address
 * at the peer, opens a CCameraPlayBack over it and records what the playback page is told. The
 * peer logs each command the client sends, which tests fetch by message type, and answers through
 * a responder a test installs; replies and bodies can also be pushed unasked. A search blocks
 * until its reply is taken or its wait runs out, so a responder runs while SearchRecord is still
 * waiting and can look at the playback from inside. Record-search parsing is also checked on its
 * own, without a link.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "camera/CCameraPlayBack.h"
#include "camera/RecordSearch.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/camera/RelayBodies.h"
#include "tests/camera/RelayPeer.h"
#include "wire/ClientBufferPool.h"

namespace {

using namespace std::chrono_literals;
using mc::test::relayMessage;
using mc::test::replyTo;
using Params = std::map<std::string, std::string>;
using Segments = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Days and time items pair up by position after splitting on ';', and stretches split on '|'; e.g.
// "d1;d2;d1" with "0-10;20-30;40-50|60-70" gives d1 its 0-10, then 40-50 and 60-70 appended later,
// while d1 keeps its first place. An empty item drops its day, but an item whose stretches are all
// unusable still lists it.
TEST(RecordSearchTest, DaysAndStretchesOfASearchReply) {
  struct Case {
    const char* name;
    const char* data;
    const char* time;
    bool ok;
    std::vector<RecordDay> days;
  };
  // Used by the case where 99999999999 does not fit a 32-bit start and is expected to read as this
  // maximum.
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {"a day without stretches is not listed", "2014-07-01;2014-07-02", "0-60|120-150;", true,
       {{"2014-07-01", {{0, 60}, {120, 150}}}}},
      {"three days, two items", "2014-07-01;2014-07-02;2014-07-03", "0-60;1-2", false, {}},
      {"a day named twice collects both, in reply order", "d1;d2;d1", "0-10;20-30;40-50|60-70", true,
       {{"d1", {{0, 10}, {40, 50}, {60, 70}}}, {"d2", {{20, 30}}}}},
      {"three parts are skipped, -5 reads as 0 to 5", "d1", "100-200-300|-5", true, {{"d1", {{0, 5}}}}},
      {"an item with no usable stretch still lists its day", "d1", "100-200-300", true, {{"d1", {}}}},
      {"empty stretches are skipped", "d1;d2", "||5-6||;", true, {{"d1", {{5, 6}}}}},
      {"nothing found", "", "", true, {}},
      {"numbers read as far as they go", "d1", "7a-x|99999999999-1440", true, {{"d1", {{7, 0}, {kMax, 1440}}}}},
      {"a trailing day separator", "d1;", "0-1", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stale entry must be gone after every call, failing ones included: three days against two
    // items yields false and an empty list.
    std::vector<RecordDay> days{{"stale", {{1, 2}}}};
    EXPECT_EQ(mc::relay::parseRecordSearch(c.data, c.time, days), c.ok);
    EXPECT_EQ(days, c.days);
  }
}

// The playback page: remembers what it is told.
class RecordingPage : public IPlayBackNotify {
 public:
  // Called from the playback's own threads, hence the lock; tests read `times` under the same
  // mutex.
  void OnPlayTime(const SxtParamPtr& camera, const std::string& text) override {
    std::lock_guard lock(mutex);
    times.emplace_back(camera, text);
  }
  // Only counts; the state tests compare this running total after each reply.
  void OnPlayStateChanged() override { ++refreshes; }

  std::size_t timeCount() const {
    std::lock_guard lock(mutex);
    return times.size();
  }

  mutable std::mutex mutex;
  std::vector<std::pair<SxtParamPtr, std::string>> times;
  std::atomic<int> refreshes{0};
};

// Members are destroyed in reverse order, so playback goes before the camera, pools, peer, page
// and panes it uses; panes must outlive it because the pipeline's target factory keeps a pointer
// to them.
class PlayBackTest : public ::testing::Test {
 protected:
  // The buffer pool is initialised before any link can use it, and the camera's relay address is
  // aimed at the peer so Open connects there.
  void SetUp() override {
    pool->init();
    camera->transpondIp = "127.0.0.1";
    camera->transpondPort = peer.portText();
    playback->SetNotify(&page);
  }
  // The link must be drained before the callback pool stops, or a handler left queued would keep
  // the link and its buffers alive; the drain result is checked so a leak fails the test.
  void TearDown() override {
    EXPECT_TRUE(mc::test::closeAndDrain(*playback));
    playback.reset();
    callbacks->stop();
  }
  // Waiting for the login command (type 1) ensures the link is up before a test sends anything.
  void open() {
    ASSERT_TRUE(playback->Open(kPlaybackId, 9, 0, 0, 0, 0));
    ASSERT_TRUE(peer.waitCommand(1));
  }
  // Answers searches with these params.
  void answerSearch(Params params) {
    // Only search requests (type 4) get an answer, echoing their TimeSep through replyTo; any
    // other command gets none.
    peer.setResponder([params](const MessageEnvelope& request) {
      std::vector<MessageEnvelope> replies;
      if (request.msgType == 4) replies.push_back(replyTo(request, params));
      return replies;
    });
  }
  // Sends a relay message, then a relay notice as a marker; once the
  // marker's text is in the title the message has been handled.
  void sendAndSettle(const MessageEnvelope& message) {
    // Relies on the link handling messages in the order they arrive and on a type 15 notice
    // setting the camera's status text from errorMsg; the counter keeps each mark distinct so an
    // earlier mark can't end the wait.
    peer.sendEnvelope(message);
    const std::string mark = "mark-" + std::to_string(++marks);
    peer.sendEnvelope(relayMessage(15, {{"errorMsg", mark}}));
    ASSERT_TRUE(mc::test::eventually([&] { return camera->statusText() == mark; }));
  }

  static constexpr const char* kPlaybackId = "PB-20240101-0001";
  int marks = 0;
  mc::test::OffscreenPanes panes;
  RecordingPage page;
  mc::test::RelayPeer peer;
  std::shared_ptr<ClientBufferPool> pool = ClientBufferPool::create();
  std::shared_ptr<ThreadPool> callbacks = ThreadPool::create(2);
  std::shared_ptr<ThreadPool> io = ThreadPool::create(1);
  SxtParamPtr camera = SxtParam::create("cam-7");
  std::shared_ptr<CCameraPlayBack> playback =
      std::make_shared<CCameraPlayBack>(camera, pool, callbacks, io, panes.pipeline());
};

// The login carries the playback id as SxtId, not the camera's own id cam-7.
TEST_F(PlayBackTest, LogsInWithThePlaybackId) {
  open();
  const auto login = peer.waitCommand(1);
  EXPECT_EQ(login->params, (Params{{"SxtId", kPlaybackId}, {"PWD", "5ECBCC6538BEF58A7D2EA1E0C8BB58F2"}}));
}

// The reply pairs "2024-01-01" with "0-60|600-720" and "2024-01-02" with "480-1440", giving two
// days with two and one stretches; the responder also samples GetRecords while the search is
// asking.
TEST_F(PlayBackTest, ASearchFillsTheRecordedDays) {
  open();
  std::atomic<int> shownWhileAsking{-1};
  peer.setResponder([&](const MessageEnvelope& request) {
    std::vector<MessageEnvelope> replies;
    if (request.msgType != 4) return replies;
    std::vector<RecordDay> shown;
    playback->GetRecords(shown);
    shownWhileAsking = static_cast<int>(shown.size());
    replies.push_back(replyTo(request, {{"status", "1"}, {"data", "2024-01-01;2024-01-02"},
                                        {"time", "0-60|600-720;480-1440"}}));
    return replies;
  });
  std::string error;
  ASSERT_TRUE(playback->SearchRecord("0", "2024-01-01 00:00:00", "2024-01-02 23:59:59", error)) << error;
  const auto request = peer.waitCommand(4);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params,
            (Params{{"type", "0"}, {"startTime", "2024-01-01 00:00:00"}, {"stopTime", "2024-01-02 23:59:59"}}));
  std::vector<RecordDay> days;
  playback->GetRecords(days);
  EXPECT_EQ(days, (std::vector<RecordDay>{{"2024-01-01", {{0, 60}, {600, 720}}}, {"2024-01-02", {{480, 1440}}}}));

  // A second search clears the shown result before it asks.
  playback->playState = 0;
  // The first search left two days, so shownWhileAsking reading 0 shows the list was cleared
  // before the request went out; playState was forced to 0 so the later check shows it reads 1
  // after this search.
  ASSERT_TRUE(playback->SearchRecord("1", "2024-01-01 00:00:00", "2024-01-01 23:59:59", error));
  EXPECT_EQ(shownWhileAsking, 0);
  EXPECT_EQ(playback->playState, 1);
}

// The stale reply's TimeSep is 10000 below the request's and arrives first; the client must pass
// over it and take the matching one, so only 2024-01-01 0-60 remains.
TEST_F(PlayBackTest, ASearchTakesOnlyTheReplyCarryingItsTimeSep) {
  open();
  peer.setResponder([](const MessageEnvelope& request) {
    std::vector<MessageEnvelope> replies;
    if (request.msgType != 4) return replies;
    // The late answer of an earlier search comes first.
    MessageEnvelope late = replyTo(request, {{"status", "1"}, {"data", "2023-12-31"}, {"time", "0-1"}});
    late.TimeSep = request.TimeSep - 10000;
    replies.push_back(late);
    replies.push_back(replyTo(request, {{"status", "1"}, {"data", "2024-01-01"}, {"time", "0-60"}}));
    return replies;
  });
  std::string error;
  ASSERT_TRUE(playback->SearchRecord("0", "2024-01-01 00:00:00", "2024-01-01 23:59:59", error)) << error;
  std::vector<RecordDay> days;
  playback->GetRecords(days);
  EXPECT_EQ(days, (std::vector<RecordDay>{{"2024-01-01", {{0, 60}}}}));
}

// Each case first runs a good search so there are days to lose; the failing search must clear them
// and fill `error`, with the relay's errorMsg when status is 0 and a fixed message when the day
// and time lists differ in length (three against two).
TEST_F(PlayBackTest, FailedSearchesSayWhyAndLeaveNoDays) {
  struct Case {
    const char* name;
    Params reply;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"the relay refuses", {{"status", "0"}, {"errorMsg", "设备不在线"}, {"data", "d1"}, {"time", "0-1"}}, "设备不在线"},
      {"lists of different lengths", {{"status", "1"}, {"data", "d1;d2;d3"}, {"time", "0-1;2-3"}}, "数据异常"},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerSearch({{"status", "1"}, {"data", "d0"}, {"time", "0-1"}});
    std::string error;
    ASSERT_TRUE(playback->SearchRecord("0", "a", "b", error));
    answerSearch(c.reply);
    EXPECT_FALSE(playback->SearchRecord("0", "a", "b", error));
    EXPECT_EQ(error, c.error);
    std::vector<RecordDay> days;
    playback->GetRecords(days);
    EXPECT_TRUE(days.empty());
  }
}

// Before open there is no link, so the search fails at once with the disconnected message; after
// open nobody answers, so it fails only when its wait runs out.
TEST_F(PlayBackTest, ASearchWithoutALinkOrWithoutAnAnswerFails) {
  std::string error;
  EXPECT_FALSE(playback->SearchRecord("0", "a", "b", error));
  EXPECT_EQ(error, "网络断开");

  open();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(playback->SearchRecord("0", "a", "b", error));
  EXPECT_EQ(error, "请求超时");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 9900ms);  // the search waits 10 s, not 5
}

// Cases run in order on one link and their expected state, speed and refresh count carry over:
// state replies (type 8) set playState from type, reading 0 when absent, and refresh each time;
// speed replies (5 and 6) set the speed and refresh only when speed is present; seek replies (7)
// and unknown types change nothing.
TEST_F(PlayBackTest, StateAndSpeedRepliesUpdateThePlaybackAndRefreshThePage) {
  open();
  struct Case {
    const char* name;
    MessageEnvelope reply;
    std::int32_t state;
    double speed;
    int refreshes;
  };
  const std::vector<Case> cases = {
      {"paused", relayMessage(8, {{"type", "0"}}), 0, 1.0, 1},
      {"a state reply without type", relayMessage(8, {}), 0, 1.0, 1},
      {"playing", relayMessage(8, {{"type", "1"}}), 1, 1.0, 2},
      {"faster", relayMessage(5, {{"speed", "2.0"}}), 1, 2.0, 3},
      {"slower", relayMessage(6, {{"speed", "0.5"}}), 1, 0.5, 4},
      {"a speed reply without speed", relayMessage(6, {{"status", "1"}}), 1, 0.5, 4},
      {"a seek reply", relayMessage(7, {{"status", "1"}}), 1, 0.5, 4},
      {"anything else", relayMessage(42, {{"type", "0"}, {"speed", "8"}}), 1, 0.5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sendAndSettle(c.reply);
    EXPECT_EQ(playback->playState, c.state);
    EXPECT_DOUBLE_EQ(playback->GetSpeed(), c.speed);
    EXPECT_EQ(page.refreshes, c.refreshes);
  }
}

// Without a link every command returns false. Faster and Slower send no params; Seek sends posTime
// and SetPlayState sends the state as type.
TEST_F(PlayBackTest, PlaybackCommandsGoOutOnTheLink) {
  EXPECT_FALSE(playback->Seek("2024-01-01 08:30:00"));
  EXPECT_FALSE(playback->Faster());
  EXPECT_FALSE(playback->Slower());
  EXPECT_FALSE(playback->SetPlayState(0));
  open();
  EXPECT_TRUE(playback->Seek("2024-01-01 08:30:00"));
  EXPECT_TRUE(playback->Faster());
  EXPECT_TRUE(playback->Slower());
  EXPECT_TRUE(playback->SetPlayState(0));
  struct Sent {
    std::int32_t msgType;
    Params params;
  };
  const Sent expected[] = {
      {7, {{"posTime", "2024-01-01 08:30:00"}}}, {5, {}}, {6, {}}, {8, {{"type", "0"}}}};
  for (const auto& e : expected) {
    const auto command = peer.waitCommand(e.msgType);
    ASSERT_TRUE(command) << e.msgType;
    EXPECT_EQ(command->params, e.params) << e.msgType;
  }
}

// A body tagged 'R' carries the recording time in header word 5; the page gets one OnPlayTime with
// the camera and the time formatted to the minute.
TEST_F(PlayBackTest, TheRecordingTimeReachesThePageOnceASecond) {
  open();
  mc::test::VideoHeader header;
  header.tag = 'R';
  // The fields sit at shifts 0, 6, 10, 15 and 20, holding 12, 1, 2, 8 and 30.
  header.recordTime = 12u | 1u << 6 | 2u << 10 | 8u << 15 | 30u << 20;  // 2024-01-02 08:30
  peer.sendBody(mc::test::videoBody(header, mc::test::patternBytes(40)));
  ASSERT_TRUE(mc::test::eventually([&] { return page.timeCount() == 1; }));
  std::lock_guard lock(page.mutex);
  EXPECT_EQ(page.times[0].first, camera);
  EXPECT_EQ(page.times[0].second, "2024-01-02 08:30");
}

// The page going while a report to it runs: SetNotify(nullptr) returns only
// after the report has finished, so the page may be destroyed right after it.
// A report still inside the page when SetNotify(nullptr) returned, or the
// page's last write landing in freed memory (AddressSanitizer), fails it.
TEST_F(PlayBackTest, SetNotifyNullWaitsForAReportInFlight) {
  // Shared by the test thread, the report running on a playback thread and the closer thread,
  // hence atomics.
  struct Flags {
    std::atomic<bool> entered{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> closedWhileInside{false};
  };
  // Blocks inside OnPlayTime until the closer has started, then watches 200 ms for the page to be
  // reported destroyed; if SetNotify waits for the report, that can't happen, since closed is set
  // only after SetNotify returns and the page is freed.
  class SlowPage : public IPlayBackNotify {
   public:
    explicit SlowPage(Flags& flags) : flags_(flags) {}
    void OnPlayTime(const SxtParamPtr&, const std::string& text) override {
      flags_.entered = true;
      // Up to 10 s, so the report is surely in flight when SetNotify(nullptr) is called.
      mc::test::eventually([&] { return flags_.closing.load(); }, 10s);
      // Gives an unsafe SetNotify time to return and the page to be freed.
      if (mc::test::eventually([&] { return flags_.closed.load(); }, 200ms)) flags_.closedWhileInside = true;
      lastText_ = text;  // the page's own memory, touched as the report ends
    }
    void OnPlayStateChanged() override {}

   private:
    Flags& flags_;
    std::string lastText_;
  };

  Flags flags;
  auto slowPage = std::make_unique<SlowPage>(flags);
  playback->SetNotify(slowPage.get());
  open();
  mc::test::VideoHeader header;
  header.tag = 'R';
  header.recordTime = 12u | 1u << 6 | 2u << 10 | 8u << 15 | 30u << 20;
  peer.sendBody(mc::test::videoBody(header, mc::test::patternBytes(40)));
  ASSERT_TRUE(mc::test::eventually([&] { return flags.entered.load(); }));

  // The page moves into the closer, which destroys it right after SetNotify returns, so any later
  // touch by the report lands in freed memory.
  std::thread closer([&, owned = std::move(slowPage)]() mutable {
    flags.closing = true;
    playback->SetNotify(nullptr);
    owned.reset();  // the page is destroyed as soon as it is no longer told anything
    flags.closed = true;
  });
  // When SetNotify blocks on the report, joining also waits for the report, so closedWhileInside
  // is final here.
  closer.join();
  EXPECT_FALSE(flags.closedWhileInside);
}

}  // namespace
