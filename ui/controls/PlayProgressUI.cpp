/*
 * Paints and drives the day bar of the playback page. The base progress control paints first, then
 * the scale, track, recorded stretches, picked band, playing-minute marker and hover time are
 * drawn over it in that order, each mapped through view_. The mouse handlers share pressX_,
 * pressView_, dragged_ and selecting_: a press records the point and the view, moving past
 * kDragThreshold turns it into a drag that either pans from the saved view or, with Shift,
 * stretches the selection, and the release picks between reporting a range, reporting a clicked
 * time or nothing. The wheel zooms around the pointer.
 */
#include "ui/controls/PlayProgressUI.h"

#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr QRgb kScaleColour = 0xFF747474;
constexpr QRgb kTrackColour = 0xFFE4E4E4;
constexpr QRgb kTrackBorderColour = 0xFFC6C6C6;
constexpr QRgb kSegmentColour = 0xFF177AD4;
constexpr QRgb kPositionColour = 0xFFE55917;
constexpr QRgb kHoverColour = 0xFFFF6965;
constexpr QRgb kSelectionColour = 0x6017B35A;  // translucent green over the track
constexpr int kHoverBoxWidth = 50;
constexpr int kDragThreshold = 3;  // pixels a press moves before it is a drag

// The rectangle from (left, top) to (right, bottom), right and bottom
// excluded; empty when they cross.
QRect span(int left, int top, int right, int bottom) {
  // Width and height are clamped at zero so crossed edges give an empty rectangle, e.g. span(10,
  // 0, 5, 8) is 0 wide.
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace

CPlayProgressUI::CPlayProgressUI(IPlayProgressNofity* receiver, QWidget* parent)
    : CProgressUI(parent), receiver_(receiver) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  // The base control counts minutes of the day, 0 to 1440.
  setRange(0, 1440);
  reset();
}

void CPlayProgressUI::SetSegments(std::vector<Segment> segments) {
  segments_ = std::move(segments);
  update();
}

