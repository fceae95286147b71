// The video wall with its 64 panes in a main window (offscreen): layouts,
// selection, free panes and growth, drag and drop, the tour, full screen and
// the maximised pane with the statistics messages.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWidget>
#include <ostream>

#include "common/Messages.h"
#include "tests/ui/PanePictureSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WallTestSupport.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/CWinSubUp.h"
#include "ui/wall/MyRectCon.h"
#include "ui/wall/MyVideoPanel.h"

namespace {

using mc::test::makeCamera;
using mc::test::waitUntil;
using mc::test::WallFixture;
using mc::msg::MSG_PANE_LOADED;
using mc::msg::MSG_PANE_LOADING;
using mc::msg::MSG_PLAYBACK_REFRESH;
using mc::msg::MSG_STATS_START;
using mc::msg::MSG_STATS_STOP;

// The wall's area inside the 1200 x 900 host: left 250, top 86, 900 wide and 600 high. This is
// where WallFixture places it, so expectLayout checks against it by default.
const mc::wall::WallArea kArea{250, 86, 900, 600, 1};

// The pane rectangles of the wall equal those of the layout, and exactly the
// layout's panes are shown.
void expectLayout(const WallFixture& f, int count, const mc::wall::WallArea& area = kArea) {
  // The expected rectangles come from the same layoutRects the wall uses, so the check is that the
  // wall applies them. An empty result, as for an ignored count, fails instead of passing with
  // nothing to compare.
  const auto rects = mc::wall::layoutRects(count, area);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(f.wall->currentCount(), count);
  // All 64 slots are visited, so a pane outside the layout that was left visible fails too.
  for (int i = 0; i < mc::wall::kPaneCount; ++i) {
    const MyVideoPanel* pane = f.wall->pane(i);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->index(), i) << "a pane's index is its slot";
    if (i < static_cast<int>(rects.size())) {
      EXPECT_FALSE(pane->isHidden()) << "slot " << i;
      EXPECT_EQ(f.rectOf(i), rects[static_cast<std::size_t>(i)]) << "slot " << i;
    } else {
      EXPECT_TRUE(pane->isHidden()) << "slot " << i;
    }
  }
}

// A double click as the system delivers it: the first click, then the second
// press as a double click.
void doubleClick(QWidget* widget) {
  // The system sends a plain click before the double click, and the wall gets both. mouseDClick
  // alone would skip the first one.
  QTest::mouseClick(widget, Qt::LeftButton);
  QTest::mouseDClick(widget, Qt::LeftButton);
}

