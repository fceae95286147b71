// The time bar's mapping between seconds of the day and pixels at each zoom:
// clicks at the ends, segment edges, a stretch across midnight, zooming
// around the pointer and panning inside the day.
#include <gtest/gtest.h>

#include "ui/controls/PlayTimeline.h"

namespace {

using mc::timeline::TimelineView;

constexpr int kWidth = 600;

TEST(PlayTimeline, EveryZoomMapsItsEndsAndRoundTripsPixels) {
  struct Case {
    TimelineView view;
    int firstSecond;  // at pixel 0
    int lastSecond;   // at the last pixel
  };
  const Case cases[] = {
      {{0, 86400}, 0, 86256},           // 144 s a pixel
      {{21600, 21600}, 21600, 43164},   // 06:00 … 12:00, 36 s a pixel
      {{45000, 3600}, 45000, 48594},    // 12:30 … 13:30, 6 s a pixel
      {{85800, 600}, 85800, 86399},     // the last ten minutes, one second a pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.span);
    EXPECT_EQ(c.view.secondsAt(0, kWidth), c.firstSecond);
    EXPECT_EQ(c.view.secondsAt(kWidth - 1, kWidth), c.lastSecond);
    EXPECT_EQ(c.view.secondsAt(-50, kWidth), c.firstSecond) << "left of the bar: its first pixel";
    EXPECT_EQ(c.view.secondsAt(kWidth + 50, kWidth), c.lastSecond) << "right of the bar: its last pixel";
    for (int x : {0, 1, 137, 300, 599}) {
      const int second = c.view.secondsAt(x, kWidth);
      EXPECT_LE(c.view.xOf(second, kWidth), x + 1e-9);
      EXPECT_GT(c.view.xOf(second, kWidth), x - 1.0) << "pixel " << x;
    }
  }
  // At the closest zoom one pixel is one second: an event of one minute is
  // sixty pixels wide and each of its seconds can be clicked.
  const TimelineView close{36000, 600};
  EXPECT_EQ(close.secondsAt(61, kWidth) - close.secondsAt(60, kWidth), 1);
}

TEST(PlayTimeline, SegmentsAreCutToTheViewAndToTheirDay) {
  const TimelineView day{0, 86400};
  auto pixels = mc::timeline::segmentPixels(60, 120, day, kWidth);  // 01:00 … 02:00
  ASSERT_TRUE(pixels);
  EXPECT_DOUBLE_EQ(pixels->first, 25.0);
  EXPECT_DOUBLE_EQ(pixels->second, 50.0);

  // 23:00 … 01:00 of the next day: only up to 24:00 on this day's bar.
  pixels = mc::timeline::segmentPixels(1380, 1500, day, kWidth);
  ASSERT_TRUE(pixels);
  EXPECT_DOUBLE_EQ(pixels->first, 575.0);
  EXPECT_DOUBLE_EQ(pixels->second, 600.0);
  pixels = mc::timeline::segmentPixels(-30, 30, day, kWidth);
  ASSERT_TRUE(pixels);
  EXPECT_DOUBLE_EQ(pixels->first, 0.0);

  // Zoomed to 12:00 … 13:00: a stretch 11:50 … 12:10 shows from the left
  // edge to a third; one wholly before or after shows nothing.
  const TimelineView hour{43200, 3600};
  pixels = mc::timeline::segmentPixels(710, 730, hour, kWidth);
  ASSERT_TRUE(pixels);
  EXPECT_DOUBLE_EQ(pixels->first, 0.0);
  EXPECT_DOUBLE_EQ(pixels->second, 100.0);
  EXPECT_FALSE(mc::timeline::segmentPixels(600, 720, hour, kWidth)) << "ends where the view starts";
  EXPECT_FALSE(mc::timeline::segmentPixels(781, 800, hour, kWidth));
  // The edge of a segment and a click on that pixel name the same second.
  pixels = mc::timeline::segmentPixels(735, 800, hour, kWidth);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(hour.secondsAt(static_cast<int>(pixels->first), kWidth), 735 * 60);
}

TEST(PlayTimeline, ZoomKeepsThePointedSecondAndStaysInTheDay) {
  TimelineView view;
  const int x = 450;  // 18:00 on the whole day
  const int pointed = view.secondsAt(x, kWidth);
  for (int span : {21600, 3600, 600}) {
    view = view.zoomedAround(x, kWidth, 1);
    EXPECT_EQ(view.span, span);
    EXPECT_NEAR(view.secondsAt(x, kWidth), pointed, view.span / kWidth + 1) << span;
  }
  EXPECT_EQ(view.zoomedAround(x, kWidth, 1).span, 600) << "ten minutes is the closest";
  EXPECT_EQ(view.zoomedAround(x, kWidth, -9), (TimelineView{0, 86400}));

  // Zooming in at the very end keeps 23:57:36 under the last pixel; zooming
  // out there never leaves the day.
  const TimelineView end = TimelineView{}.zoomedAround(kWidth - 1, kWidth, 3);
  EXPECT_EQ(end, (TimelineView{85657, 600}));
  EXPECT_EQ(end.secondsAt(kWidth - 1, kWidth), 86256);
  EXPECT_EQ(TimelineView{}.zoomedAround(0, kWidth, 2), (TimelineView{0, 3600}));
  EXPECT_EQ((TimelineView{85800, 600}).zoomedAround(0, kWidth, -1), (TimelineView{82800, 3600}));

  // Dragging right shows earlier times, by the drag's share of the span.
  const TimelineView hour{43200, 3600};
  EXPECT_EQ(hour.pannedBy(60, kWidth), (TimelineView{42840, 3600}));
  EXPECT_EQ(hour.pannedBy(-kWidth * 100, kWidth), (TimelineView{82800, 3600}));
  EXPECT_EQ(hour.pannedBy(kWidth * 100, kWidth), (TimelineView{0, 3600}));
  EXPECT_EQ(TimelineView{}.pannedBy(100, kWidth), TimelineView{}) << "the whole day does not move";
}

TEST(PlayTimeline, TicksAreLabelledForEachZoom) {
  struct Case {
    TimelineView view;
    std::size_t count;
    int firstLabelled;
    const char* firstLabel;
    int every;
  };
  const Case cases[] = {
      {{0, 86400}, 25, 0, "0", 3600},
      {{21600, 21600}, 25, 21600, "06:00", 900},
      {{45000, 3600}, 13, 45000, "12:30", 300},
      {{45030, 600}, 10, 45120, "12:32", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.span);
    const auto ticks = mc::timeline::ticks(c.view);
    ASSERT_EQ(ticks.size(), c.count);
    EXPECT_EQ(ticks[1].second - ticks[0].second, c.every);
    const auto labelled = std::find_if(ticks.begin(), ticks.end(), [](const auto& t) { return t.labelled; });
    ASSERT_NE(labelled, ticks.end());
    EXPECT_EQ(labelled->second, c.firstLabelled);
    EXPECT_EQ(labelled->label, c.firstLabel);
    for (const auto& tick : ticks) {
      EXPECT_GE(tick.second, c.view.start);
      EXPECT_LE(tick.second, c.view.start + c.view.span);
    }
  }
}

}  // namespace
