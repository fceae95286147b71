/*
 * Checks how a camera picture is placed on screen. One part covers the mouse-wheel zoom
 * arithmetic. Another covers OffscreenRenderTarget's checks of the source rectangle and its trims.
 * A CShowVideo fixture drives an OffscreenRenderTarget of known geometry and records the window
 * messages it posts, to check opening, reopening, zooming, stopping and the pane-loaded message.
 * Finally, renderTargetFor is shown to fall back to an offscreen target when the factory gives
 * none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <ostream>
#include <vector>

#include "common/Messages.h"
#include "common/WindowMessage.h"
#include "media/CShowVideo.h"
#include "media/OffscreenRenderTarget.h"
#include "media/PipelineFactory.h"
#include "media/ZoomRect.h"
#include "tests/support/H264TestStream.h"

namespace {

using mc::media::zoomStep;

// In each inward step shown, the width loses 50 and the height loses height × 50 / width, split
// according to the cursor's position. In the 4:3 case, 576 × 50 / 704 ≈ 40.9 is split evenly about
// the centre, giving 20 and 555.
TEST(Zoom, WheelStepsFollowTheCursor) {
  struct Case {
    const char* name;
    mc::Rect from;
    int width, height;
    double px, py;
    std::int16_t delta;
    mc::Rect expected;
  };
  const mc::Rect full{0, 0, 1280, 720};
  const Case cases[] = {
      // vertical step 720 * 50 / 1280 = 28.125; 720 - 14.0625 = 705.9375 truncates to 705
      {"in at the centre", full, 1280, 720, 640, 360, 120, {25, 14, 1255, 705}},
      {"in at the top left corner", full, 1280, 720, 0, 0, 120, {0, 0, 1230, 691}},
      {"in at the bottom right corner", full, 1280, 720, 1280, 720, 120, {50, 28, 1280, 720}},
      {"out from the whole picture stays whole", full, 1280, 720, 640, 360, -120, full},
      {"delta 0 zooms out", {25, 14, 1255, 705}, 1280, 720, 640, 360, 0, {0, 0, 1280, 719}},
      {"out from a zoomed rectangle", {200, 100, 900, 400}, 1280, 720, 320, 180, -120, {187, 92, 937, 421}},
      {"a step that would leave no rows is ignored", {600, 100, 640, 110}, 1280, 720, 640, 360, 120,
       {600, 100, 640, 110}},
      {"a step that would leave no columns is ignored", {600, 0, 640, 720}, 1280, 720, 640, 360, 120,
       {600, 0, 640, 720}},
      {"unknown picture size changes nothing", {3, 1, 4, 2}, 0, 0, 0, 0, 120, {3, 1, 4, 2}},
      {"4:3 picture", {0, 0, 704, 576}, 704, 576, 352, 288, 120, {25, 20, 679, 555}},
  };
  for (const Case& c : cases) EXPECT_EQ(zoomStep(c.from, c.width, c.height, c.px, c.py, c.delta), c.expected) << c.name;
}

// Each case first resets the rectangle to (10, 20, 30, 40), so a rejection must leave {30, 10, 40,
// 20}. The arguments are top, bottom, left, right, while mc::Rect is left, top, right, bottom. The
// accepted cases need 0 ≤ top < bottom ≤ 480 and 0 ≤ left < right ≤ 640.
TEST(OffscreenRenderTarget, SourceRectangleChecks) {
  OffscreenRenderTarget target;
  ASSERT_TRUE(target.Open(IRenderTarget::kFormatYv12, 7, 640, 480, {}));
  struct Case {
    int top, bottom, left, right;
    bool accepted;
  };
  const Case cases[] = {
      {0, 480, 0, 640, true},   {10, 20, 30, 40, true},  {479, 480, 639, 640, true},
      {-1, 480, 0, 640, false}, {0, 480, -1, 640, false}, {0, 481, 0, 640, false}, {0, 480, 0, 641, false},
      {20, 20, 0, 640, false},  {30, 20, 0, 640, false},  {0, 480, 50, 50, false}, {0, 480, 60, 50, false},
      {481, 482, 0, 640, false}, {0, -5, 0, 640, false},
  };
  const mc::Rect kept{30, 10, 40, 20};
  for (const Case& c : cases) {
    ASSERT_TRUE(target.SetSourceRect(10, 20, 30, 40));
    EXPECT_EQ(target.SetSourceRect(c.top, c.bottom, c.left, c.right), c.accepted)
        << c.top << " " << c.bottom << " " << c.left << " " << c.right;
    const mc::Rect now = target.state().sourceRect;
    if (c.accepted) {
      EXPECT_EQ(now, (mc::Rect{c.left, c.top, c.right, c.bottom}));
    } else {
      EXPECT_EQ(now, kept) << "a rejected rectangle must leave the old one";
    }
  }
}

TEST(OffscreenRenderTarget, OpenNeedsAWindowAndPresentDrawsInsideTheTrims) {
  OffscreenRenderTarget target(800, 600);
  EXPECT_FALSE(target.Open(IRenderTarget::kFormatYv12, mc::kNoWindow, 64, 48, {}));
  EXPECT_FALSE(target.Open(IRenderTarget::kFormatYv12, static_cast<mc::WindowHandle>(-1), 64, 48, {}));
  EXPECT_FALSE(target.Present());
  ASSERT_TRUE(target.Open(IRenderTarget::kFormatYv12, 3, 64, 48, DisplayTrims{10, 20, 30, 40}));
  EXPECT_TRUE(target.Present());
  // Trims {10, 20, 30, 40} on an 800 × 600 client give top 10, bottom 600 − 20 = 580, left 30 and
  // right 800 − 40 = 760.
  EXPECT_EQ(target.state().lastDestination, (mc::Rect{30, 10, 760, 580}));
}

// Records the messages posted to windows.
class PostedMessages {
 public:
  PostedMessages() {
    // The hook returns true so every post looks delivered. It is removed again in the destructor,
    // so later tests post normally.
    mc::setPostMessageHook([this](mc::WindowHandle window, mc::WindowMessage message) {
      std::lock_guard lock(mutex_);
      posted_.emplace_back(window, message.id);
      return true;
    });
  }
  ~PostedMessages() { mc::setPostMessageHook({}); }
  std::size_t count(mc::WindowHandle window, std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // The bool adds 0 or 1 per matching message.
    for (const auto& [w, i] : posted_) n += (w == window && i == id);
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<mc::WindowHandle, std::uint32_t>> posted_;
};

struct PaneState : IVideoState {};

class Display : public ::testing::Test {
 protected:
  static constexpr mc::WindowHandle kPane = 42;
  PostedMessages messages;
  std::shared_ptr<PaneState> pane = std::make_shared<PaneState>();
  OffscreenRenderTarget* target = nullptr;
  std::unique_ptr<CShowVideo> show;
  VideoDoContext context;
  std::vector<Yv12Picture> pictures;

  void SetUp() override {
    // The client area is 640 × 360 at screen (100, 50). show owns the target, and the raw pointer
    // stays valid as long as show lives.
    auto owned = std::make_unique<OffscreenRenderTarget>(640, 360, 100, 50);
    target = owned.get();
    show = std::make_unique<CShowVideo>(SxtParam::create("1001"), pane, kPane, std::move(owned));
    // Zero trims make the destination the whole client area.
    show->SetTrims(0, 0, 0, 0);
  }

  // Every picture is kept in pictures, and the last one is what presentedPicture is compared with.
  void showPicture(int width, int height) {
    pictures.push_back(mc::test::makeTestPicture(width, height, static_cast<int>(pictures.size())));
    context.picture = pictures.back().data();
    context.width = static_cast<std::uint32_t>(width);
    context.height = static_cast<std::uint32_t>(height);
    context.pictureSize = static_cast<std::uint32_t>(pictures.back().size());
    EXPECT_TRUE(show->Process(&context));
  }
};

// A null picture still returns true and reports the pane as loaded. The first real picture reports
// it once more, making 3, and later pictures do not.
TEST_F(Display, TellsThePaneItIsLoadedUntilTheFirstPictureIsShown) {
  context.picture = nullptr;
  EXPECT_TRUE(show->Process(&context));
  EXPECT_TRUE(show->Process(&context));
  EXPECT_EQ(messages.count(kPane, mc::msg::MSG_PANE_LOADED), 2u);
  EXPECT_EQ(target->state().renders, 0u);
  showPicture(352, 288);
  showPicture(352, 288);
  EXPECT_EQ(messages.count(kPane, mc::msg::MSG_PANE_LOADED), 3u) << "no more once a picture is shown";
  EXPECT_EQ(target->state().presents, 2u);
}

TEST_F(Display, ShowsTheDecodedPictureWhole) {
  showPicture(352, 288);
  const auto state = target->state();
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.sourceRect, (mc::Rect{0, 0, 352, 288}));
  const Yv12Picture shown = target->presentedPicture();
  ASSERT_EQ(shown.size(), pictures.back().size());
  EXPECT_EQ(0, std::memcmp(shown.data(), pictures.back().data(), shown.size()));
}

// Same-size pictures reuse the open target. A new size closes and reopens it and resets both the
// source rectangle and the zoom rectangle.
TEST_F(Display, ASizeChangeReopensTheTarget) {
  showPicture(352, 288);
  showPicture(352, 288);
  EXPECT_EQ(target->state().opens, 1u);
  showPicture(704, 576);
  auto state = target->state();
  EXPECT_EQ(state.opens, 2u);
  EXPECT_EQ(state.closes, 1u);
  EXPECT_EQ(state.width, 704);
  EXPECT_EQ(state.height, 576);
  EXPECT_EQ(state.sourceRect, (mc::Rect{0, 0, 704, 576}));
  EXPECT_EQ(show->zoomRect(), (mc::Rect{0, 0, 704, 576})) << "a new size resets the zoom rectangle";
}

// The failed present makes the next picture reopen the target. presents counts only the two
// successful ones.
TEST_F(Display, AFailedPresentReopensWithTheNextPicture) {
  showPicture(352, 288);
  target->FailPresents(true);
  showPicture(352, 288);
  target->FailPresents(false);
  showPicture(352, 288);
  const auto state = target->state();
  EXPECT_EQ(state.opens, 2u);
  EXPECT_EQ(state.closes, 1u);
  EXPECT_EQ(state.presents, 2u);
}

// Screen (420, 230) is client (320, 180), which is picture (640, 360) at this 2:1 scale. So the
// zoom rectangle equals zoomStep's "in at the centre" case, and the shown width is 1255 − 25 =
// 1230.
TEST_F(Display, ZoomingShowsTheZoomRectangleAndOtherwiseTheWholePicture) {
  showPicture(1280, 720);
  // The cursor at the centre of the 640 x 360 client area at screen (100, 50).
  show->Zoom(100 + 320, 50 + 180, 120);
  showPicture(1280, 720);
  EXPECT_EQ(target->state().sourceRect, (mc::Rect{0, 0, 1280, 720})) << "zooming is off";
  EXPECT_EQ(show->zoomRect(), (mc::Rect{0, 0, 1280, 720})) << "while off, each picture resets the rectangle";

  pane->zooming = true;
  show->Zoom(100 + 320, 50 + 180, 120);
  EXPECT_EQ(show->zoomRect(), (mc::Rect{25, 14, 1255, 705}));
  showPicture(1280, 720);
  EXPECT_EQ(target->state().sourceRect, (mc::Rect{25, 14, 1255, 705}));
  const Yv12Picture shown = target->presentedPicture();
  EXPECT_EQ(shown.width(), 1230);
  EXPECT_EQ(shown.height(), 690);
}

// Before any picture, and in a window of no size, Zoom leaves the rectangle unchanged.
TEST_F(Display, ZoomBeforeAnyPictureDoesNothing) {
  pane->zooming = true;
  show->Zoom(420, 230, 120);
  EXPECT_EQ(show->zoomRect(), mc::Rect{});
  target->SetGeometry(WindowGeometry{0, 0, 0, 0});
  showPicture(352, 288);
  show->Zoom(10, 10, 120);  // a window of no size
  EXPECT_EQ(show->zoomRect(), (mc::Rect{0, 0, 352, 288}));
}

// After Stop, the next picture must reopen the target and post the pane-loaded message again.
TEST_F(Display, StopClosesErasesAndEndsZooming) {
  showPicture(352, 288);
  pane->zooming = true;
  EXPECT_TRUE(show->Stop());
  auto state = target->state();
  EXPECT_FALSE(state.open);
  EXPECT_EQ(state.erases, 1u);
  EXPECT_FALSE(pane->zooming);
  // The next picture opens again and tells the pane.
  const std::size_t loaded = messages.count(kPane, mc::msg::MSG_PANE_LOADED);
  showPicture(352, 288);
  EXPECT_TRUE(target->state().open);
  EXPECT_EQ(messages.count(kPane, mc::msg::MSG_PANE_LOADED), loaded + 1);
}

TEST_F(Display, TrimsReachTheTarget) {
  show->SetTrims(5, 6, 7, 8);
  showPicture(352, 288);
  // Trims (5, 6, 7, 8) as top, bottom, left, right on 640 × 360 give {7, 5, 640 − 8, 360 − 6}.
  EXPECT_EQ(target->state().lastDestination, (mc::Rect{7, 5, 632, 354}));
}

// A factory target is used when one is given. When the factory returns nullptr, or has no
// makeRenderTarget, an OffscreenRenderTarget with a 576-row client area is made instead. The empty
// factory is never asked, so asked stays at two entries.
TEST(RenderTargetFactory, PanesGetTheFactorysTargetElseAnOffscreenOne) {
  std::vector<mc::WindowHandle> asked;
  PipelineFactory factory;
  factory.makeRenderTarget = [&](mc::WindowHandle window) -> std::unique_ptr<IRenderTarget> {
    asked.push_back(window);
    if (window == 79) return nullptr;
    return std::make_unique<OffscreenRenderTarget>(1, 2);
  };
  auto made = renderTargetFor(factory, 77);
  EXPECT_EQ(asked, std::vector<mc::WindowHandle>{77});
  EXPECT_EQ(made->Geometry().clientHeight, 2);
  auto refused = renderTargetFor(factory, 79);
  ASSERT_NE(dynamic_cast<OffscreenRenderTarget*>(refused.get()), nullptr) << "a factory that gives none";
  EXPECT_EQ(refused->Geometry().clientHeight, 576);
  auto fallback = renderTargetFor(PipelineFactory{}, 78);
  ASSERT_NE(dynamic_cast<OffscreenRenderTarget*>(fallback.get()), nullptr) << "no factory";
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
