#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "media/OverloadPolicy.h"

namespace {

using Change = OverloadPolicy::Change;

// Panes 1-6 are small (100 px), 7 and 8 large (400 px); the policy's changes
// are applied to them after each turn, as the governor does.
class Policy : public ::testing::Test {
 protected:
  OverloadPolicy policy;
  std::vector<OverloadPolicy::Pane> panes;
  std::optional<int> load;  // the processor's load given with each turn()

  void SetUp() override {
    for (std::uint64_t id = 1; id <= 8; ++id) panes.push_back({id, id <= 6 ? 100 : 400});
  }

  // A turn in which every pane ran `lateMs` late, its last frame `lastMs`
  // (the same unless given).
  std::vector<Change> turn(std::uint32_t lateMs, bool trimmed = false, std::uint32_t lastMs = ~0u) {
    for (auto& pane : panes) {
      pane.lateMs = lateMs;
      pane.lastLateMs = lastMs == ~0u ? lateMs : lastMs;
      pane.trimmed = trimmed;
    }
    return applied(policy.Turn(panes, load));
  }

  // Puts the policy's changes into effect, as the governor does; returns them.
  std::vector<Change> applied(std::vector<Change> changes) {
    for (const Change& change : changes)
      for (auto& pane : panes)
        if (pane.id == change.id) pane.keyFramesOnly = change.keyFramesOnly;
    return changes;
  }

  std::vector<std::uint64_t> degraded() const {
    std::vector<std::uint64_t> ids;
    for (const auto& pane : panes)
      if (pane.keyFramesOnly) ids.push_back(pane.id);
    return ids;
  }

  // Quiet turns until something changes (at most `limit`); returns how many.
  int quietUntilChange(int limit, std::vector<Change>* changes = nullptr) {
    for (int turns = 1; turns <= limit; ++turns) {
      std::vector<Change> made = turn(10);
      if (!made.empty()) {
        if (changes) *changes = made;
        return turns;
      }
    }
    return -1;
  }
};

TEST_F(Policy, ABlipIsNotAnOverloadButTwoLateTurnsOneCriticalOrOneOnAFullProcessorAre) {
  struct Case {
    std::vector<std::uint32_t> lateness;  // one turn each
    bool trimmed;
    std::size_t degradedAfter;
    std::optional<int> load = std::nullopt;
  };
  const Case cases[] = {
      {{OverloadPolicy::kLateMs}, false, 0},                                  // one late turn: a blip
      {{OverloadPolicy::kLateMs, 10, OverloadPolicy::kLateMs}, false, 0},     // late turns apart
      {{OverloadPolicy::kLateMs, OverloadPolicy::kLateMs}, false, 1},         // late twice running
      {{OverloadPolicy::kCriticalLateMs}, false, 1},                          // critical at once
      {{0}, true, 1},                                                         // a queue overflowed
      {{OverloadPolicy::kLateMs - 1, OverloadPolicy::kLateMs - 1}, false, 0}, // under the mark
      {{400, 300}, false, 1},                                                 // falling after a step
      {{400, 300}, true, 2},                                                  // but a queue overflowed
      // A saturated processor does not work a backlog off: one late turn is enough.
      {{OverloadPolicy::kLateMs}, false, 1, OverloadPolicy::kSaturatedLoadPercent},
      {{OverloadPolicy::kLateMs}, false, 0, OverloadPolicy::kSaturatedLoadPercent - 1},
      {{OverloadPolicy::kLateMs - 1}, false, 0, 100},
  };
  for (const Case& c : cases) {
    OverloadPolicy fresh;
    for (auto& pane : panes) pane.keyFramesOnly = false;
    policy = fresh;
    load = c.load;
    for (std::size_t i = 0; i < c.lateness.size(); ++i) turn(c.lateness[i], c.trimmed && i + 1 == c.lateness.size());
    EXPECT_EQ(degraded().size(), c.degradedAfter) << "case with " << c.lateness.size() << " turns, late "
                                                  << c.lateness.back() << ", load " << c.load.value_or(-1);
  }
}

TEST_F(Policy, SmallestPanesGoFirstAnEighthPerStepUntilTheLatenessFalls) {
  EXPECT_EQ(turn(OverloadPolicy::kCriticalLateMs), (std::vector<Change>{{1, true}}));  // 8 / 8
  EXPECT_TRUE(turn(OverloadPolicy::kCriticalLateMs).empty()) << "a turn of rest: the step must show first";
  EXPECT_EQ(turn(OverloadPolicy::kCriticalLateMs), (std::vector<Change>{{2, true}})) << "not falling: one more";
  EXPECT_TRUE(turn(200).empty()) << "falling since the last turn: the backlog drains, no further pane goes";
  EXPECT_EQ(turn(200), (std::vector<Change>{{3, true}})) << "late two turns running and no longer falling";
  const std::uint32_t severe = OverloadPolicy::kSevereLateMs + 100;
  EXPECT_TRUE(turn(severe, false, 300).empty())
      << "falling within the turn: its last frames were far less late than its worst";
  EXPECT_EQ(turn(severe), (std::vector<Change>{{4, true}})) << "severe: no rest after the step before";
  for (int i = 0; i < 4; ++i) turn(severe);
  EXPECT_EQ(degraded(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}))
      << "the large panes go last, and under lasting pressure all go";
  EXPECT_TRUE(turn(severe).empty());

