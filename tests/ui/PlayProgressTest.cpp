// The 24-hour play progress control: click to time, painting, hover box.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "ui/controls/PlayProgressUI.h"

namespace {

// Records every callback in order, so a test compares the whole history: one click must give
// exactly one time string, and a drag exactly one range.
struct Receiver : IPlayProgressNofity {
  void OnPlayProgressClick(const QString& time) override { times.push_back(time.toStdString()); }
  void OnPlayRangeSelected(int from, int to) override { ranges.emplace_back(from, to); }
  std::vector<std::string> times;
  std::vector<std::pair<int, int>> ranges;
};

// The track, segment and marker colours that the pixel checks look for in grabbed pictures;
// matches allow a few levels of difference.
const QColor kTrack(0xE4, 0xE4, 0xE4);
const QColor kSegment(0x17, 0x7A, 0xD4);
const QColor kMarker(0xE5, 0x59, 0x17);

class PlayProgressTest : public ::testing::Test {
 protected:
  // Builds a new bar for each case. Assigning to the unique_ptr destroys the previous bar, so no
  // state carries over between cases. The bar is shown so it has its size and can be grabbed.
  void make(int width, int height = 30) {
    bar = std::make_unique<CPlayProgressUI>(&receiver);
    bar->resize(width, height);
    bar->show();
  }

  // Sends the enter and the move straight to the bar, so both are handled before this returns; y 5
  // keeps the pointer on the bar.
  void hoverAt(int x) {
    QEnterEvent enter(QPointF(x, 5), QPointF(x, 5), QPointF(x, 5));
    QCoreApplication::sendEvent(bar.get(), &enter);
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), QPointF(x, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar.get(), &move);
  }

  // Columns holding the colour anywhere between the rows top … bottom.
  std::vector<int> columnsWith(const QImage& shot, QColor colour, int top, int bottom, int tolerance = 3) {
    // Each matching column is listed once and in increasing order, because the row loop breaks at
    // the first hit; rows run from top included to bottom excluded.
    std::vector<int> columns;
    for (int x = 0; x < shot.width(); ++x)
      for (int y = top; y < bottom; ++y)
        if (mc::test::near(shot.pixelColor(x, y), colour, tolerance)) {
          columns.push_back(x);
          break;
        }
    return columns;
  }

  Receiver receiver;
  std::unique_ptr<CPlayProgressUI> bar;
};

// At width 600 each pixel is 86400 / 600 = 144 s. So x 300 is 43200 s (12:00:00) and x 599 is
// 86256 s (23:57:36). At width 1440 a pixel is 60 s, so x 721 is 43260 s (12:01:00).
TEST_F(PlayProgressTest, ClickReportsTheTimeUnderThePointer) {
  struct Case {
    int width;
    int x;
    const char* time;
  };
  const Case cases[] = {
      {600, 300, "12:00:00"}, {600, 0, "00:00:00"},   {600, 599, "23:57:36"}, {1440, 1, "00:01:00"},
      {1440, 721, "12:01:00"}, {600, 150, "06:00:00"}, {700, 350, "12:00:00"},
      {600, 900, "23:57:36"},  // released beyond the right edge: the last pixel's time
      {600, -40, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " @ " << c.x);
    make(c.width);
    receiver.times.clear();
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(c.x, 15));
    EXPECT_EQ(receiver.times, std::vector<std::string>{c.time});
  }
  make(600);
  receiver.times.clear();
  QTest::mouseClick(bar.get(), Qt::RightButton, {}, QPoint(300, 15));
  EXPECT_TRUE(receiver.times.empty()) << "only the left button seeks";
  // A bar with a null receiver: the click must be handled without calling back, and the test
  // passes if it returns.
  CPlayProgressUI lonely(nullptr);
  lonely.resize(600, 30);
  QTest::mouseClick(&lonely, Qt::LeftButton, {}, QPoint(300, 15));  // no receiver: nothing to tell
}

