#pragma once
#include <optional>
#include <string>
#include <string_view>

// The day rules of a record search, shared by the playback page and
// monitor-cli: a search covers at most seven calendar days and never ends
// before it starts. Pure calendar arithmetic on local times as texts; no time
// zone, no clock, no Qt.
namespace mc::playback {

// A local time "YYYY-MM-DD HH:MM:SS" taken apart.
struct SearchTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;

  friend bool operator==(const SearchTime&, const SearchTime&) = default;
};

// Reads "YYYY-MM-DD HH:MM:SS" (exactly that form, a real calendar date, hours
// 0-23, minutes and seconds 0-59); empty otherwise.
std::optional<SearchTime> parseSearchTime(std::string_view text);
// "%Y-%m-%d %H:%M:%S" (with four-digit years).
std::string formatSearchTime(const SearchTime& time);

// The whole days from `start` to `end`, rounded down: one second short of a
// day is 0 days, one second before the start is -1.
long long wholeDaysBetween(const SearchTime& start, const SearchTime& end);

enum class RangeVerdict {
  kAccepted,
  kEndBeforeStart,  // "时间段不正确！"
  kTooLong,         // "查询间隔不能大于7天！"
};

// days < 0: the end lies before the start; days > 6: longer than seven days.
RangeVerdict checkSearchRange(const SearchTime& start, const SearchTime& end);
// The operator's message for a refused range; empty for kAccepted.
std::string rangeMessage(RangeVerdict verdict);

// The page's search between two picked days: `first` at 00:00:00 and `last` at
// 23:59:59 (the times of day in the arguments are ignored).
struct DaySearch {
  RangeVerdict verdict = RangeVerdict::kAccepted;
  std::string startTime;  // "%Y-%m-%d %H:%M:%S"
  std::string stopTime;
};
DaySearch searchBetweenDays(const SearchTime& first, const SearchTime& last);

// The day text "%d-%02d-%02d" of a reported play time ("YYYY-MM-DD hh:mm",
// seconds allowed) and its minute of the day; empty when the text is no time.
struct PlayPosition {
  std::string day;
  int minuteOfDay = 0;
};
std::optional<PlayPosition> parsePlayTime(std::string_view text);

}  // namespace mc::playback
