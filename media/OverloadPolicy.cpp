#include "media/OverloadPolicy.h"

#include <algorithm>

std::vector<OverloadPolicy::Change> OverloadPolicy::Turn(const std::vector<Pane>& panes,
                                                         std::optional<int> loadPercent) {
  std::vector<Change> changes;

  std::uint32_t worst = 0;
  std::uint32_t current = 0;  // the latest lateness of any pane
  std::uint32_t behind = 0;   // the least late frame of the pane decoding everything furthest behind
  std::uint32_t keyLate = 0;  // the worst lateness of a pane decoding key frames only
  bool trimmed = false;
  std::vector<const Pane*> full, degraded;
  for (const Pane& pane : panes) {
    worst = std::max(worst, pane.lateMs);
    current = std::max(current, pane.lastLateMs);
    trimmed = trimmed || pane.trimmed;
    // One frame is all the evidence a pane that took one has.
    if (pane.keyFramesOnly) keyLate = std::max(keyLate, pane.lateMs);
    else behind = std::max(behind, pane.frames >= 2 ? pane.bestLateMs : pane.lateMs);
    if (pane.keyFramesOnly && pane.exempt) {
      changes.push_back({pane.id, false});  // a recording needs every picture, overload or not
    } else if (pane.keyFramesOnly) {
      degraded.push_back(&pane);
    } else if (!pane.exempt) {
      full.push_back(&pane);
    }
  }
  if (degraded.empty()) {
    quietNeeded_ = kQuietTurnsToRestore;
    sinceRestore_ = -1;
    restoreStep_ = 1;
  }

  // Late only with a backlog: a pane never caught up within the turn.
  const bool backlog = behind >= kQuietMs;
  const bool late = backlog && worst >= kLateMs;
  // A backlog that drains shows as falling lateness: the last step was enough.
  const bool falling = worst < lastWorst_ - lastWorst_ / 8 || current < worst - worst / 8;
  // A processor with no time to spare does not work a backlog off by itself:
  // one late turn is enough then.
  const bool saturated = loadPercent && *loadPercent >= kSaturatedLoadPercent;
  const bool pressure = trimmed || (backlog && !falling &&
                                    (worst >= kCriticalLateMs || (late && (lateLastTurn_ || saturated))));
  lateLastTurn_ = late;
  lastWorst_ = worst;

  if (pressure) {
    quietTurns_ = 0;
    if (sinceRestore_ >= 0 && sinceRestore_ <= quietNeeded_) {
      // The last return brought the pressure back: wait longer before the next.
      quietNeeded_ = std::min(quietNeeded_ * 2, kMaxQuietTurnsToRestore);
    }
    sinceRestore_ = -1;
    restoreStep_ = 1;
    // A step shows in the lateness only after the backlog it left is gone:
    // rest a turn unless it is urgent.
    if (restTurns_ > 0 && !trimmed && worst < kSevereLateMs) {
      --restTurns_;
      return changes;
    }
    restTurns_ = 1;
    // Smallest first; equal sizes in a fixed order.
    std::sort(full.begin(), full.end(), [](const Pane* a, const Pane* b) {
      return a->area != b->area ? a->area < b->area : a->id < b->id;
    });
    const std::size_t step = std::max<std::size_t>(1, full.size() / 8);
    for (std::size_t i = 0; i < std::min(step, full.size()); ++i) changes.push_back({full[i]->id, true});
    return changes;
  }

  restTurns_ = 0;
  if (sinceRestore_ >= 0) ++sinceRestore_;
  const bool noRoom = loadPercent && *loadPercent > kReturnLoadPercent;
  if (backlog || keyLate >= kCriticalLateMs || noRoom) {
    quietTurns_ = 0;
    return changes;
  }
  if (degraded.empty() || ++quietTurns_ < quietNeeded_) return changes;

  // A return that held through a whole quiet run lets the next take twice as many.
  if (sinceRestore_ >= 0) restoreStep_ = std::min(restoreStep_ * 2, kMaxRestoreStep);
  // Largest first; equal sizes in the reverse of the order they went.
  std::sort(degraded.begin(), degraded.end(), [](const Pane* a, const Pane* b) {
    return a->area != b->area ? a->area > b->area : a->id > b->id;
  });
  for (std::size_t i = 0; i < std::min<std::size_t>(restoreStep_, degraded.size()); ++i)
    changes.push_back({degraded[i]->id, false});
  quietTurns_ = 0;
  sinceRestore_ = 0;
  return changes;
}