void CPlayProgressUI::SetPosition(std::int32_t minute) {
  // The atomic store lets any thread set the minute, but the repaint must run on the control's
  // thread, so other threads queue update() there.
  position_.store(minute);
  if (QThread::currentThread() == thread()) update();
  else QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void CPlayProgressUI::setView(const mc::timeline::TimelineView& view) {
  view_ = view;
  update();
}

std::optional<std::pair<int, int>> CPlayProgressUI::selection() const {
  // Either end at -1 means nothing is picked; equal ends, as a Shift press with no drag leaves
  // them, also count as no range.
  if (selectFrom_ < 0 || selectTo_ < 0 || selectFrom_ == selectTo_) return std::nullopt;
  return std::make_pair(std::min(selectFrom_, selectTo_), std::max(selectFrom_, selectTo_));
}

void CPlayProgressUI::clearSelection() {
  selectFrom_ = selectTo_ = -1;
  update();
}

// A control with no width reports midnight instead of asking the view.
int CPlayProgressUI::secondsAt(int x) const { return width() <= 0 ? 0 : view_.secondsAt(x, width()); }

QString CPlayProgressUI::timeText(int seconds) {
  // e.g. 3725 seconds gives 3725/3600 = 1, 125/60 = 2, 5 → "01:02:05".
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

int CPlayProgressUI::minuteX(int minute) const { return static_cast<int>(std::floor(view_.xOf(minute * 60.0, width()))); }

QRect CPlayProgressUI::hoverBox() const {
  const int right = width();
  // The box starts at the pointer but is pushed left to end at the right edge when it would
  // overflow, e.g. width 300, pointer 280 → left 250; its top of 12 puts it on the track below the
  // scale.
  const int left = right < pointerX_ + kHoverBoxWidth ? right - kHoverBoxWidth : pointerX_;
  return span(left, 12, left + kHoverBoxWidth, height());
}

void CPlayProgressUI::paintEvent(QPaintEvent* event) {
  CProgressUI::paintEvent(event);
  QPainter painter(this);
  const int L = 0, T = 0, R = width(), B = height(), W = width();
  const int textFlags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip;

  // Scale above the track: short ticks, and labels where a long tick would
  // be, small enough for the 12 pixels left to them.
  painter.setPen(QColor::fromRgba(kScaleColour));
  QFont scaleFont = font();
  scaleFont.setPixelSize(10);
  painter.setFont(scaleFont);
  for (const mc::timeline::Tick& tick : mc::timeline::ticks(view_)) {
    const int x = L + static_cast<int>(view_.xOf(tick.second, W));
    if (!tick.labelled) {
      painter.fillRect(span(x, T + 7, x + 1, T + 12), QColor::fromRgba(kScaleColour));
    } else {
      const QString label = QString::fromStdString(tick.label);
      // Labels longer than two characters ("14:30") get a 32-pixel box, hour labels ("14") 14
      // pixels.
      const int half = label.size() > 2 ? 16 : 7;
      painter.drawText(span(x - half, T, x + half, T + 12), textFlags, label);
    }
  }
  painter.setFont(font());

  // Track and its border.
  painter.fillRect(span(L, T + 12, R, B), QColor::fromRgba(kTrackColour));
  painter.setPen(QColor::fromRgba(kTrackBorderColour));
  painter.setBrush(Qt::NoBrush);
  const QRect border = span(L, T + 12, R, B - 4);
  // The outline is pulled in by one pixel on the right and bottom so it lies inside the
  // 4-pixel-shortened track area.
  if (!border.isEmpty()) painter.drawRect(border.adjusted(0, 0, -1, -1));

  // Recorded stretches.
  for (const auto& [start, end] : segments_)
    if (const auto pixels = mc::timeline::segmentPixels(start, end, view_, W))
      painter.fillRect(span(L + static_cast<int>(std::floor(pixels->first)), T + 15,
                            L + std::max(static_cast<int>(std::floor(pixels->second)),
                                         static_cast<int>(std::floor(pixels->first)) + 1),
                            B - 7),
                       QColor::fromRgba(kSegmentColour));

  // The picked range.
  if (const auto picked = selection()) {
    // Seconds go straight through xOf; unlike the playing minute they need no conversion.
    const int left = static_cast<int>(std::floor(view_.xOf(picked->first, W)));
    const int right = static_cast<int>(std::floor(view_.xOf(picked->second, W)));
    // Clamped to the control and kept at least one pixel wide so a short range still shows.
    painter.fillRect(span(std::max(L, left), T + 12, std::min(R, std::max(right, left + 1)), B - 4),
                     QColor::fromRgba(kSelectionColour));
  }

  // Playing minute.
  if (const int position = position_.load();
      position > 0 && position * 60 >= view_.start && position * 60 <= view_.start + view_.span) {
    // The position is in minutes, so it is tested above as position * 60 against the view's
    // seconds and drawn only when inside it; 0 and -1 draw nothing.
    const int x = L + minuteX(position);
    painter.fillRect(span(x - 1, T + 3, x + 1, B - 2), QColor::fromRgba(kPositionColour));
  }

  // Time under the pointer.
  if (hovering_) {
    painter.setPen(QColor::fromRgba(kHoverColour));
    painter.drawText(hoverBox(), textFlags, timeText(secondsAt(pointerX_)));
  }
}

void CPlayProgressUI::mouseMoveEvent(QMouseEvent* event) {
  // Tracked on every move, pressed or not, so the hover time follows the pointer.
  pointerX_ = event->position().toPoint().x();
  CProgressUI::mouseMoveEvent(event);
  if (pressX_ >= 0 && (event->buttons() & Qt::LeftButton)) {
    // Once past the threshold the press stays a drag until release, even if the pointer comes
    // back.
    if (std::abs(pointerX_ - pressX_) > kDragThreshold) dragged_ = true;
    if (selecting_) {
      if (dragged_) selectTo_ = secondsAt(pointerX_);
    } else if (dragged_) {
      // Panning starts from the view saved at the press and uses the total displacement, so
      // rounding in pannedBy does not build up over many moves.
      view_ = pressView_.pannedBy(pointerX_ - pressX_, width());
    }
  }
  update();
}

void CPlayProgressUI::mousePressEvent(QMouseEvent* event) {
  CProgressUI::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  pressX_ = event->position().toPoint().x();
  pressView_ = view_;
  dragged_ = false;
  // Whether the drag picks a range or pans is fixed at the press; pressing or releasing Shift
  // mid-drag changes nothing.
  selecting_ = (event->modifiers() & Qt::ShiftModifier) != 0;
  if (selecting_) {
    // A Shift press replaces the previous band with an empty range at the press point.
    selectFrom_ = selectTo_ = secondsAt(pressX_);
    update();
  }
}

void CPlayProgressUI::mouseReleaseEvent(QMouseEvent* event) {
  pointerX_ = event->position().toPoint().x();
  CProgressUI::mouseReleaseEvent(event);
  // A drag moved the scale; only a click (a release without a press counts as
  // one too) tells the time.
  const bool click = !dragged_;
  // Both flags are read before the reset below clears them for the next press.
  const bool picked = selecting_ && dragged_;
  if (event->button() == Qt::LeftButton) {
    if (picked) selectTo_ = secondsAt(pointerX_);
    pressX_ = -1;
    dragged_ = false;
    selecting_ = false;
  }
  // Only a left release reports; a Shift press released without a drag reports a click rather than
  // a range.
  if (event->button() == Qt::LeftButton && picked) {
    if (const auto range = selection(); range && receiver_) receiver_->OnPlayRangeSelected(range->first, range->second);
  } else if (event->button() == Qt::LeftButton && click && receiver_ && width() > 0) {
    receiver_->OnPlayProgressClick(timeText(secondsAt(pointerX_)));
  }
  update();
}

void CPlayProgressUI::wheelEvent(QWheelEvent* event) {
  // One notch is 120 units; smaller deltas give 0 steps and are ignored without accepting the
  // event. Upward turns give positive steps, which narrow the view.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  view_ = view_.zoomedAround(static_cast<int>(event->position().x()), width(), steps);
  event->accept();
  update();
}

void CPlayProgressUI::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  // Taken from the enter event so the hover time is right before the first move arrives.
  pointerX_ = event->position().toPoint().x();
  CProgressUI::enterEvent(event);
  update();
}

void CPlayProgressUI::leaveEvent(QEvent* event) {
  hovering_ = false;
  CProgressUI::leaveEvent(event);
  update();
}
