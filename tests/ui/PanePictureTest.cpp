// Camera pictures in a pane, through the display handler and the pane render
// target, checked by pixel value against the simulator's documented test
// picture. The same tests run offscreen (painter surface) and under Xvfb
// (OpenGL surface); MC_EXPECT_VIDEO_SURFACE (a compile definition) says which
// one the run must get, MC_PANE_PICTURE_SUITE names the suite of each run.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <thread>
#include <vector>

#include "common/Messages.h"
#include "media/CShowVideo.h"
#include "tests/ui/PanePictureSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/video/PaneRenderTarget.h"
#include "ui/video/VideoPaneWidget.h"

namespace {

using mc::test::checkPanePicture;
using mc::test::countPixelsOff;
using mc::test::decodedSimPicture;
using mc::test::saveSnapshot;
using mc::test::waitUntil;

class RecordingPane : public VideoPaneWidget {
 public:
  using VideoPaneWidget::VideoPaneWidget;
  // The id of each window message that reaches HandleMessage is kept here, so a test can count,
  // for example, MSG_PANE_LOADED.
  std::vector<std::uint32_t> messages;

 protected:
  void HandleMessage(const mc::WindowMessage& message) override { messages.push_back(message.id); }
};

// This gives CShowVideo a concrete state object that tests can read and set, such as zooming.
struct PaneState : IVideoState {};

const char* kindName(VideoSurfaceKind kind) { return kind == VideoSurfaceKind::OpenGL ? "opengl" : "painter"; }

Yv12Picture flatPicture(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
  Yv12Picture picture(width, height);
  std::fill(picture.luma(), picture.luma() + static_cast<std::size_t>(width) * height, y);
  // Each YV12 chroma plane is taken as a sixth of the buffer, which is a quarter of the luma. For
  // 64x48 the luma is 3072 bytes and Cb and Cr are 768 each.
  std::fill(picture.cb(), picture.cb() + picture.size() / 6, cb);
  std::fill(picture.cr(), picture.cr() + picture.size() / 6, cr);
  return picture;
}

class PanePicture : public ::testing::Test {
 protected:
  // The picture is decoded once in SetUp, from camera 7's test picture, and shared by every test.
  static constexpr int kWidth = 352, kHeight = 288;  // CIF, as the simulator's cameras send
  static constexpr int kPaneWidth = 528, kPaneHeight = 432;  // 1.5 times

  QWidget window;
  RecordingPane* pane = nullptr;
  std::shared_ptr<PaneState> state = std::make_shared<PaneState>();
  std::unique_ptr<CShowVideo> show;
  Yv12Picture picture;

