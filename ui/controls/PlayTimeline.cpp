/*
 * Implements the seconds-to-pixels arithmetic of the day bar in plain integers and doubles. Each
 * view made by zooming or panning passes through keptInDay, which keeps the span between the
 * narrowest kSpans entry and a whole day and the start inside 0…86400. level() maps a span to its
 * kSpans index, which zoomedAround and ticks both use.
 */
#include "ui/controls/PlayTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace mc::timeline {
namespace {

TimelineView keptInDay(TimelineView view) {
  view.span = std::clamp(view.span, kSpans[std::size(kSpans) - 1], kDaySeconds);
  // The start is clamped after the span so the view ends by midnight, e.g. start 84000 with span
  // 3600 becomes 82800.
  view.start = std::clamp(view.start, 0, kDaySeconds - view.span);
  return view;
}

}  // namespace

int TimelineView::secondsAt(int x, int width) const {
  if (width <= 0) return start;
  // Clamping x keeps the result in [start, start + span); e.g. full day, width 1440, x 720 →
  // 43200.
  const int inside = std::clamp(x, 0, width - 1);
  return start + static_cast<int>(inside * (static_cast<double>(span) / width));
}

double TimelineView::xOf(double second, int width) const { return (second - start) * width / span; }

int TimelineView::level() const {
  int best = 0;
  for (int i = 0; i < static_cast<int>(std::size(kSpans)); ++i)
    if (span <= kSpans[i]) best = i;
  return best;
}

TimelineView TimelineView::zoomedAround(int x, int width, int steps) const {
  const int next = std::clamp(level() + steps, 0, static_cast<int>(std::size(kSpans)) - 1);
  if (width <= 0) return keptInDay({start, kSpans[next]});
  const double fraction = std::clamp(x, 0, width - 1) / static_cast<double>(width);
  const double anchor = start + fraction * span;
  const int newSpan = kSpans[next];
  // The new start puts the anchor second at the same fraction of the bar: full day, x 360 of 1440
  // → fraction 0.25, anchor 21600; one step in gives span 21600 and start 21600 − 5400 = 16200.
  return keptInDay({static_cast<int>(std::lround(anchor - fraction * newSpan)), newSpan});
}

TimelineView TimelineView::pannedBy(int dx, int width) const {
  if (width <= 0) return *this;
  // A drag to the right (positive dx) moves the start earlier by dx pixels' worth of seconds.
  return keptInDay({start - static_cast<int>(std::lround(dx * static_cast<double>(span) / width)), span});
}

std::optional<std::pair<double, double>> segmentPixels(int startMinute, int endMinute, const TimelineView& view,
                                                       int width) {
  // A stretch running past midnight belongs to its day only up to 24:00.
  const double from = std::max({startMinute * 60.0, 0.0, static_cast<double>(view.start)});
  const double to = std::min({endMinute * 60.0, static_cast<double>(kDaySeconds), static_cast<double>(view.start + view.span)});
  if (to <= from) return std::nullopt;
  return std::make_pair(view.xOf(from, width), view.xOf(to, width));
}

std::vector<Tick> ticks(const TimelineView& view) {
  struct Step {
    int every, labelEvery;
  };
  static constexpr Step kSteps[] = {{3600, 7200}, {900, 3600}, {300, 600}, {60, 120}};
  const Step step = kSteps[view.level()];
  std::vector<Tick> out;
  // Rounds the start up to the next multiple of the step so ticks fall on whole steps, e.g. start
  // 16500 with 900-second steps → 17100.
  const int first = (view.start + step.every - 1) / step.every * step.every;
  for (int s = first; s <= view.start + view.span; s += step.every) {
    const bool labelled = s % step.labelEvery == 0;
    std::string label;
    if (labelled) {
      char text[16];
      if (view.level() == 0) std::snprintf(text, sizeof text, "%d", s / 3600);
      else std::snprintf(text, sizeof text, "%02d:%02d", s / 3600, s % 3600 / 60);
      label = text;
    }
    out.push_back({s, labelled, std::move(label)});
  }
  return out;
}

}  // namespace mc::timeline
