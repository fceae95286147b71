#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/Messages.h"
#include "common/WindowMessage.h"
#include "core/AppContext.h"
#include "media/CMediaPipeline.h"
#include "media/DecodeGovernor.h"
#include "media/OffscreenRenderTarget.h"
#include "tests/support/H264TestStream.h"
#include "tests/support/TempFolder.h"

namespace {

struct PaneState : IVideoState {};

// A fake decoder: every frame gives a picture.
class InstantDecoder : public IVideoDo {
 public:
  explicit InstantDecoder(const Yv12Picture& picture) : IVideoDo(kDecodeDo, SxtParam::create("d"), {}), picture_(picture) {}
  bool Process(VideoDoContext* context) override {
    context->picture = picture_.data();
    context->width = 352;
    context->height = 288;
    context->decoded = true;
    (context->frame->isKeyFrame() ? keys : others) += 1;
    return true;
  }
  int keys = 0;
  int others = 0;

 private:
  const Yv12Picture& picture_;
};

// Four live panes of a wall on one test clock, each camera sending 25 frames
// a second with a key frame each second, and a processor that decodes at most
// `capacity` frames per 40 ms (its load is the share of that room used): the
// dispatch passes are driven by the test, so an overload is the test's choice
// and every run is the same. Panes 1 and 2
// are small, 3 middling, 4 large.
class OverloadedWall : public ::testing::Test {
 protected:
  static constexpr int kPanes = 4;
  static constexpr std::uint32_t kFrameMs = 40;

  struct Pane {
    std::shared_ptr<CBufferManage> buffers;
    std::shared_ptr<PaneState> state = std::make_shared<PaneState>();
    std::shared_ptr<InstantDecoder> decoder;
    std::unique_ptr<CMediaPipeline> pipeline;
    std::uint32_t worstLatencyMs = 0;
    int shownBefore = 0;
  };

  mc::test::TempFolder temp;
  std::uint32_t now = 50'000;
  std::uint32_t sequence = 0;
  Yv12Picture picture = mc::test::makeTestPicture(352, 288);
  int roomSinceTurn = 0;     // frames the processor could have decoded since the last turn
  int decodedSinceTurn = 0;  // and did
  // The governor sees the simulated processor's load, not the test machine's.
  std::shared_ptr<DecodeGovernor> governor = std::make_shared<DecodeGovernor>([this]() -> std::optional<int> {
    if (roomSinceTurn == 0) return std::nullopt;
    const int load = decodedSinceTurn * 100 / roomSinceTurn;
    roomSinceTurn = decodedSinceTurn = 0;
    return load;
  });
  std::vector<Pane> panes{kPanes};
  int capacity = kPanes;  // frames decoded per 40 ms
  std::size_t nextPane = 0;

  std::mutex noticesLock;
  std::map<mc::WindowHandle, std::vector<bool>> notices;  // MSG_PANE_KEYFRAMES_ONLY by pane

  void SetUp() override {
    AppContext::instance().setAppFolder(temp.path());
    mc::setPostMessageHook([this](mc::WindowHandle window, mc::WindowMessage message) {
      if (message.id != mc::msg::MSG_PANE_KEYFRAMES_ONLY) return true;
      std::lock_guard lock(noticesLock);
      notices[window].push_back(message.wParam != 0);
      return true;
    });
    for (int i = 0; i < kPanes; ++i) {
      Pane& pane = panes[i];
      pane.buffers = std::make_shared<CBufferManage>([this] { return now; });
      PipelineFactory factory;
      factory.governor = governor;
      factory.makeDecoder = [this, &pane](const HandlerContext&) {
        pane.decoder = std::make_shared<InstantDecoder>(picture);
        return pane.decoder;
      };
      factory.makeRenderTarget = [](mc::WindowHandle window) -> std::unique_ptr<IRenderTarget> {
        auto target = std::make_unique<OffscreenRenderTarget>();
        const int side = window <= 2 ? 100 : window == 3 ? 200 : 400;
        target->SetGeometry(WindowGeometry{0, 0, side, side * 3 / 4});
        return target;
      };
      pane.pipeline = std::make_unique<CMediaPipeline>(SxtParam::create(std::to_string(i + 1)), pane.buffers, factory);
      pane.pipeline->BuildPipeline(pane.state, static_cast<mc::WindowHandle>(i + 1), {},
                                   CMediaPipeline::Dispatch::Manual);
    }
  }

  void TearDown() override {
    for (Pane& pane : panes) pane.pipeline.reset();
    mc::setPostMessageHook({});
  }

  // Runs `seconds` of the wall: a frame from every camera each 40 ms, then as
  // many dispatch passes as the processor has room for (`capacityAt(step)`,
  // else `capacity`), a governor turn every 13 frames (520 ms). Notes the
  // worst arrival-to-display time of every pane.
  void run(int seconds, const std::function<int(int)>& capacityAt = {}) {
    const int steps = seconds * 1000 / static_cast<int>(kFrameMs);
    for (int step = 0; step < steps; ++step) {
      ++sequence;
      for (Pane& pane : panes) push(pane);
      now += kFrameMs;
      decode(capacityAt ? capacityAt(step) : capacity);
      if (sequence % 13 == 0) governor->Turn();
      for (Pane& pane : panes)
        pane.worstLatencyMs = std::max(pane.worstLatencyMs, pane.pipeline->TakeWorstLatencyMs());
    }
  }

