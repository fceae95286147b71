/*
 * Decides expiry by comparing the expiry text's leading date with today's date written the same
 * way.
 */
#include "coordinator/Expiry.h"

#include <cctype>
#include <cstdio>

namespace mc {

bool serviceExpired(const std::string& expiryText, const std::tm& today) {
  if (expiryText.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? expiryText[i] != '-' : !std::isdigit(static_cast<unsigned char>(expiryText[i]))) return false;
  }
  char todayText[48];
  std::snprintf(todayText, sizeof todayText, "%04d-%02d-%02d", today.tm_year + 1900, today.tm_mon + 1,
                today.tm_mday);
  // Zero-padded year-month-day text sorts like the date, so an expiry on day 5 counts as expired
  // only once today is day 6.
  return expiryText.compare(0, 10, todayText) < 0;
}

}  // namespace mc
