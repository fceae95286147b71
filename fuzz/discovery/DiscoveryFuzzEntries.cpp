/*
 * Runs three discovery parsers on raw bytes: a LAN probe answer, a WS-Discovery ProbeMatches text
 * and a vendor search record. Each entry returns as soon as nothing is parsed, and traps when a
 * produced device breaks its property.
 */
#include "fuzz/discovery/DiscoveryFuzzEntries.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "discovery/HikDevice.h"
#include "discovery/LanAnswer.h"
#include "discovery/LanResults.h"
#include "discovery/SadpLibrary.h"
#include "discovery/WsDiscovery.h"

namespace discovery_fuzz {
namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool isIpv4(const std::string& text) {
  in_addr address{};
  // inet_pton returns 1 only for a valid dotted IPv4 text.
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

int lanAnswerEntry(const std::uint8_t* data, std::size_t size) {
  const auto device = parseLanAnswer(data, size);
  if (!device) return 0;
  check(!device->deviceId.empty());
  check(isIpv4(device->ipAddress));
  check(device->channelCount >= 0);
  check(device->sources == kLanProbe);
  LanDevice merged = *device;
  // Merging an identical device must report no change.
  check(!mergeLanDevice(merged, *device));
  return 0;
}

int probeMatchesEntry(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (const auto& match : wsd::parseProbeMatches(xml, kProbeId)) {
    check(std::any_of(match.types.begin(), match.types.end(), [](const std::string& type) {
      // Only the last 23 characters are compared, so a type with or without a namespace prefix
      // counts.
      return type.size() >= 23 && type.compare(type.size() - 23, 23, "NetworkVideoTransmitter") == 0;
    }));
    // A fixed IPv4 sender makes the fallback address always usable, so every match must yield a
    // device.
    const auto device = wsd::deviceFromMatch(match, "10.0.0.1");
    check(device.has_value());
    check(isIpv4(device->ipAddress));
    check(device->sources == kOnvifDiscovery);
  }
  return 0;
}

int searchRecordEntry(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> record(sadp::kRecordSize, 0);
  // A short input is zero-padded to a full record and a long one is cut.
  std::copy_n(data, std::min(size, record.size()), record.begin());
  std::vector<HikDevice> devices;
  if (addSearchRecord(record.data(), devices)) {
    check(devices.size() == 1);
    check(devices[0].name.size() == 9);
    check(devices[0].kind == "海康");
    // Adding the same record again must be refused and leave the list at one device.
    check(!addSearchRecord(record.data(), devices));
    check(devices.size() == 1);
  }
  return 0;
}

}  // namespace discovery_fuzz
