/*
 * Pure rules the main window consults, with no window involved. They map a split button's name to
 * a pane count, check which layouts allow the tour and what tour interval text is valid, choose a
 * tree row's menu file and double-click behaviour by type code, and build a node's free channel
 * list. Each function works only on its arguments, and the local trimmed helper strips blanks
 * before any number is parsed.
 */
#include "ui/mainwnd/rules/MainWndRules.h"

#include <algorithm>
#include <set>

#include "common/NumberText.h"

namespace mc::mainwnd {
namespace {

// Strips spaces, tabs and line breaks at both ends; a text of blanks only gives an empty view,
// e.g. " 12\n" gives "12".
std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::optional<int> splitCountOfButton(std::string_view controlName) {
  static constexpr std::string_view kButtons[] = {"1", "4", "6", "8", "9", "16", "25", "36", "49", "64"};
  // Only the listed names pass, so "2" or "04" give no count while "16" gives 16.
  if (std::find(std::begin(kButtons), std::end(kButtons), controlName) == std::end(kButtons)) return std::nullopt;
  return static_cast<int>(*mc::wholeNumber(controlName));
}

bool tourAllowed(int layoutCount) { return layoutCount == 6 || layoutCount == 8; }

std::optional<int> parseTourSeconds(std::string_view text) {
  const std::optional<std::int64_t> seconds = mc::wholeNumber(trimmed(text));
  // Both bounds are inclusive: " 30 " gives 30, while "0", "61" and "abc" give nothing.
  if (!seconds || *seconds < 1 || *seconds > 60) return std::nullopt;
  return static_cast<int>(*seconds);
}

std::string menuLayoutOf(int typeCode) {
  switch (typeCode) {
    case 8: case 9: case 10: case 12: case 15: case 16:
      return "MapDuiMenu2.xml";
    case 1: case 3: case 4: case 11:
      return "MapDuiMenu1.xml";
    case 13:
      return "MapDuiMenuSxt.xml";
    default:
      return {};
  }
}

bool opensAllOnDoubleClick(int typeCode) {
  switch (typeCode) {
    case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 16:
      return true;
    default:
      return false;
  }
}

int firstChannelOf(int typeCode) { return typeCode == 15 || typeCode == 16 ? 1 : 0; }

std::optional<std::string> freeChannelList(int typeCode, int capacity, const std::vector<std::string>& usedChannels) {
  // Clamping first means a negative capacity acts as 0, and then any used list, even an empty one,
  // reaches the full case below.
  capacity = std::clamp(capacity, 0, kMaxChannels);
  // Every used text counts toward fullness, numeric or not, while only numeric ones block a
  // channel number.
  if (static_cast<long long>(usedChannels.size()) >= capacity) return std::nullopt;
  std::set<long long> used;
  for (const std::string& channel : usedChannels)
    if (const std::optional<long long> number = mc::wholeNumber(trimmed(channel))) used.insert(*number);
  // Example: type 15, capacity 4, used "1" and "3" gives numbers 1 to 4 and the list "2;4;"; type
  // 1, capacity 3, nothing used gives "0;1;2;".
  const int start = firstChannelOf(typeCode);
  std::string list;
  for (int i = 0; i < capacity; ++i) {
    const int number = i + start;
    if (!used.count(number)) list += std::to_string(number) + ";";
  }
  return list;
}

}  // namespace mc::mainwnd
