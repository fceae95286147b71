#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One Hikvision device found by the vendor's device search.
struct HikDevice {
  std::string kind;         // always "海康"
  std::string ipAddress;    // the IPv4 address text the device reported
  std::string port;         // its port in decimal
  std::string description;  // its description text
  std::string name;         // the 9 characters of the serial number in front of "WCVU"
};

// The device a search record describes, appended to `devices` unless it is to
// be skipped: no "WCVU" in the serial number, "WCVU" at position 9 or less, or
// an address already listed. Every text is read within its room in the
// record (`record` holds sadp::kRecordSize bytes). True when appended.
bool addSearchRecord(const std::uint8_t* record, std::vector<HikDevice>& devices);

// How a vendor device search ended (the lParam of MSG_HK_DEVICES_FOUND).
enum HikSearchResult : int {
  kHikSearchNotAvailable = -1,  // no search library: nothing was called
  kHikSearchNotStarted = 0,     // the library refused to start
  kHikSearchDone = 1,           // searched for the whole window
};
