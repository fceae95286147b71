#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// Decides, once per turn, which live panes decode only key frames while the
// processor cannot decode every picture of every pane. Pure decisions, no
// threads and no clock: the decode governor feeds it one sample per pane each
// turn and applies what it returns.
//
// Pressure is a pane's dispatch running late (a frame taken later than it was
// due or arrived: critically late once, late two turns running, or late once
// while the processor had no time to spare, kSaturatedLoadPercent) while a
// pane decoding everything stayed behind through the whole turn (even its
// least late frame was taken late) and the lateness is not falling (since the
// last turn, or within this one: the last frames were less late than the
// worst); or a pane's queue trimmed. A burst the dispatch threads work off
// within the turn, such as the key frames of many cameras coming at once, is
// not pressure. Under pressure the smallest panes that still decode
// everything fall back to key frames only, an eighth of them per step (at
// least one), with a turn of rest after each step unless the lateness is
// severe or a queue overflowed; once the lateness falls, the backlog drains
// and no further pane goes.
//
// After a run of quiet turns (no pane decoding everything stayed behind, and
// the degraded panes took their key frames less than critically late) the
// largest degraded pane comes back, and after each further quiet run twice as
// many as the time before (up to a limit). When pressure returns soon after a
// return, the run of quiet turns needed before the next one doubles (up to a
// limit) and returns start again from one pane, so a load just at the edge
// does not make panes flicker between the modes. A turn in which the
// processor was more than kReturnLoadPercent busy is not quiet either: a
// pane that comes back into a machine without room for it builds a backlog
// before the pressure shows, so returns stop while some headroom is left.
// Exempt panes (a recording needs every picture) are never degraded and are
// restored at once.
class OverloadPolicy {
 public:
  static constexpr std::uint32_t kLateMs = 120;         // late for two turns running: pressure
  static constexpr std::uint32_t kCriticalLateMs = 250;  // late once: pressure
  static constexpr std::uint32_t kSevereLateMs = 600;    // no rest between steps
  static constexpr std::uint32_t kQuietMs = 60;          // behind: even its least late frame was this late
  static constexpr int kQuietTurnsToRestore = 6;
  static constexpr int kMaxQuietTurnsToRestore = 96;
  static constexpr int kMaxRestoreStep = 8;
  static constexpr int kReturnLoadPercent = 75;  // busier than this: no pane comes back
  static constexpr int kSaturatedLoadPercent = 95;  // this busy: late once is pressure

  struct Pane {
    std::uint64_t id = 0;
    std::int64_t area = 0;      // pixels of the pane on screen; 0 when unknown
    bool exempt = false;        // must decode every picture
    bool keyFramesOnly = false; // the mode it is in now
    std::uint32_t lateMs = 0;   // worst lateness since the last turn
    std::uint32_t lastLateMs = 0;  // lateness of its last frame (0 when none came)
    bool trimmed = false;       // its queue overflowed since the last turn
    std::uint32_t bestLateMs = 0;  // lateness of its least late frame
    std::uint32_t frames = 0;      // frames it took
  };

  struct Change {
    std::uint64_t id = 0;
    bool keyFramesOnly = false;
    bool operator==(const Change&) const = default;
  };

  // One turn: the changes of mode to make, in order. `loadPercent` is how
  // busy the processor was since the last turn (all of its cores), when known.
  std::vector<Change> Turn(const std::vector<Pane>& panes, std::optional<int> loadPercent = std::nullopt);

  // Quiet turns now needed before the next pane comes back.
  int quietTurnsNeeded() const { return quietNeeded_; }

 private:
  int quietNeeded_ = kQuietTurnsToRestore;
  int quietTurns_ = 0;
  int restoreStep_ = 1;        // panes brought back by the next return
  std::uint32_t lastWorst_ = 0;  // the worst lateness of the last turn
  int restTurns_ = 0;            // turns left to rest after a step
  int sinceRestore_ = -1;      // turns since the last return; -1 = none pending
  bool lateLastTurn_ = false;
};