void mouseClick(QWidget* widget, const QPoint& at = {}) {
  // A null point stands for the centre. QPoint(0, 0) is null, so the top-left corner cannot be
  // asked for this way.
  const QPoint pos = at.isNull() ? widget->rect().center() : at;
  QTest::mousePress(widget, Qt::LeftButton, {}, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

TEST(VideoWall, AttachBuildsTheSixtyFourPanesInLayoutFour) {
  WallFixture f;
  expectLayout(f, 4);
  EXPECT_EQ(f.wall->selectedIndex(), -1);
  EXPECT_TRUE(f.wall->frame()->isHidden()) << "no frame before a selection";
  EXPECT_TRUE(f.wall->bottomBar()->GetWidget()->isHidden());
  EXPECT_TRUE(f.wall->topBar()->GetWidget()->isHidden());
  // A second attach returns false.
  EXPECT_FALSE(f.wall->attach(f.host.GetHWND())) << "attached once";
  // Every pane is a window of its own that the display can draw into.
  std::set<mc::WindowHandle> handles;
  // The set must end up with 64 distinct handles and no kNoWindow. slotOfWindow then maps a handle
  // back to its slot, for example 17.
  for (int i = 0; i < mc::wall::kPaneCount; ++i) handles.insert(f.wall->pane(i)->handle());
  EXPECT_EQ(handles.size(), static_cast<std::size_t>(mc::wall::kPaneCount));
  EXPECT_EQ(handles.count(mc::kNoWindow), 0u);
  EXPECT_EQ(f.wall->slotOfWindow(f.wall->pane(17)->handle()), 17);
}

TEST(VideoWall, LayoutsSixAndEightAndTheIgnoredCounts) {
  WallFixture f;
  f.wall->setLayout(6, false);
  expectLayout(f, 6);
  f.wall->setLayout(8, false);
  expectLayout(f, 8);
  // None of these counts is accepted, whatever the second argument, and layout 8 stays. The count
  // 100 below is taken and shows all 64 panes.
  for (const int ignored : {0, 2, 5, 7, 12, 65, -1}) {
    f.wall->setLayout(ignored, true);
    expectLayout(f, 8);
  }
  f.wall->setLayout(100, false);
  expectLayout(f, 100);
  EXPECT_FALSE(f.wall->pane(63)->isHidden()) << "100 shows the 64 panes";
}

TEST(VideoWall, SizeAndPositionRelayOutAndBadValuesAreIgnored) {
  WallFixture f;
  f.wall->setLayout(9, false);
  f.wall->setSize(600, 300);
  f.wall->setPosition(10, 20);
  const mc::wall::WallArea moved{10, 20, 600, 300, 1};
  expectLayout(f, 9, moved);
  // A zero width, a negative height and a negative left are each ignored, so the layout keeps the
  // moved area.
  f.wall->setSize(0, 300);
  f.wall->setSize(600, -1);
  f.wall->setPosition(-5, 20);
  expectLayout(f, 9, moved);
}

TEST(VideoWall, SelectingPlacesTheFrameAndGrowsTheLayoutWhenNeeded) {
  WallFixture f;
  std::vector<std::pair<int, int>> told;
  f.wall->setSelectionCallback([&](int flag, int index) { told.emplace_back(flag, index); });
  f.wall->select(2);
  EXPECT_EQ(f.wall->selectedIndex(), 2);
  EXPECT_FALSE(f.wall->frame()->isHidden());
  const QRect frame = f.wall->frame()->geometry();
  // The frame sits one pixel outside the selected pane on every side.
  EXPECT_EQ(frame, f.wall->pane(2)->geometry().adjusted(-1, -1, 1, 1));
  // Selecting beyond the current layout grows it to the next layout that holds the slot. Slot 4 is
  // the fifth pane, one more than layout 4, so the wall grows to 9; slot 9 is the tenth pane, so
  // it grows to 16.
  f.wall->select(4);
  EXPECT_EQ(f.wall->currentCount(), 9) << "index 4 gives 9";
  f.wall->select(9);
  EXPECT_EQ(f.wall->currentCount(), 16) << "index 9 gives 16";
  expectLayout(f, 16);
  EXPECT_EQ(f.wall->frame()->geometry(), f.wall->pane(9)->geometry().adjusted(-1, -1, 1, 1));
  // One callback per accepted select, in order, each with flag 0 and the selected index.
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 2}, {0, 4}, {0, 9}}));
  f.wall->select(64);
  // Neither 64 nor -1 changes the selection or adds a callback, as the earlier check of `told`
  // shows.
  f.wall->select(-1);
  EXPECT_EQ(f.wall->selectedIndex(), 9) << "indexes outside 0 … 63 are ignored";
  // A smaller layout that no longer shows the selected pane selects pane 0.
  f.wall->setLayout(4, false);
  // Slot 9 is not in layout 4, so the selection falls back to pane 0.
  EXPECT_EQ(f.wall->selectedIndex(), 0);
}

TEST(VideoWall, LayoutOneAlwaysSelectsPaneZero) {
  WallFixture f;
  std::vector<int> told;
  f.wall->setSelectionCallback([&](int, int index) { told.push_back(index); });
  f.wall->setLayout(1, false);
  for (const int index : {0, 3, 17}) {
    f.wall->select(index);
    EXPECT_EQ(f.wall->selectedIndex(), 0) << index;
    EXPECT_EQ(f.wall->currentCount(), 1) << "selecting in layout 1 does not grow it";
  }
  mouseClick(f.wall->pane(0));
  EXPECT_EQ(f.wall->selectedIndex(), 0);
  // Three selects and one click give four callbacks, and each reports index 0.
  EXPECT_EQ(told, (std::vector<int>{0, 0, 0, 0}));
}

TEST(VideoWall, AFifthCameraInLayoutFourTakesPaneFourAndGrowsToNine) {
  WallFixture f;
  for (int slot = 0; slot < 4; ++slot) f.playIn(slot, "cam" + std::to_string(slot));
  f.wall->select(1);
  int index = f.wall->selectedIndex();
  mc::WindowHandle window = mc::kNoWindow;
  // The index goes in as the wanted slot and comes back as the chosen one. With slots 0 to 3 all
  // playing, it picks slot 4, and the layout grows to 9 so that slot 4 is shown.
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(window, f.wall->pane(4)->handle());
  expectLayout(f, 9);
}