  // Many panes: an eighth of those still decoding everything per turn.
  panes.clear();
  for (std::uint64_t id = 1; id <= 64; ++id) panes.push_back({id, 1000});
  OverloadPolicy many;
  policy = many;
  EXPECT_EQ(turn(OverloadPolicy::kSevereLateMs).size(), 8u);
  EXPECT_EQ(turn(OverloadPolicy::kSevereLateMs).size(), 7u);  // 56 / 8
}

TEST_F(Policy, PanesComeBackLargestFirstAfterQuietRunsEachReturnTwiceTheLast) {
  for (int i = 0; i < 8; ++i) turn(OverloadPolicy::kSevereLateMs);
  ASSERT_EQ(degraded().size(), 8u);

  std::vector<Change> changes;
  EXPECT_EQ(quietUntilChange(50, &changes), OverloadPolicy::kQuietTurnsToRestore);
  EXPECT_EQ(changes, (std::vector<Change>{{8, false}}));
  EXPECT_EQ(quietUntilChange(50, &changes), OverloadPolicy::kQuietTurnsToRestore);
  EXPECT_EQ(changes, (std::vector<Change>{{7, false}, {6, false}}));
  EXPECT_EQ(quietUntilChange(50, &changes), OverloadPolicy::kQuietTurnsToRestore);
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(quietUntilChange(50, &changes), OverloadPolicy::kQuietTurnsToRestore);
  EXPECT_EQ(changes, (std::vector<Change>{{1, false}}));
  EXPECT_TRUE(degraded().empty());

  // A turn that is neither late nor quiet starts the quiet run again: a pane
  // decoding everything behind by the quiet mark, the degraded panes' key
  // frames critically late, or a processor without headroom.
  for (int i = 0; i < 4; ++i) turn(OverloadPolicy::kSevereLateMs);
  ASSERT_EQ(degraded().size(), 4u);
  struct NotQuiet {
    std::uint32_t fullMs, keyFramesMs;
    std::optional<int> loadPercent;
  };
  for (const NotQuiet c : {NotQuiet{OverloadPolicy::kQuietMs, 10, 20}, NotQuiet{10, OverloadPolicy::kCriticalLateMs, 20},
                           NotQuiet{10, 10, OverloadPolicy::kReturnLoadPercent + 1}}) {
    for (int i = 0; i < OverloadPolicy::kQuietTurnsToRestore - 1; ++i) EXPECT_TRUE(turn(10).empty());
    for (auto& pane : panes) pane.lateMs = pane.lastLateMs = pane.keyFramesOnly ? c.keyFramesMs : c.fullMs;
    EXPECT_TRUE(policy.Turn(panes, c.loadPercent).empty()) << c.fullMs << " " << c.keyFramesMs;
  }
  // Busy up to the mark still leaves room.
  for (int i = 0; i < OverloadPolicy::kQuietTurnsToRestore - 1; ++i) EXPECT_TRUE(turn(10).empty());
  for (auto& pane : panes) pane.lateMs = pane.lastLateMs = 10;
  EXPECT_EQ(policy.Turn(panes, OverloadPolicy::kReturnLoadPercent).size(), 1u);
}

