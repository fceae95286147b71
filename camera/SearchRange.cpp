/*
 * Parses, formats and checks the local time texts of a record search. parseSearchTime and
 * parsePlayTime check fixed separator positions, read digit runs with digits and refuse impossible
 * calendar dates. checkSearchRange turns both ends into seconds through dayNumber and rounds the
 * difference down to whole days. searchBetweenDays widens two picked days to their first and last
 * second before checking, and rangeMessage gives the operator's text for a refused verdict.
 */
#include "camera/SearchRange.h"

#include <cstdio>

namespace mc::playback {
namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kDays is indexed with month - 1 unchecked, so month must be 1..12; validDate checks that
  // before calling.
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
long long dayNumber(int year, int month, int day) {
  // Years are counted from March so February comes last and the leap day needs no special case:
  // for month 1, y is one year less and mp is 10, so day 1 gives doy 306.
  const long long y = year - (month <= 2 ? 1 : 0);
  // Subtracting 399 first makes the division round down for negative years, where C++ division
  // truncates toward zero.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long mp = (month + 9) % 12;
  const long long doy = (153 * mp + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

long long secondsOf(const SearchTime& t) {
  return dayNumber(t.year, t.month, t.day) * 86400 + t.hour * 3600LL + t.minute * 60LL + t.second;
}

// `count` decimal digits at `text[at]`; -1 when any is missing.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // A run past the end gives -1 instead of reading beyond the text; every caller's range checks
  // then refuse -1.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool validDate(int year, int month, int day) {
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// For floorDiv(-1, 86400): -1 / 86400 is 0, the remainder is nonzero and the signs differ, so the
// result is -1.
long long floorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

std::optional<SearchTime> parseSearchTime(std::string_view text) {
  // Exactly 19 characters: missing seconds or trailing text are refused.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  SearchTime t{digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2),
               digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2)};
  if (!validDate(t.year, t.month, t.day) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59)
    return std::nullopt;
  return t;
}

std::string formatSearchTime(const SearchTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

long long wholeDaysBetween(const SearchTime& start, const SearchTime& end) {
  // Rounded down, not towards zero: an end one second before the start is
  // day -1, so an end date before the start date is always refused.
  return floorDiv(secondsOf(end) - secondsOf(start), 86400);
}

RangeVerdict checkSearchRange(const SearchTime& start, const SearchTime& end) {
  const long long days = wholeDaysBetween(start, end);
  if (days < 0) return RangeVerdict::kEndBeforeStart;
  // days counts whole days after the start, so 6 still means seven calendar days: first day at
  // 00:00:00 to the seventh at 23:59:59 is 6 days and 86399 s, giving 6; ending on the eighth
  // gives 7 and is refused.
  if (days > 6) return RangeVerdict::kTooLong;
  return RangeVerdict::kAccepted;
}

std::string rangeMessage(RangeVerdict verdict) {
  switch (verdict) {
    case RangeVerdict::kEndBeforeStart:
      return "时间段不正确！";
    case RangeVerdict::kTooLong:
      return "查询间隔不能大于7天！";
    default:
      return {};
  }
}

DaySearch searchBetweenDays(const SearchTime& first, const SearchTime& last) {
  const SearchTime start{first.year, first.month, first.day, 0, 0, 0};
  const SearchTime stop{last.year, last.month, last.day, 23, 59, 59};
  return DaySearch{checkSearchRange(start, stop), formatSearchTime(start), formatSearchTime(stop)};
}

std::optional<PlayPosition> parsePlayTime(std::string_view text) {
  // Only 16 characters are required, so seconds or anything else may follow; nothing after the
  // minutes is checked.
  if (text.size() < 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2);
  if (!validDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  char dayText[32];
  // Unlike formatSearchTime, the year is not padded to four digits.
  std::snprintf(dayText, sizeof dayText, "%d-%02d-%02d", year, month, day);
  // Hour 14 and minute 30 give minute 870.
  return PlayPosition{dayText, hour * 60 + minute};
}

}  // namespace mc::playback