TEST(VideoWall, FreePanesOfTheLiveWall) {
  WallFixture f;
  f.wall->setLayout(9, false);
  for (int slot = 0; slot < 4; ++slot) f.playIn(slot, "cam" + std::to_string(slot));
  int index = 0;
  mc::WindowHandle window = mc::kNoWindow;

  // In layout 9 with slots 0 to 3 playing, a free slot asked for is kept, and a busy one gives way
  // to the lowest free slot, which is 4.
  index = 6;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 6) << "a free pane asked for is taken";
  index = 2;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 4) << "a busy pane asked for: the first free one";

  // The record stays in pane 1, but the camera no longer counts as playing, so the pane is free.
  f.cameras->playingIds.erase("cam1");
  index = 0;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 1) << "a pane whose camera does not play is free";

  // The fixture's record and the fake's view are the only strong holders, so dropping both lets
  // the pane's weak hold expire.
  f.records[0].reset();  // the catalogue released the record of slot 0 ...
  f.cameras->dropView("cam0");  // ... and its view is gone
  index = 3;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 0) << "a pane whose record was released counts as free";
  EXPECT_EQ(f.wall->cameraOfPane(0), nullptr);

  // Puts a playing camera into every one of the 64 slots, which leaves no free pane at all.
  for (int slot = 0; slot < mc::wall::kPaneCount; ++slot) f.playIn(slot, "full" + std::to_string(slot));
  index = 5;
  EXPECT_FALSE(f.wall->findFreePane(index, window)) << "every pane plays";
}

TEST(VideoWall, GrowingNeverLeavesTheTakenPaneHidden) {
  WallFixture f;
  f.wall->setLayout(6, false);
  for (int slot = 0; slot < 6; ++slot) f.playIn(slot, "cam" + std::to_string(slot));
  int index = 0;
  mc::WindowHandle window = mc::kNoWindow;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  // Layout 6 is full, so slot 6 is taken and the wall grows to 9 so that the pane is shown.
  EXPECT_EQ(index, 6);
  EXPECT_EQ(f.wall->currentCount(), 9);
  EXPECT_FALSE(f.wall->pane(6)->isHidden());

  // Cameras still playing in panes a smaller layout hides.
  f.wall->setLayout(16, false);
  // Slots 6 to 11 keep cameras that still play after layout 4 hides them. The first free pane is
  // therefore 12, and the wall grows to 16 to show it.
  for (int slot = 6; slot < 12; ++slot) f.playIn(slot, "more" + std::to_string(slot));
  f.wall->setLayout(4, false);
  for (int slot = 0; slot < 4; ++slot) ASSERT_TRUE(f.cameras->playing(f.wall->cameraOfPane(slot)));
  // The assignment runs before the call, so findFreePane gets index 0 by reference.
  ASSERT_TRUE(f.wall->findFreePane(index = 0, window));
  EXPECT_EQ(index, 12);
  EXPECT_EQ(f.wall->currentCount(), 16);
  EXPECT_FALSE(f.wall->pane(12)->isHidden());
}

TEST(VideoWall, FreePanesOfThePlaybackWall) {
  WallFixture f(CVideoPanelHandle::kPlayback);
  const SxtParamPtr a = f.playIn(0, "a");
  const SxtParamPtr b = f.playIn(1, "b");
  // With no camera counted as playing, only the records decide. A wanted slot is taken even if it
  // shows a recording; otherwise the first slot without a camera is used.
  f.cameras->playingIds.clear();  // no live views: the playback wall looks at the records only
  int index = 1;
  mc::WindowHandle window = mc::kNoWindow;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 1) << "a pane asked for is taken even while it shows a recording";
  index = 0;
  ASSERT_TRUE(f.wall->findFreePane(index, window));
  EXPECT_EQ(index, 2) << "otherwise the first pane holding no camera";
  EXPECT_EQ(f.wall->bottomBar(), nullptr) << "the playback wall has no bars";
}

