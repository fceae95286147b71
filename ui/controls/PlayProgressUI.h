#pragma once
#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/controls/PlayTimeline.h"
#include "ui/lib/ProgressUI.h"

// Told the time of day the operator clicked on the play progress control.
class IPlayProgressNofity {
 public:
  // `time` as "HH:MM:SS".
  virtual void OnPlayProgressClick(const QString& time) = 0;
  // A range picked by dragging with Shift held, in seconds of the day
  // (`from` < `to`). Receivers without a use for ranges ignore it.
  virtual void OnPlayRangeSelected(int from, int to) {
    (void)from;
    (void)to;
  }

 protected:
  ~IPlayProgressNofity() = default;
};

// The 24-hour progress control of the playback page (layout class
// "PlayProgress"): a time scale, the recorded stretches of the day, the
// playing minute, and the time under the pointer. The wheel zooms around the
// pointer through 24 h, 6 h, 1 h and 10 min; a drag pans; a drag with Shift
// held picks a range of the day (shown as a band until the next one); a
// click (the left button released where it was pressed) tells the time.
// Works best about 30 pixels high.
class CPlayProgressUI : public CProgressUI {
  Q_OBJECT

 public:
  using Segment = std::pair<std::int32_t, std::int32_t>;  // start, end in minutes of the day

  explicit CPlayProgressUI(IPlayProgressNofity* receiver, QWidget* parent = nullptr);

  // UI thread: replaces the recorded stretches and repaints.
  void SetSegments(std::vector<Segment> segments);
  const std::vector<Segment>& GetSegments() const { return segments_; }
  // Any thread: the playing minute (-1 or 0: no marker), repainted soon. The
  // caller keeps the control alive while it calls.
  void SetPosition(std::int32_t minute);
  std::int32_t GetPosition() const { return position_.load(); }

  int GetPointerX() const { return pointerX_; }
  // The range picked last (seconds of the day, from < to), or none.
  std::optional<std::pair<int, int>> selection() const;
  void clearSelection();
  bool IsHovering() const { return hovering_; }

  // The part of the day shown (all of it at first).
  const mc::timeline::TimelineView& view() const { return view_; }
  void setView(const mc::timeline::TimelineView& view);

  // The seconds of the day at `x` pixels from the left edge (kept inside the
  // control), and their "HH:MM:SS" text.
  int secondsAt(int x) const;
  static QString timeText(int seconds);
  // Painting geometry in the control's coordinates.
  int minuteX(int minute) const;
  QRect hoverBox() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  IPlayProgressNofity* receiver_;
  std::vector<Segment> segments_;
  std::atomic<std::int32_t> position_{-1};
  std::int32_t pointerX_ = 0;
  mc::timeline::TimelineView view_;
  int pressX_ = -1;                     // where the left button went down; -1 when up
  mc::timeline::TimelineView pressView_;  // the view then
  bool dragged_ = false;
  bool selecting_ = false;  // the press came with Shift: the drag picks a range
  int selectFrom_ = -1;     // seconds of the day; -1 when nothing is picked
  int selectTo_ = -1;
  bool hovering_ = false;
};