TEST_F(PlayProgressTest, HoverBoxStaysInsideTheRightEdge) {
  make(600);
  struct Case {
    int x;
    int left;
  };
  // The box is 50 wide. It starts at the pointer while it still fits in the 600 pixels, so 550 is
  // its last left edge, and pointers from 551 to 599 keep it at 550. Rows 12 to 29 end at the
  // bar's bottom.
  for (const Case& c : {Case{100, 100}, Case{0, 0}, Case{550, 550}, Case{551, 550}, Case{599, 550}}) {
    SCOPED_TRACE(c.x);
    hoverAt(c.x);
    EXPECT_TRUE(bar->IsHovering());
    EXPECT_EQ(bar->GetPointerX(), c.x);
    EXPECT_EQ(bar->hoverBox(), QRect(c.left, 12, 50, 18));
  }
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(bar.get(), &leave);
  EXPECT_FALSE(bar->IsHovering());
}

TEST_F(PlayProgressTest, HoverTimeIsDrawnOnlyInItsBox) {
  make(600);
  hoverAt(580);
  const QImage shot = bar->grab().toImage();
  mc::test::saveSnapshot(shot, "play-progress-hover");
  // Only the reddish hover text matches these bounds; with the pointer at 580 the box is clamped
  // to 550 … 599.
  auto hoverRed = [](QColor c) { return c.red() >= 0xF0 && c.green() <= 0x90 && c.blue() <= 0x90; };
  int inside = 0, outside = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (hoverRed(shot.pixelColor(x, y))) ++(QRect(550, 12, 50, 18).contains(x, y) ? inside : outside);
  EXPECT_GT(inside, 5);
  EXPECT_EQ(outside, 0);
}

TEST_F(PlayProgressTest, PaintsTrackSegmentsAndThePlayingMinute) {
  make(600);
  // Segments are given in minutes; {0, 1440} is the whole day.
  bar->SetSegments({{0, 1440}});
  QImage shot = bar->grab().toImage();
  // A whole-day segment fills the track from the first to the last column.
  EXPECT_EQ(columnsWith(shot, kSegment, 15, 23).size(), 600u);
  EXPECT_TRUE(columnsWith(shot, kSegment, 23, 30).empty());
  EXPECT_TRUE(mc::test::near(shot.pixelColor(200, 27), kTrack, 3)) << "the track below the segments";
  EXPECT_TRUE(columnsWith(shot, kMarker, 0, 30).empty()) << "no playing minute yet";

  // Minute 720 maps to x = 720 × 600 / 1440 = 300, and the marker covers the two columns ending
  // there.
  bar->SetPosition(720);
  shot = bar->grab().toImage();
  mc::test::saveSnapshot(shot, "play-progress");
  EXPECT_EQ(columnsWith(shot, kMarker, 3, 28), (std::vector<int>{299, 300}));
  EXPECT_TRUE(mc::test::near(shot.pixelColor(300, 28), kTrack, 3)) << "the marker ends 2 pixels above the bottom";

  // Minutes 60 … 120 map to pixels 25 … 50, which fills columns 25 to 49.
  bar->SetSegments({{60, 120}});
  bar->SetPosition(0);
  shot = bar->grab().toImage();
  EXPECT_TRUE(columnsWith(shot, kMarker, 0, 30).empty()) << "minute 0 draws no marker";
  const auto segment = columnsWith(shot, kSegment, 15, 23);
  ASSERT_FALSE(segment.empty());
  EXPECT_EQ(segment.front(), 25);
  EXPECT_EQ(segment.back(), 49);

  // 1439 × 600 / 1440 = 599.58, so the marker falls in the last two columns.
  bar->SetPosition(1439);
  shot = bar->grab().toImage();
  EXPECT_EQ(columnsWith(shot, kMarker, 3, 28), (std::vector<int>{598, 599}))
      << "minute 1439 sits one minute's width before the end";
}