  void push(Pane& pane) {
    VideoFramePtr frame = pane.buffers->AcquireVideoFrame(16);
    frame->header[1] = now;  // the cameras' clocks are ours (offset 0)
    frame->header[2] = 16;
    frame->header[3] = sequence;
    frame->header[4] = mc::media::makePictureWord(352, 288, sequence % 25 == 1);
    pane.buffers->PushVideoFrame(std::move(frame));
  }

  // Up to `room` frames through the chains, round robin over the panes.
  void decode(int room) {
    int decoded = 0;
    int idle = 0;
    while (decoded < room && idle < kPanes) {
      Pane& pane = panes[nextPane];
      nextPane = (nextPane + 1) % kPanes;
      const std::uint64_t before = pane.pipeline->stats().videoFramesHandled;
      pane.pipeline->DispatchPass();
      if (pane.pipeline->stats().videoFramesHandled > before) {
        ++decoded;
        idle = 0;
      } else {
        ++idle;
      }
    }
    roomSinceTurn += room;
    decodedSinceTurn += decoded;
  }

  std::vector<int> degraded() const {
    std::vector<int> ids;
    for (int i = 0; i < kPanes; ++i)
      if (panes[i].pipeline->stats().keyFramesOnly) ids.push_back(i + 1);
    return ids;
  }

  // Pictures each pane showed since the last call.
  std::vector<int> shownSinceLast() {
    std::vector<int> shown;
    for (Pane& pane : panes) {
      const int total = static_cast<int>(pane.pipeline->stats().framesDecoded);
      shown.push_back(total - pane.shownBefore);
      pane.shownBefore = total;
    }
    return shown;
  }

  void resetLatency() {
    for (Pane& pane : panes) pane.worstLatencyMs = 0;
  }

  std::vector<bool> noticesOf(mc::WindowHandle window) {
    std::lock_guard lock(noticesLock);
    return notices[window];
  }
};

// Room for two and a half of the four streams.
int twoAndAHalf(int step) { return 2 + step % 2; }

TEST_F(OverloadedWall, AnOverloadThatComesAndGoesDegradesTheSmallestPanesAndBringsThemBack) {
  // Room for everything: nothing changes.
  run(5);
  shownSinceLast();
  run(5);
  EXPECT_TRUE(degraded().empty());
  for (int shown : shownSinceLast()) EXPECT_NEAR(shown, 125, 1);

  run(4, twoAndAHalf);
  shownSinceLast();
  resetLatency();
  run(8, twoAndAHalf);
  const std::vector<int> shown = shownSinceLast();
  EXPECT_EQ(noticesOf(1), std::vector<bool>{true}) << "the smallest pane makes room and stays degraded";
  EXPECT_EQ(noticesOf(2), std::vector<bool>{true})
      << "so does the next, and with the processor over 75 % busy it is not tried again";
  EXPECT_TRUE(noticesOf(3).empty()) << "the larger panes keep every picture";
  EXPECT_TRUE(noticesOf(4).empty());
  EXPECT_GE(shown[0], 8) << "a degraded pane still shows its key frames, one a second";
  EXPECT_LE(shown[0], 9);
  EXPECT_GE(shown[2], 190);
  EXPECT_GE(shown[3], 190);
  for (int i = 0; i < kPanes; ++i)
    EXPECT_LT(panes[i].worstLatencyMs, 1000u) << "pane " << i + 1 << ": latency must not build up";
  EXPECT_GT(panes[0].buffers->stats().videoSkipped, 150u);
  const int othersBefore = panes[0].decoder->others;

  // The load goes: both come back and decode every picture again from the
  // next key frame on.
  capacity = kPanes + 1;
  run(40);
  EXPECT_TRUE(degraded().empty());
  EXPECT_FALSE(noticesOf(1).back());
  EXPECT_FALSE(noticesOf(2).back());
  shownSinceLast();
  resetLatency();
  run(4);
  for (int count : shownSinceLast()) EXPECT_NEAR(count, 100, 1);
  EXPECT_GT(panes[0].decoder->others - othersBefore, 90) << "frames between key frames are decoded again";
  for (const Pane& pane : panes) {
    EXPECT_LT(pane.worstLatencyMs, 600u);
    EXPECT_EQ(pane.buffers->stats().videoTrimmed, 0u) << "no queue ever overflowed";
  }
}

TEST_F(OverloadedWall, ARecordingPaneKeepsEveryPictureWhileTheOthersMakeRoom) {
  panes[0].state->recording = true;  // the smallest pane records
  run(12, twoAndAHalf);
  EXPECT_TRUE(noticesOf(1).empty()) << "a recording pane is never degraded";
  EXPECT_EQ(noticesOf(2), std::vector<bool>{true});
  ASSERT_FALSE(noticesOf(3).empty());
  EXPECT_TRUE(noticesOf(3).front());
  EXPECT_TRUE(noticesOf(4).empty());
}

TEST_F(OverloadedWall, APipelineThatStopsLeavesTheGovernorAndStartsAgainDecodingEverything) {
  capacity = 1;
  run(6);
  Pane& pane = panes[0];
  ASSERT_TRUE(pane.pipeline->stats().keyFramesOnly);
  pane.pipeline->StopPipeline();
  EXPECT_FALSE(pane.pipeline->stats().keyFramesOnly);
  pane.pipeline->BuildPipeline(pane.state, 1, {}, CMediaPipeline::Dispatch::Manual);
  EXPECT_FALSE(pane.pipeline->stats().keyFramesOnly) << "a rebuilt pane joins as a new one";
  pane.pipeline.reset();
  governor->Turn();  // must not reach the destroyed pipeline
}

}  // namespace