// Every camera's key frame at the same moment, once a second: the panes
// decoding everything fall behind for a moment and catch up within the turn,
// the degraded panes take their key frames late. A burst, not an overload:
// no pane goes, also when a turn ends in the burst, and the degraded ones
// come back.
TEST_F(Policy, KeyFramesOfAllCamerasAtOnceAreABurstNotAnOverload) {
  for (int i = 0; i < 4; ++i) turn(OverloadPolicy::kSevereLateMs);
  ASSERT_EQ(degraded(), (std::vector<std::uint64_t>{1, 2, 3, 4}));

  auto burstTurn = [this](bool endsInTheBurst) {
    for (auto& pane : panes) {
      if (pane.keyFramesOnly) {
        pane.frames = endsInTheBurst ? 1 : 0;  // its key frame came in this turn
        pane.lateMs = pane.lastLateMs = pane.bestLateMs = endsInTheBurst ? 200 : 0;
      } else {
        pane.frames = 12;
        pane.bestLateMs = 5;  // on time before the burst, or caught up after it
        pane.lateMs = 300;
        pane.lastLateMs = endsInTheBurst ? 300 : 5;
      }
    }
    return applied(policy.Turn(panes));
  };
  std::vector<Change> all;
  for (int second = 0; second < 20; ++second)
    for (const bool endsInTheBurst : {true, false})
      for (const Change& change : burstTurn(endsInTheBurst)) all.push_back(change);
  EXPECT_EQ(all, (std::vector<Change>{{4, false}, {3, false}, {2, false}, {1, false}}))
      << "none went, all came back, the last to go first";

  // Whereas panes that stay behind through a turn are an overload.
  for (auto& pane : panes) pane.bestLateMs = pane.lateMs = pane.lastLateMs = 300;
  EXPECT_EQ(policy.Turn(panes), (std::vector<Change>{{1, true}}));
}

TEST_F(Policy, PressureSoonAfterAReturnMakesTheNextReturnWaitLonger) {
  for (int i = 0; i < 8; ++i) turn(OverloadPolicy::kSevereLateMs);
  // Pressure long after a return (turns neither quiet nor late between) is
  // not the return's doing: the wait stays.
  std::vector<Change> changes;
  ASSERT_EQ(quietUntilChange(200, &changes), OverloadPolicy::kQuietTurnsToRestore);
  for (int i = 0; i <= OverloadPolicy::kQuietTurnsToRestore; ++i) EXPECT_TRUE(turn(OverloadPolicy::kQuietMs).empty());
  EXPECT_EQ(turn(OverloadPolicy::kCriticalLateMs), (std::vector<Change>{{changes[0].id, true}}));
  EXPECT_EQ(policy.quietTurnsNeeded(), OverloadPolicy::kQuietTurnsToRestore);

  // The load sits at the edge: every return brings the pressure back.
  int needed = OverloadPolicy::kQuietTurnsToRestore;
  for (int round = 0; round < 6; ++round) {
    ASSERT_EQ(quietUntilChange(200, &changes), needed) << "round " << round;
    ASSERT_EQ(changes.size(), 1u) << "returns start again from one pane after pressure";
    EXPECT_EQ(turn(OverloadPolicy::kCriticalLateMs), (std::vector<Change>{{changes[0].id, true}}))
        << "the pane that came back is the only one decoding everything, so it goes again";
    needed = std::min(needed * 2, OverloadPolicy::kMaxQuietTurnsToRestore);
    EXPECT_EQ(policy.quietTurnsNeeded(), needed);
  }
  EXPECT_EQ(needed, OverloadPolicy::kMaxQuietTurnsToRestore);
}

TEST_F(Policy, ARecordingPaneIsNeverDegradedAndComesBackAtOnce) {
  panes[0].exempt = true;  // the smallest pane records
  EXPECT_EQ(turn(OverloadPolicy::kSevereLateMs), (std::vector<Change>{{2, true}}));
  panes[1].exempt = true;  // now pane 2 starts recording while degraded
  EXPECT_EQ(turn(OverloadPolicy::kSevereLateMs), (std::vector<Change>{{2, false}, {3, true}}))
      << "restored under pressure all the same";
  for (int i = 0; i < 10; ++i) turn(OverloadPolicy::kSevereLateMs);
  EXPECT_EQ(degraded(), (std::vector<std::uint64_t>{3, 4, 5, 6, 7, 8}));
}

}  // namespace
