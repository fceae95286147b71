/*
 * Derives a calendar day and four texts from raw bytes, then checks the expiry and update
 * decisions against properties that must hold for any input. The first four bytes become today's
 * date and the rest, cut at zero bytes, become the expiry, client, offered and declined texts. The
 * expiry text is tried on today, tomorrow, the day it names and the day after. The version texts
 * are tried in both directions. Any broken property traps.
 */
#include "fuzz/coordinator/CoordinatorFuzzEntries.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "common/Split.h"
#include "coordinator/Expiry.h"
#include "core/VersionCheck.h"

namespace coordinator_fuzz {

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

std::tm dateOf(int year, int month, int day) {
  std::tm date {};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = 12;
  return date;
}

// The day after / before `date`, normalised by timegm.
std::tm shifted(std::tm date, int days) {
  // The day count may leave tm_mday out of range; timegm normalises it, so January 31 plus one
  // becomes February 1, and a shift of 0 only normalises, turning February 30 of a non-leap year
  // into March 2.
  date.tm_mday += days;
  const std::time_t t = ::timegm(&date);
  std::tm out {};
  ::gmtime_r(&t, &out);
  return out;
}

// Whether `text` starts with a date "YYYY-MM-DD"; its fields when it does.
bool leadingDate(const std::string& text, int& year, int& month, int& day) {
  if (text.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    // Only positions 4 and 7 must be dashes and the rest digits, so "2023-02-30" passes; whether
    // the date is real is left to the caller.
    if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  year = std::stoi(text.substr(0, 4));
  month = std::stoi(text.substr(5, 2));
  day = std::stoi(text.substr(8, 2));
  return true;
}

}  // namespace

int expiryVersionEntry(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Two bytes read big-endian give 0..65535, folded into 1970..9999; bytes 0x01,0x00 give 256 and
  // the year 2226.
  const int year = 1970 + ((data[0] << 8 | data[1]) % (9999 - 1970 + 1));
  // The month and day bytes may name an impossible day such as February 31; the shift by 0 turns
  // it into a real one.
  const std::tm today = shifted(dateOf(year, 1 + data[2] % 12, 1 + data[3] % 31), 0);
  std::vector<std::string> texts(1);
  for (std::size_t i = 4; i < size; ++i) {
    if (data[i] == 0) texts.emplace_back();
    else texts.back() += static_cast<char>(data[i]);
  }
  // Missing texts become empty strings, and pieces past the fourth are ignored.
  texts.resize(std::max<std::size_t>(texts.size(), 4));

  // Expiry.
  const std::string& expiry = texts[0];
  const bool expired = mc::serviceExpired(expiry, today);
  int y = 0, m = 0, d = 0;
  if (!leadingDate(expiry, y, m, d)) {
    check(!expired);
  } else {
    const std::tm tomorrow = shifted(today, 1);
    // The check on tomorrow is skipped when tomorrow falls past year 9999.
    if (tomorrow.tm_year + 1900 <= 9999 && expired) check(mc::serviceExpired(expiry, tomorrow));
    // The day it names: not expired then; expired the day after when the
    // date is a real one.
    if (m >= 1 && m <= 12 && d >= 1 && d <= 31) {
      const std::tm named = dateOf(y, m, d);
      const std::tm normal = shifted(named, 0);
      // A named date that normalises to another day or month, such as 02-30, is not real and is
      // skipped.
      if (normal.tm_mday == d && normal.tm_mon == m - 1) {
        check(!mc::serviceExpired(expiry, named));
        // The day after 9999-12-31 would fall past year 9999, so it is not tried.
        if (y < 9999 || m < 12 || d < 31) check(mc::serviceExpired(expiry, shifted(named, 1)));
      }
    }
  }

  // Version.
  const std::string& client = texts[1];
  const std::string& offered = texts[2];
  const std::string& declined = texts[3];
  const UpdateOffer offer = decideUpdate(client, offered, declined);
  if (offered.empty() || offered == declined || offered == client) check(offer == UpdateOffer::None);
  const auto mine = mc::splitText(client, '.', true);
  const auto theirs = mc::splitText(offered, '.', true);
  if (mine.size() != theirs.size()) check(offer == UpdateOffer::None);
  if (offer != UpdateOffer::None) {
    // The reversed pair, with nothing declined, must give no offer.
    check(decideUpdate(offered, client, "") == UpdateOffer::None);
    check((offer == UpdateOffer::Mandatory) == (mine[0] != theirs[0]));
  }
  return 0;
}

}  // namespace coordinator_fuzz