  void SetUp() override {
    const VideoSurfaceKind kind = probeVideoSurfaceKind();
    // A run fails right away if the probed surface is not the one the build expects, so a painter
    // run cannot pass as an OpenGL one.
    ASSERT_STREQ(kindName(kind), MC_EXPECT_VIDEO_SURFACE);
    window.resize(kPaneWidth + 60, kPaneHeight + 60);
    // The pane belongs to window as its Qt parent and sits at an offset inside it. grabPane then
    // grabs only the pane, whose size is 528x432.
    pane = new RecordingPane(kind, &window);
    pane->setGeometry(24, 30, kPaneWidth, kPaneHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The display handler gets the pane's handle both directly and through its own
    // PaneRenderTarget.
    show = std::make_unique<CShowVideo>(SxtParam::create("1001"), state, pane->handle(),
                                        std::make_unique<PaneRenderTarget>(pane->handle()));
    picture = decodedSimPicture(kWidth, kHeight, 7);
  }

  // The display handler is reset before window and pane are destroyed.
  void TearDown() override { show.reset(); }

  // One picture through the display handler on a thread of its own, as the
  // camera's dispatch thread runs it.
  void present(const Yv12Picture& shown) {
    // The lambda captures by reference, and the join keeps shown and context alive for the whole
    // of Process, which runs off the GUI thread.
    std::thread dispatch([&] {
      VideoDoContext context;
      context.picture = shown.data();
      context.width = static_cast<std::uint32_t>(shown.width());
      context.height = static_cast<std::uint32_t>(shown.height());
      context.pictureSize = static_cast<std::uint32_t>(shown.size());
      show->Process(&context);
    });
    dispatch.join();
  }

  // Waits until the pane has drawn `pictures` pictures, then grabs it.
  QImage shownPane(std::uint64_t pictures) {
    // The wait is on the pane's cumulative count of pictures taken, so later calls pass 2 for the
    // second picture. On timeout the message reports how many pictures were drawn.
    EXPECT_TRUE(waitUntil([&] { return pane->showsVideo() && pane->videoStats().taken >= pictures; }))
        << "the pane drew " << pane->videoStats().taken << " pictures";
    return pane->grabPane().convertToFormat(QImage::Format_RGB32);
  }
};

using MC_PANE_PICTURE_SUITE = PanePicture;

TEST_F(MC_PANE_PICTURE_SUITE, ShowsTheDecodedTestPictureScaledIntoThePane) {
  present(picture);
  const QImage shown = shownPane(1);
  saveSnapshot(shown, QString("pane-whole-%1").arg(kindName(pane->surfaceKind())));
  ASSERT_EQ(shown.size(), QSize(kPaneWidth, kPaneHeight));
  const auto check = checkPanePicture(shown, QRect(0, 0, kPaneWidth, kPaneHeight), {0, 0, kWidth, kHeight}, kWidth,
                                      kHeight);
  // Sampling every 6 pane pixels covers 88 x 72 = 6336 points. More than 1500 of them must have a
  // stable expected colour.
  EXPECT_GT(check.sampled, 1500) << "bars and grey steps are sampled";
  EXPECT_EQ(check.mismatches, 0) << check.report.toStdString();
  EXPECT_EQ(std::count(pane->messages.begin(), pane->messages.end(), mc::msg::MSG_PANE_LOADED), 1)
      << "the display tells the pane once, before its first picture";
}

TEST_F(MC_PANE_PICTURE_SUITE, TrimmedEdgesKeepTheBackgroundAndThePictureFillsTheRest) {
  const int top = 20, bottom = 30, left = 12, right = 40;
  // The trims are given in the order top, bottom, left, right; the picture is scaled into what is
  // left of the pane.
  show->SetTrims(top, bottom, left, right);
  present(picture);
  const QImage shown = shownPane(1);
  saveSnapshot(shown, QString("pane-trims-%1").arg(kindName(pane->surfaceKind())));
  const struct {
    const char* edge;
    QRect band;
  } bands[] = {
      {"top", QRect(0, 0, kPaneWidth, top)},
      {"bottom", QRect(0, kPaneHeight - bottom, kPaneWidth, bottom)},
      {"left", QRect(0, 0, left, kPaneHeight)},
      {"right", QRect(kPaneWidth - right, 0, right, kPaneHeight)},
  };
  for (const auto& b : bands) EXPECT_EQ(countPixelsOff(shown, b.band, kPaneBackground), 0) << b.edge << " trim";
  // With these trims the picture area is 476 x 382, starting at (12, 20).
  const QRect dest(left, top, kPaneWidth - left - right, kPaneHeight - top - bottom);
  const auto check = checkPanePicture(shown, dest, {0, 0, kWidth, kHeight}, kWidth, kHeight);
  EXPECT_GT(check.sampled, 1000);
  EXPECT_EQ(check.mismatches, 0) << check.report.toStdString();
  // The picture reaches the trims: white at the left edge, black at the right.
  const int row = top + dest.height() / 4;
  EXPECT_TRUE(mc::test::near(shown.pixelColor(left + 1, row), QColor(255, 255, 255), 3));
  EXPECT_TRUE(mc::test::near(shown.pixelColor(kPaneWidth - right - 2, row), QColor(0, 0, 0), 3));
}

// From the second picture on, the painter's pictures come converted by the
// camera's thread at the pane's size less the trims (the first one came
// before the pane had the mailbox); the OpenGL surface takes the planes.
TEST_F(MC_PANE_PICTURE_SUITE, LaterPicturesArriveReadyForTheSurfaceAndShowTheSame) {
  const int top = 10, bottom = 6, left = 8, right = 14;
  PaneRenderTarget target(pane->handle());
  // This render target is separate from the display handler's, and it opens with its own trims.
  ASSERT_TRUE(target.Open(IRenderTarget::kFormatYv12, pane->handle(), kWidth, kHeight, {top, bottom, left, right}));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(target.Render(picture.data(), kWidth, kHeight));
    ASSERT_TRUE(target.Present());
    // Waiting until the taken count reaches i makes sure each picture is drawn before the next one
    // is rendered.
    ASSERT_TRUE(waitUntil([&] { return target.mailbox()->stats().taken == static_cast<std::uint64_t>(i); }));
  }
  // For the painter, the camera's thread is expected to have converted to the whole pane size. For
  // OpenGL no conversion happens, so the size stays empty.
  EXPECT_EQ(target.mailbox()->convertedSize(),
            pane->surfaceKind() == VideoSurfaceKind::Painter ? QSize(kPaneWidth, kPaneHeight) : QSize());
  const QImage shown = pane->grabPane().convertToFormat(QImage::Format_RGB32);
  const QRect dest(left, top, kPaneWidth - left - right, kPaneHeight - top - bottom);
  const auto check = checkPanePicture(shown, dest, {0, 0, kWidth, kHeight}, kWidth, kHeight);
  EXPECT_GT(check.sampled, 1000);
  EXPECT_EQ(check.mismatches, 0) << check.report.toStdString();
  // The top trim band has to keep the background colour.
  EXPECT_EQ(countPixelsOff(shown, QRect(0, 0, kPaneWidth, top), kPaneBackground), 0);
}

TEST_F(MC_PANE_PICTURE_SUITE, WheelZoomShowsTheSubRectangleAroundTheCursor) {
  // Zooming is switched on in the shared state before the wheel is used.
  state->zooming = true;
  present(picture);
  shownPane(1);
  const WindowGeometry where = pane->clientGeometry();
  const QPoint cursor(kPaneWidth / 4, kPaneHeight / 3);
  // Three wheel steps of 120 are given in screen coordinates, built from the pane's screen origin
  // plus the cursor's offset within the pane.
  for (int step = 0; step < 3; ++step) show->Zoom(where.screenLeft + cursor.x(), where.screenTop + cursor.y(), 120);
  const mc::Rect zoom = show->zoomRect();
  ASSERT_GT(zoom.left, 0);
  ASSERT_GT(zoom.top, 0);
  ASSERT_LT(zoom.right, kWidth);
  ASSERT_LT(zoom.bottom, kHeight);
  // The picture point under the cursor stays under it (within truncation).
  const double before = (cursor.x() + 0.5) * kWidth / kPaneWidth;
  const double after = zoom.left + (cursor.x() + 0.5) * (zoom.right - zoom.left) / kPaneWidth;
  EXPECT_NEAR(after, before, 2.0);

  // A second picture is presented because the grab checks the zoomed picture the pane has drawn,
  // and only pictures after the zoom can show it.
  present(picture);
  const QImage shown = shownPane(2);
  saveSnapshot(shown, QString("pane-zoom-%1").arg(kindName(pane->surfaceKind())));
  const auto check = checkPanePicture(shown, QRect(0, 0, kPaneWidth, kPaneHeight),
                                      {zoom.left, zoom.top, zoom.right, zoom.bottom}, kWidth, kHeight);
  EXPECT_GT(check.sampled, 1000);
  EXPECT_EQ(check.mismatches, 0) << check.report.toStdString();
  // The whole picture would show the white bar in the left eighth; zoomed
  // to the right of it, that column is yellow now.
  const double firstBarEnd = (kWidth / 8.0 - zoom.left) * kPaneWidth / (zoom.right - zoom.left);
  // The bar's end has to lie more than 10 pane pixels in, so that the sample 8 pixels to its right
  // is still inside the pane and inside the yellow bar.
  ASSERT_GT(firstBarEnd, 10);
  EXPECT_TRUE(mc::test::near(shown.pixelColor(static_cast<int>(firstBarEnd) + 8, 20), QColor(255, 255, 0), 3));
}

TEST_F(MC_PANE_PICTURE_SUITE, StopErasesThePaneAndEndsZooming) {
  state->zooming = true;
  present(picture);
  shownPane(1);
  // Stop is called on a separate thread, as from a dispatch thread, and joined before the checks.
  std::thread([&] { show->Stop(); }).join();
  ASSERT_TRUE(waitUntil([&] { return !pane->showsVideo(); }));
  EXPECT_FALSE(state->zooming);
  const QImage erased = pane->grabPane().convertToFormat(QImage::Format_RGB32);
  saveSnapshot(erased, QString("pane-erased-%1").arg(kindName(pane->surfaceKind())));
  EXPECT_EQ(countPixelsOff(erased, erased.rect(), kPaneBackground), 0);

  // The next picture brings the video back.
  present(picture);
  // The taken count carries on after the stop, so the new picture is the second one taken.
  const QImage again = shownPane(2);
  EXPECT_EQ(checkPanePicture(again, again.rect(), {0, 0, kWidth, kHeight}, kWidth, kHeight).mismatches, 0);
}

TEST_F(MC_PANE_PICTURE_SUITE, ANewVideoTakesThePaneOverAndALateEraseOfTheOldOneChangesNothing) {
  PaneRenderTarget first(pane->handle()), second(pane->handle());
  // By bt601ToRgb's formula, Y 81, Cb 90, Cr 240 come to about (254, 0, 0), which is within 3 of
  // pure red.
  const Yv12Picture red = flatPicture(64, 48, 81, 90, 240);
  ASSERT_TRUE(first.Open(IRenderTarget::kFormatYv12, pane->handle(), kWidth, kHeight, {}));
  ASSERT_TRUE(first.Render(picture.data(), kWidth, kHeight));
  ASSERT_TRUE(first.Present());
  shownPane(1);
  ASSERT_TRUE(second.Open(IRenderTarget::kFormatYv12, pane->handle(), 64, 48, {}));
  ASSERT_TRUE(second.Render(red.data(), 64, 48));
  ASSERT_TRUE(second.Present());
  // The first target's erase comes after the second target has presented, and it must not remove
  // the second video.
  first.Erase();
  ASSERT_TRUE(waitUntil([&] { return second.mailbox()->stats().taken == 1; }));
  // The short spin gives a late erase time to arrive before the grab.
  mc::test::spinFor(50);
  QImage shown = pane->grabPane().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(pane->showsVideo());
  EXPECT_EQ(countPixelsOff(shown, shown.rect(), QColor(255, 0, 0), 3), 0) << "the second video shows";

  // Erasing through the target that currently owns the pane does clear it.
  second.Erase();
  ASSERT_TRUE(waitUntil([&] { return !pane->showsVideo(); }));
  shown = pane->grabPane().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(countPixelsOff(shown, shown.rect(), kPaneBackground), 0);
}

// A camera that stops sending: after the silence the pane shows the time of
// its last picture over the picture, and takes it away when pictures come
// again or the video stops.
TEST_F(MC_PANE_PICTURE_SUITE, APaneWhoseCameraFellSilentShowsTheTimeOfItsLastPicture) {
  using namespace std::chrono_literals;
  // A short silence threshold of 400 ms keeps the wait for the warning short.
  pane->setStaleWarning(400ms);
  present(picture);
  shownPane(1);
  // The window is one second before the last picture to one second after it. Below, its lower end
  // is truncated to whole seconds, because the text has no milliseconds.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  present(picture);
  shownPane(2);
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  EXPECT_FALSE(pane->showsStaleWarning()) << "pictures are coming";
  // A grab without the warning gives the base for the pixel comparison under the label.
  const QImage plain = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);

