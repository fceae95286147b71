/*
 * Parses a record-search reply whose day list and time list, both split on ';', pair up by
 * position into per-day lists of minute segments.
 */
#include "camera/RecordSearch.h"

#include <algorithm>

#include "common/NumberText.h"
#include "common/Split.h"

namespace mc::relay {

bool parseRecordSearch(const std::string& data, const std::string& time, std::vector<RecordDay>& days) {
  days.clear();
  const auto dayTexts = mc::splitText(data, ';', false);
  const auto timeTexts = mc::splitText(time, ';', false);
  // Lists of unequal length cannot be paired, so the reply is rejected with days left empty.
  if (dayTexts.size() != timeTexts.size()) return false;

  for (std::size_t i = 0; i < timeTexts.size(); ++i) {
    // A day with no time text has no recording and gets no entry.
    if (timeTexts[i].empty()) continue;
    RecordDay day{dayTexts[i], {}};
    for (const auto& stretch : mc::splitText(timeTexts[i], '|', true)) {
      const auto ends = mc::splitText(stretch, '-', false);
      if (ends.size() == 2) day.segments.emplace_back(mc::parseInteger(ends[0]), mc::parseInteger(ends[1]));
    }
    // A date that appears twice has its segments appended to its first entry instead of starting a
    // second one.
    const auto same = std::find_if(days.begin(), days.end(), [&](const RecordDay& d) { return d.day == day.day; });
    if (same != days.end())
      same->segments.insert(same->segments.end(), day.segments.begin(), day.segments.end());
    else
      days.push_back(std::move(day));
  }
  return true;
}

}  // namespace mc::relay
