// The calendar arithmetic and the recorded ranges a range export checks
// against (the export itself runs against platform-sim in test_coordinator).
#include <gtest/gtest.h>

#include "camera/RangeExport.h"

using namespace mc::playback;

// Each time must come back unchanged through parse, linearSeconds, fromLinearSeconds and format,
// across a year end, the 2024 and 2000 leap days and 2100, which has none.
TEST(RangeExport, LinearSecondsCountAcrossMonthsYearsAndLeapDays) {
  const char* const times[] = {"2026-12-31 23:59:59", "2027-01-01 00:00:00", "2024-02-28 12:00:00",
                               "2024-02-29 00:00:01", "2024-03-01 00:00:00", "2000-02-29 23:59:59",
                               "1999-12-31 00:00:00", "2100-03-01 00:00:00"};
  for (const char* text : times) {
    SCOPED_TRACE(text);
    const SearchTime time = *parseSearchTime(text);
    EXPECT_EQ(formatSearchTime(fromLinearSeconds(linearSeconds(time))), text);
  }
  auto at = [](const char* text) { return linearSeconds(*parseSearchTime(text)); };
  EXPECT_EQ(at("2027-01-01 00:00:00") - at("2026-12-31 23:59:59"), 1);
  EXPECT_EQ(at("2024-03-01 00:00:00") - at("2024-02-28 00:00:00"), 2 * 86400) << "2024 is a leap year";
  EXPECT_EQ(at("2100-03-01 00:00:00") - at("2100-02-28 00:00:00"), 86400) << "2100 is not";
}

// Stretches are minutes of their day: 600-660 and 660-700 touch and join into 10:00-11:40,
// 1400-1440 on the 12th joins 0-30 on the 13th into 23:20-00:30, 30-20 is dropped and 120-130
// stays 02:00-02:10.
TEST(RangeExport, RecordedRangesJoinTouchingStretchesAlsoOverMidnight) {
  const std::vector<RecordDay> days = {
      {"2026-12-12", {{600, 660}, {660, 700}, {1400, 1440}, {30, 20}}},
      {"2026-12-13", {{0, 30}, {120, 130}}},
  };
  auto at = [](const char* text) { return linearSeconds(*parseSearchTime(text)); };
  const auto ranges = recordedRanges(days);
  ASSERT_EQ(ranges.size(), 3u) << "an empty or reversed stretch is left out";
  EXPECT_EQ(ranges[0], std::make_pair(at("2026-12-12 10:00:00"), at("2026-12-12 11:40:00")));
  EXPECT_EQ(ranges[1], std::make_pair(at("2026-12-12 23:20:00"), at("2026-12-13 00:30:00")));
  EXPECT_EQ(ranges[2], std::make_pair(at("2026-12-13 02:00:00"), at("2026-12-13 02:10:00")));
}

// Times appear as fourteen digits, year to second; in "../x" each dot and slash becomes an
// underscore, giving "___x".
TEST(RangeExport, FileNamesCarryTheCameraAndTheRange) {
  EXPECT_EQ(exportFileName("cam-1", *parseSearchTime("2026-12-12 10:20:00"), *parseSearchTime("2026-12-12 10:20:20")),
            "cam-1_20261212102000_20261212102020.mp4");
  EXPECT_EQ(exportFileName("../x", *parseSearchTime("2026-12-12 10:20:00"), *parseSearchTime("2026-12-13 00:00:00")),
            "___x_20261212102000_20261213000000.mp4")
      << "an id from the server never leads out of the folder";
}