  // This uses the longer wait (10000) for the warning to appear.
  ASSERT_TRUE(waitUntil([&] { return pane->showsStaleWarning(); }, 10000));
  const QDateTime shown = QDateTime::fromString(pane->staleWarningText(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  ASSERT_TRUE(shown.isValid()) << pane->staleWarningText().toStdString();
  EXPECT_TRUE(shown >= before.addMSecs(-before.time().msec()) && shown <= after)
      << pane->staleWarningText().toStdString();
  const QLabel* label = pane->findChild<QLabel*>(QStringLiteral("staleTime"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->accessibleName(), pane->staleWarningText());
  const QImage warned = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
  saveSnapshot(warned, QString("pane-stale-%1").arg(kindName(pane->surfaceKind())));
  int changed = 0;
  const QRect area = label->geometry().intersected(warned.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) changed += warned.pixel(x, y) != plain.pixel(x, y);
  // More than half of the label's pixels must differ from the plain grab, which shows the text is
  // drawn over the picture.
  EXPECT_GT(changed, area.width() * area.height() / 2) << "the time is drawn over the picture";

  // Pictures again: the warning goes at once.
  present(picture);
  ASSERT_TRUE(waitUntil([&] { return !pane->showsStaleWarning(); }));
  // A new silence after that picture brings the warning back.
  ASSERT_TRUE(waitUntil([&] { return pane->showsStaleWarning(); }, 10000)) << "and comes back after a new silence";

  // A stopped video is not a silent camera.
  std::thread([&] { show->Stop(); }).join();
  ASSERT_TRUE(waitUntil([&] { return !pane->showsVideo(); }));
  EXPECT_FALSE(pane->showsStaleWarning());
  // One second is more than twice the 400 ms threshold, so a warning would have had time to
  // appear.
  mc::test::spinFor(1000);
  EXPECT_FALSE(pane->showsStaleWarning());
}

TEST_F(MC_PANE_PICTURE_SUITE, APaneDecodingOnlyKeyFramesSaysSoUntilItsVideoDecodesEverythingOrEnds) {
  auto tell = [&](bool keyFramesOnly) {
    // The lambda posts 1 or 0 to the pane. The ASSERT inside it only leaves the lambda, not the
    // test.
    ASSERT_TRUE(mc::postMessage(pane->handle(), mc::message<mc::msg::MSG_PANE_KEYFRAMES_ONLY>(keyFramesOnly ? 1 : 0)));
  };
  tell(true);  // before the first picture: said once the picture is up
  mc::test::spinFor(50);
  // The notice comes before any picture, so it is held back until video is shown.
  EXPECT_FALSE(pane->showsKeyFramesOnly());
  present(picture);
  shownPane(1);
  ASSERT_TRUE(waitUntil([&] { return pane->showsKeyFramesOnly(); }));
  const QLabel* label = pane->findChild<QLabel*>(QStringLiteral("keyFramesOnly"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("仅关键帧"));
  EXPECT_EQ(label->accessibleName(), label->text());
  EXPECT_FALSE(label->toolTip().isEmpty());
  EXPECT_TRUE(pane->rect().contains(label->geometry())) << "inside the pane";
  // The label has to be in the lower half of the pane, where it does not overlap the time shown
  // for a silent camera.
  EXPECT_GT(label->geometry().top(), pane->height() / 2) << "at the bottom, away from the time of a silent camera";
  saveSnapshot(pane->grab().toImage(), QString("pane-keyframes-%1").arg(kindName(pane->surfaceKind())));

  tell(false);
  ASSERT_TRUE(waitUntil([&] { return !pane->showsKeyFramesOnly(); }));
  tell(true);
  ASSERT_TRUE(waitUntil([&] { return pane->showsKeyFramesOnly(); }));

  // The video ends: the next one starts decoding everything.
  std::thread([&] { show->Stop(); }).join();
  ASSERT_TRUE(waitUntil([&] { return !pane->showsVideo(); }));
  EXPECT_FALSE(pane->showsKeyFramesOnly());
  present(picture);
  ASSERT_TRUE(waitUntil([&] { return pane->showsVideo(); }));
  // The spin gives a stale key-frames-only state time to reappear if it had been kept.
  mc::test::spinFor(50);
  EXPECT_FALSE(pane->showsKeyFramesOnly());
}

TEST_F(MC_PANE_PICTURE_SUITE, APaneThatIsGoneDropsThePictures) {
  PaneRenderTarget target(pane->handle());
  ASSERT_TRUE(target.Open(IRenderTarget::kFormatYv12, pane->handle(), kWidth, kHeight, {}));
  ASSERT_TRUE(target.Render(picture.data(), kWidth, kHeight));
  ASSERT_TRUE(target.Present());  // its notice is on its way
  const mc::WindowHandle handle = pane->handle();
  // Deleting the pane removes it from window. The pointer is cleared so that no later code in the
  // test uses it.
  delete pane;
  pane = nullptr;
  // The short spin lets the pending notice reach a pane that no longer exists.
  mc::test::spinFor(30);
  // Render still succeeds and only fills the target's buffer; Present is what reaches for the
  // window.
  EXPECT_TRUE(target.Render(picture.data(), kWidth, kHeight));
  EXPECT_FALSE(target.Present()) << "a present into a closed window fails, so the display reopens later";
  EXPECT_FALSE(target.Open(IRenderTarget::kFormatYv12, handle, kWidth, kHeight, {}));
  // After the failed Open, Geometry reports a zero client width.
  EXPECT_EQ(target.Geometry().clientWidth, 0);
}

TEST_F(MC_PANE_PICTURE_SUITE, OpenRefusesWhatCannotBeShown) {
  PaneRenderTarget target(pane->handle());
  const struct {
    const char* what;
    int format;
    mc::WindowHandle window;
    int width, height;
  } cases[] = {
      {"no window", IRenderTarget::kFormatYv12, mc::kNoWindow, 64, 48},
      {"window -1", IRenderTarget::kFormatYv12, static_cast<mc::WindowHandle>(-1), 64, 48},
      {"another format", 2, pane->handle(), 64, 48},
      {"no width", IRenderTarget::kFormatYv12, pane->handle(), 0, 48},
      {"odd height", IRenderTarget::kFormatYv12, pane->handle(), 64, 47},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(target.Open(c.format, c.window, c.width, c.height, {})) << c.what;
    EXPECT_FALSE(target.Present()) << c.what;
  }
  EXPECT_TRUE(target.Open(IRenderTarget::kFormatYv12, pane->handle(), 64, 48, {}));
  // After a valid Open, rendering a null picture still returns true.
  EXPECT_TRUE(target.Render(nullptr, 64, 48)) << "nothing to draw is no failure";
}

TEST_F(MC_PANE_PICTURE_SUITE, GeometryIsThePaneOnScreenFromAnyThread) {
  PaneRenderTarget target(pane->handle());
  const QPoint origin = pane->mapToGlobal(QPoint(0, 0));
  // Geometry read on the GUI thread matches the pane's own screen position and its 528x432 size.
  const WindowGeometry here = target.Geometry();
  EXPECT_EQ(here.screenLeft, origin.x());
  EXPECT_EQ(here.screenTop, origin.y());
  EXPECT_EQ(here.clientWidth, kPaneWidth);
  EXPECT_EQ(here.clientHeight, kPaneHeight);

  // Other threads read what the pane last reported for its current video.
  ASSERT_TRUE(target.Open(IRenderTarget::kFormatYv12, pane->handle(), kWidth, kHeight, {}));
  ASSERT_TRUE(target.Render(picture.data(), kWidth, kHeight));
  ASSERT_TRUE(target.Present());
  ASSERT_TRUE(waitUntil([&] { return pane->showsVideo(); }));
  // The pane is resized only after it shows the target's video. The other thread then has to see
  // 400x300 at the same origin.
  pane->resize(400, 300);
  WindowGeometry there;
  std::thread([&] { there = target.Geometry(); }).join();
  EXPECT_EQ(there.screenLeft, origin.x());
  EXPECT_EQ(there.clientWidth, 400);
  EXPECT_EQ(there.clientHeight, 300);
}

}  // namespace
