#pragma once
#include <optional>
#include <string>
#include <vector>

// The time ↔ pixel mapping of the play progress bar, without Qt: the bar
// shows a window of the day (24 h, 6 h, 1 h or 10 min wide) that zooms
// around a pixel and pans, never leaving the day.
namespace mc::timeline {

inline constexpr int kDaySeconds = 86400;
// The spans the bar zooms through, widest first.
inline constexpr int kSpans[] = {86400, 21600, 3600, 600};

struct TimelineView {
  int start = 0;            // first second of the day shown
  int span = kDaySeconds;   // seconds shown across the bar

  friend bool operator==(const TimelineView&, const TimelineView&) = default;

  // The second of the day at pixel `x` of a bar `width` pixels wide (x kept
  // inside the bar).
  int secondsAt(int x, int width) const;
  // The pixel (may lie outside the bar) of second `second` of the day.
  double xOf(double second, int width) const;

  // One step narrower (steps > 0) or wider (steps < 0) through kSpans, the
  // second under pixel `x` staying under it; kept inside the day.
  TimelineView zoomedAround(int x, int width, int steps) const;
  // Moved by `dx` pixels of a drag (to the right: earlier times).
  TimelineView pannedBy(int dx, int width) const;
  // The zoom level: the index in kSpans.
  int level() const;
};

// A recorded stretch [startMinute, endMinute) drawn on the bar: its pixels
// from left to right, cut to the day (0 … 1440 minutes) and to the view;
// empty when nothing of it is shown.
std::optional<std::pair<double, double>> segmentPixels(int startMinute, int endMinute, const TimelineView& view,
                                                       int width);

struct Tick {
  int second;          // of the day
  bool labelled;       // a long tick with its label
  std::string label;   // "14" for whole hours at 24 h, else "14:30"
};
// The ticks inside the view: every hour (labelled every two) at 24 h, every
// 15 min (labelled hourly) at 6 h, every 5 min (labelled every 10) at 1 h,
// every minute (labelled every 2) at 10 min.
std::vector<Tick> ticks(const TimelineView& view);

}  // namespace mc::timeline