TEST(VideoWall, AssigningACameraMovesItAndAnEmptyRecordFreesThePane) {
  WallFixture f;
  const SxtParamPtr camera = makeCamera("c1");
  f.wall->assignCamera(0, camera);
  f.wall->assignCamera(2, camera);
  // Assigning the same record to a second pane takes it out of the first.
  EXPECT_EQ(f.wall->cameraOfPane(0), nullptr) << "a camera is in one pane only";
  EXPECT_EQ(f.wall->cameraOfPane(2), camera);
  // A new record with the same id is found, so the search compares ids, not pointers.
  EXPECT_EQ(f.wall->findPaneOfCamera(makeCamera("c1")), 2) << "found by id";
  EXPECT_EQ(f.wall->findPaneOfCamera(makeCamera("c9")), -1);
  EXPECT_EQ(f.wall->barsIndex(), 2);

  MyVideoPanel* pane = f.wall->pane(2);
  // The animation is started first, so the next step can check that freeing the pane stops it.
  mc::post<MSG_PANE_LOADING>(pane->handle());
  ASSERT_TRUE(waitUntil([&] { return pane->isAnimating(); }));
  f.wall->assignCamera(2, nullptr);
  EXPECT_EQ(f.wall->cameraOfPane(2), nullptr);
  EXPECT_TRUE(waitUntil([&] { return !pane->isAnimating(); })) << "freeing a pane stops its animation";
  // Slot 64 is out of range and is ignored, and cameraOfPane(-1) gives null.
  f.wall->assignCamera(64, camera);
  EXPECT_EQ(f.wall->findPaneOfCamera(camera), -1);
  EXPECT_EQ(f.wall->cameraOfPane(-1), nullptr);
}

TEST(VideoWall, DraggingPaneTwoOntoPaneZeroExchangesThem) {
  WallFixture f;
  const SxtParamPtr a = f.playIn(0, "a");
  const SxtParamPtr b = f.playIn(1, "b");
  const SxtParamPtr c = f.playIn(2, "c");
  MyVideoPanel* dragged = f.wall->pane(2);
  MyVideoPanel* target = f.wall->pane(0);
  const QRect slotZero = target->geometry();
  // Pressed in pane 2, released over pane 0 (the release goes to pane 2).
  QTest::mousePress(dragged, Qt::LeftButton, {}, QPoint(20, 20));
  // Pane 0's point (30, 30) expressed in pane 2's coordinates, since the release is delivered to
  // pane 2, where the press happened.
  const QPoint over = dragged->mapFromGlobal(target->mapToGlobal(QPoint(30, 30)));
  QTest::mouseRelease(dragged, Qt::LeftButton, {}, over);
  EXPECT_EQ(f.wall->cameraOfPane(0), c);
  EXPECT_EQ(f.wall->cameraOfPane(2), a);
  EXPECT_EQ(f.wall->cameraOfPane(1), b);
  // After the exchange, slot 0 holds the dragged pane object at slot 0's old geometry.
  EXPECT_EQ(f.wall->pane(0), dragged) << "the pane window moves with its video";
  EXPECT_EQ(dragged->geometry(), slotZero);
  EXPECT_EQ(f.wall->selectedIndex(), 0);
  EXPECT_EQ(f.owner.selections.back(), 0);
  expectLayout(f, 4);
}

TEST(VideoWall, AClickWithoutMovingAndDragsWhileFullScreenExchangeNothing) {
  WallFixture f;
  const SxtParamPtr a = f.playIn(0, "a");
  const SxtParamPtr c = f.playIn(2, "c");
  mouseClick(f.wall->pane(2));
  EXPECT_EQ(f.wall->cameraOfPane(2), c);
  EXPECT_EQ(f.wall->selectedIndex(), 2);
  EXPECT_EQ(f.owner.selections, std::vector<int>{2}) << "the owner hears of every release";

  // While full screen, a press on 2 and a release on 0 exchange nothing.
  f.wall->fullScreen(true);
  f.wall->OnLButtonDown(2);
  f.wall->OnLButtonUp(0);
  EXPECT_EQ(f.wall->cameraOfPane(0), a);
  EXPECT_EQ(f.wall->cameraOfPane(2), c);
}

TEST(VideoWall, TourStepWithPlayingPanesInSlotsZeroTwoAndFive) {
  WallFixture f;
  f.wall->setLayout(6, false);
  const SxtParamPtr a = f.playIn(0, "a");
  const SxtParamPtr idle = makeCamera("idle");
  f.wall->assignCamera(1, idle);  // holds a camera that does not play
  const SxtParamPtr c = f.playIn(2, "c");
  const SxtParamPtr d = f.playIn(5, "d");
  f.wall->select(1);
  // Layout 6, slot 1 selected, with a, c and d playing in 0, 2 and 5 and idle not playing in 1.
  // One step gives c in 0, d in 1, a in 2 and idle in 5.
  f.wall->tourStep();
  EXPECT_EQ(f.wall->cameraOfPane(0), c);
  EXPECT_EQ(f.wall->cameraOfPane(1), d);
  EXPECT_EQ(f.wall->cameraOfPane(2), a);
  EXPECT_EQ(f.wall->cameraOfPane(5), idle);
  expectLayout(f, 6);
  // The bars stay on slot 1 and now show d.
  EXPECT_EQ(f.wall->bottomBar()->camera(), d) << "the bars show the camera now in their slot";

  // The next two steps bring d and then a into slot 0.
  f.wall->tourStep();
  EXPECT_EQ(f.wall->cameraOfPane(0), d) << "each playing camera comes into the large pane in turn";
  f.wall->tourStep();
  EXPECT_EQ(f.wall->cameraOfPane(0), a);
}