TEST_F(PlayProgressTest, PositionMaySetFromAnotherThread) {
  make(600);
  // The call returns at once with the position stored. The marker only shows after the event loop
  // has run, hence the spin before the grab. Minute 360 is x 150.
  std::thread([this] { bar->SetPosition(360); }).join();
  EXPECT_EQ(bar->GetPosition(), 360);
  mc::test::spinFor(10);
  EXPECT_EQ(columnsWith(bar->grab().toImage(), kMarker, 3, 28), (std::vector<int>{149, 150}));
}

TEST_F(PlayProgressTest, ADragWithShiftPicksARangeAndADragWithoutPans) {
  struct Case {
    const char* what;
    bool zoomToAnHour;
    int pressX, releaseX;
    std::pair<int, int> range;
  };
  // On the whole day at 144 s a pixel, x 300 is 43200 s and x 325 is 46800 s; a leftward drag
  // gives the same ordered pair. Zoomed to {41400, 3600} at 6 s a pixel, x 300 is 43200 s and x
  // 310 is 43260 s.
  const Case cases[] = {
      {"whole day, to the right", false, 300, 325, {43200, 46800}},
      {"whole day, to the left", false, 325, 300, {43200, 46800}},
      {"an hour around noon, seconds apart", true, 300, 310, {43200, 43260}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(600);
    receiver = Receiver{};
    if (c.zoomToAnHour) bar->setView(mc::timeline::TimelineView{41400, 3600});
    const auto view = bar->view();
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(c.pressX, 15));
    // Moves one pixel at a time with the left button held, the way a real drag reports.
    for (int x = c.pressX; x != c.releaseX; x += c.releaseX > c.pressX ? 1 : -1) {
      QMouseEvent move(QEvent::MouseMove, QPointF(x, 15), QPointF(x, 15), Qt::NoButton, Qt::LeftButton,
                       Qt::ShiftModifier);
      QCoreApplication::sendEvent(bar.get(), &move);
    }
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(c.releaseX, 15));
    EXPECT_EQ(receiver.ranges, (std::vector<std::pair<int, int>>{c.range}));
    EXPECT_TRUE(receiver.times.empty()) << "picking a range does not seek";
    EXPECT_EQ(bar->view(), view) << "nor does it pan";
    ASSERT_TRUE(bar->selection());
    EXPECT_EQ(*bar->selection(), c.range);
    // The band covers the range on the track, blended over it.
    const auto columns = columnsWith(bar->grab().toImage(), QColor(0xE4, 0xE4, 0xE4), 16, 20, 3);
    const int left = std::min(c.pressX, c.releaseX), right = std::max(c.pressX, c.releaseX);
    for (int x : {left + 1, (left + right) / 2, right - 1})
      EXPECT_EQ(std::count(columns.begin(), columns.end(), x), 0) << "the track is covered at " << x;
    EXPECT_NE(std::count(columns.begin(), columns.end(), left - 5), 0) << "and bare beside it";
  }

  // Without Shift the same drag pans and picks nothing.
  make(600);
  receiver = Receiver{};
  bar->setView(mc::timeline::TimelineView{41400, 3600});
  QTest::mousePress(bar.get(), Qt::LeftButton, {}, QPoint(300, 15));
  for (int x = 300; x <= 360; ++x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 15), QPointF(x, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar.get(), &move);
  }
  QTest::mouseRelease(bar.get(), Qt::LeftButton, {}, QPoint(360, 15));
  EXPECT_TRUE(receiver.ranges.empty());
  EXPECT_FALSE(bar->selection());
  // A 60-pixel drag right over 600 pixels of a 3600 s span shows 360 s earlier: 41400 − 360 =
  // 41040.
  EXPECT_EQ(bar->view(), (mc::timeline::TimelineView{41040, 3600}));
}

}  // namespace
