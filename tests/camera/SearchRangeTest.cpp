// The day rules of a record search: how many whole days a range covers and
// which ranges the playback page and monitor-cli refuse.
#include <gtest/gtest.h>

#include "camera/SearchRange.h"

namespace {

using mc::playback::RangeVerdict;
using mc::playback::SearchTime;

// Parses a test time, failing the current test on bad text and returning a default SearchTime so
// the case can go on.
SearchTime at(const char* text) {
  const auto time = mc::playback::parseSearchTime(text);
  EXPECT_TRUE(time) << text;
  return time.value_or(SearchTime{});
}

TEST(SearchRange, PickedDaysAreJudgedAsTheWholeDaysBetweenThem) {
  struct Case {
    const char* first;
    const char* last;
    RangeVerdict verdict;
  };
  // Picked days widen to 00:00:00 on the first and 23:59:59 on the last whatever the picked times:
  // 03-01 to 03-07 spans 6 days 23:59:59, 6 whole days and accepted, while ending 03-08 makes 7
  // and is refused.
  const Case cases[] = {
      {"2024-03-01", "2024-03-07", RangeVerdict::kAccepted},        // six whole days
      {"2024-03-01", "2024-03-08", RangeVerdict::kTooLong},         // seven
      {"2024-03-01", "2024-03-01", RangeVerdict::kAccepted},        // one day
      {"2024-03-02", "2024-03-01", RangeVerdict::kEndBeforeStart},  // one second before the start
      {"2024-03-09", "2024-03-01", RangeVerdict::kEndBeforeStart},
      {"2024-02-26", "2024-03-03", RangeVerdict::kAccepted},        // across 29 February
      {"2023-02-26", "2023-03-05", RangeVerdict::kTooLong},         // no 29 February that year
      {"2024-12-29", "2025-01-04", RangeVerdict::kAccepted},        // across the year
  };
  for (const Case& c : cases) {
    const auto search = mc::playback::searchBetweenDays(at((std::string(c.first) + " 13:45:00").c_str()),
                                                        at((std::string(c.last) + " 08:00:00").c_str()));
    EXPECT_EQ(search.verdict, c.verdict) << c.first << " … " << c.last;
    EXPECT_EQ(search.startTime, std::string(c.first) + " 00:00:00");
    EXPECT_EQ(search.stopTime, std::string(c.last) + " 23:59:59");
  }
  EXPECT_EQ(mc::playback::rangeMessage(RangeVerdict::kTooLong), "查询间隔不能大于7天！");
  EXPECT_EQ(mc::playback::rangeMessage(RangeVerdict::kEndBeforeStart), "时间段不正确！");
  EXPECT_EQ(mc::playback::rangeMessage(RangeVerdict::kAccepted), "");
}

// Whole days are floored: 10:00 to 09:59:59 a week later is 6, exactly a week is 7, and one second
// before the start floors to -1, which checkSearchRange reports as end before start.
TEST(SearchRange, WholeDaysRoundDownAtBothEnds) {
  EXPECT_EQ(mc::playback::wholeDaysBetween(at("2024-03-01 10:00:00"), at("2024-03-08 09:59:59")), 6);
  EXPECT_EQ(mc::playback::wholeDaysBetween(at("2024-03-01 10:00:00"), at("2024-03-08 10:00:00")), 7);
  EXPECT_EQ(mc::playback::wholeDaysBetween(at("2024-03-01 10:00:00"), at("2024-03-01 09:59:59")), -1);
  EXPECT_EQ(mc::playback::checkSearchRange(at("2024-03-01 10:00:00"), at("2024-03-01 09:59:59")),
            RangeVerdict::kEndBeforeStart);
  EXPECT_EQ(mc::playback::checkSearchRange(at("2024-03-01 10:00:00"), at("2024-03-08 09:59:59")),
            RangeVerdict::kAccepted);
}

// Only the exact YYYY-MM-DD HH:MM:SS form with a real date and time parses: no missing parts,
// single-digit month, 'T', trailing space or full-width digit, no 30 February, and no 29 February
// in 2023.
TEST(SearchRange, OnlyRealTimesInTheExactFormParse) {
  for (const char* bad : {"", "2024-03-01", "2024-3-01 00:00:00", "2024-02-30 00:00:00", "2023-02-29 00:00:00",
                          "2024-03-01 24:00:00", "2024-03-01 10:60:00", "2024-03-01T10:00:00", "2024-03-01 10:00:00 ",
                          "２024-03-01 10:00:00"})
    EXPECT_FALSE(mc::playback::parseSearchTime(bad)) << bad;
  EXPECT_EQ(mc::playback::formatSearchTime(at("2024-02-29 23:59:59")), "2024-02-29 23:59:59");
}

// Play times parse with or without seconds; minuteOfDay is hours * 60 + minutes, so 23:59 is 1439
// and seconds are dropped.
TEST(SearchRange, PlayTimesGiveTheirDayAndMinute) {
  const auto late = mc::playback::parsePlayTime("2024-03-07 23:59");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->day, "2024-03-07");
  EXPECT_EQ(late->minuteOfDay, 1439);
  const auto midnight = mc::playback::parsePlayTime("2024-03-07 00:00:30");
  ASSERT_TRUE(midnight);
  EXPECT_EQ(midnight->minuteOfDay, 0);
  for (const char* bad : {"", "2024-03-07", "2024-13-07 10:00", "2024-03-07 25:00", "garbage text here"})
    EXPECT_FALSE(mc::playback::parsePlayTime(bad)) << bad;
}

}  // namespace