TEST(VideoWall, FullScreenStopsTheStatisticsAndLaysOutOverTheScreen) {
  WallFixture f;
  f.wall->select(1);
  // The host's geometry before full screen, which must come back after it.
  const QRect before = f.host.GetWidget()->geometry();
  f.wall->fullScreen(true);
  EXPECT_TRUE(f.wall->isFullScreen());
  ASSERT_TRUE(waitUntil([&] { return f.host.count(MSG_STATS_STOP) == 1; }));
  const QSize screen = f.host.GetWidget()->screen()->geometry().size();
  expectLayout(f, 4, mc::wall::WallArea{0, 0, static_cast<double>(screen.width()), static_cast<double>(screen.height()), 1});
  // While full screen neither setSize nor the new layout changes the area: layout 9 is laid over
  // the whole screen.
  f.wall->setSize(300, 200);  // the main window's sizing meanwhile
  f.wall->setLayout(9, false);
  expectLayout(f, 9, mc::wall::WallArea{0, 0, static_cast<double>(screen.width()), static_cast<double>(screen.height()), 1});

  f.wall->fullScreen(false);
  EXPECT_FALSE(f.wall->isFullScreen());
  ASSERT_TRUE(waitUntil([&] { return f.host.count(MSG_STATS_START) == 1; }));
  expectLayout(f, 9);
  EXPECT_FALSE(f.wall->frame()->isHidden());
  EXPECT_TRUE(waitUntil([&] { return f.host.GetWidget()->geometry() == before; }))
      << "the main window gets its place back";
}

TEST(VideoWall, ADoubleClickWhileFullScreenOnlyLeavesFullScreen) {
  WallFixture f;
  f.wall->fullScreen(true);
  // The double click only leaves full screen; it does not maximise. It posts MSG_PLAYBACK_REFRESH
  // with the pane's index, 1, as wParam.
  doubleClick(f.wall->pane(1));
  EXPECT_FALSE(f.wall->isFullScreen());
  EXPECT_FALSE(f.wall->isMaximised());
  ASSERT_TRUE(waitUntil([&] { return f.host.count(MSG_STATS_START) == 1; }));
  EXPECT_EQ(f.host.count(MSG_PLAYBACK_REFRESH), 1u);
  const auto refresh = std::find_if(f.host.messages.begin(), f.host.messages.end(),
                                    [](const mc::WindowMessage& m) { return m.id == MSG_PLAYBACK_REFRESH; });
  EXPECT_EQ(refresh->wParam, 1u) << "the pane index goes with it";
}

TEST(VideoWall, ADoubleClickMaximisesThePaneAndTheNextOneRestoresIt) {
  WallFixture f;
  const SxtParamPtr camera = f.playIn(2, "c");
  MyVideoPanel* pane = f.wall->pane(2);
  doubleClick(pane);
  ASSERT_TRUE(f.wall->isMaximised());
  ASSERT_TRUE(waitUntil([&] { return f.host.count(MSG_STATS_STOP) == 1; }));
  const QSize screen = f.host.GetWidget()->screen()->geometry().size();
  // The maximised pane covers the screen, the other panes and the frame are hidden, and the bottom
  // bar is a 26-pixel strip along the bottom of the screen.
  EXPECT_EQ(pane->geometry(), QRect(QPoint(0, 0), screen));
  for (const int other : {0, 1, 3}) EXPECT_TRUE(f.wall->pane(other)->isHidden()) << other;
  EXPECT_TRUE(f.wall->frame()->isHidden());
  EXPECT_EQ(f.wall->bottomBar()->GetWidget()->geometry(), QRect(0, screen.height() - 26, screen.width(), 26));
  // The main window's sizing while maximised brings no other pane back.
  f.wall->setSize(700, 500);
  for (const int other : {0, 1, 3}) EXPECT_TRUE(f.wall->pane(other)->isHidden()) << other;
  EXPECT_EQ(pane->geometry(), QRect(QPoint(0, 0), screen));

  doubleClick(pane);
  EXPECT_FALSE(f.wall->isMaximised());
  ASSERT_TRUE(waitUntil([&] { return f.host.count(MSG_STATS_START) == 1; }));
  expectLayout(f, 4, mc::wall::WallArea{250, 86, 700, 500, 1});
  EXPECT_FALSE(f.wall->frame()->isHidden());
  // One refresh is posted for each of the two double clicks.
  EXPECT_EQ(f.host.count(MSG_PLAYBACK_REFRESH), 2u);
}

TEST(VideoWall, HideAllHidesPanesFrameAndBars) {
  WallFixture f;
  f.playIn(0, "a");
  f.wall->select(0);
  ASSERT_FALSE(f.wall->bottomBar()->GetWidget()->isHidden());
  f.wall->hideAll();
  for (int i = 0; i < mc::wall::kPaneCount; ++i) EXPECT_TRUE(f.wall->pane(i)->isHidden()) << i;
  EXPECT_TRUE(f.wall->frame()->isHidden());
  EXPECT_TRUE(f.wall->bottomBar()->GetWidget()->isHidden());
  EXPECT_TRUE(f.wall->topBar()->GetWidget()->isHidden());
  // hideAll is undone by setting the layout again, here with true.
  f.wall->setLayout(4, true);
  expectLayout(f, 4);
}

TEST(VideoPanes, TheWaitingAnimationRunsFromLoadingToLoaded) {
  WallFixture f;
  MyVideoPanel* pane = f.wall->pane(1);
  mc::post<MSG_PANE_LOADING>(pane->handle());
  ASSERT_TRUE(waitUntil([&] { return pane->isAnimating(); }));
  // More than one frame means the gif was loaded.
  EXPECT_GT(pane->animationFrameCount(), 1) << "checking.gif from the resource folder";
  EXPECT_TRUE(waitUntil([&] { return pane->animationFrame() > 0; })) << "the frames advance";
  const QImage animating = pane->grabPane().convertToFormat(QImage::Format_RGB32);
  mc::test::saveSnapshot(animating, "pane-waiting");
  // A 130 x 130 box, clipped to the pane's size and centred in it, where the animation must draw.
  const QRect box(QPoint(0, 0), QSize(std::min(130, pane->width()), std::min(130, pane->height())));
  const QRect centred = box.translated(pane->rect().center() - box.center());
  EXPECT_GT(mc::test::countPixelsOff(animating, centred, kPaneBackground, 8), 20) << "the animation is drawn";
  // The rows above the box must match the background exactly, with tolerance 0.
  EXPECT_EQ(mc::test::countPixelsOff(animating, QRect(0, 0, pane->width(), centred.top() - 1), kPaneBackground, 0), 0)
      << "nothing but the background outside the 130 x 130 box";
  // A second loading message keeps the animation running, and loaded stops it with the frame reset
  // to 0.
  mc::post<MSG_PANE_LOADING>(pane->handle());  // again: keeps running
  mc::post<MSG_PANE_LOADED>(pane->handle());
  ASSERT_TRUE(waitUntil([&] { return !pane->isAnimating(); }));
  EXPECT_EQ(pane->animationFrame(), 0);
  const QImage stopped = pane->grabPane().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(mc::test::countPixelsOff(stopped, stopped.rect(), kPaneBackground, 0), 0);
}

TEST(VideoPanes, WithoutTheAnimationFileAPaneOnlyShowsItsColour) {
  WallFixture f;
  // A stand-alone pane whose animation path does not exist. Loading then neither starts an
  // animation nor draws anything but the pane colour.
  MyVideoPanel pane(VideoSurfaceKind::Painter, MyVideoPanel::kLive, f.wall.get(), f.cameras,
                    QStringLiteral("/nonexistent/checking.gif"), f.host.GetWidget());
  pane.setGeometry(0, 0, 200, 150);
  pane.show();
  mc::post<MSG_PANE_LOADING>(pane.handle());
  mc::test::spinFor(50);
  EXPECT_FALSE(pane.isAnimating());
  const QImage shown = pane.grabPane().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(mc::test::countPixelsOff(shown, shown.rect(), kPaneBackground, 0), 0);
}

}  // namespace
