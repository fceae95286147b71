#include "discovery/HikDevice.h"

#include <cstring>

#include "discovery/SadpLibrary.h"

namespace {

// The text at `offset`, up to its first zero byte and never beyond `room`.
std::string boundedText(const std::uint8_t* record, std::size_t offset, std::size_t room) {
  const char* begin = reinterpret_cast<const char*>(record + offset);
  const void* zero = std::memchr(begin, 0, room);
  return std::string(begin, zero ? static_cast<const char*>(zero) - begin : room);
}

constexpr std::size_t kNameLength = 9;

}  // namespace

bool addSearchRecord(const std::uint8_t* record, std::vector<HikDevice>& devices) {
  const std::string serial = boundedText(record, sadp::kSerialNumberOffset, sadp::kSerialNumberRoom);
  const auto pos = serial.find("WCVU");
  if (pos == std::string::npos) return false;
  const std::string address = boundedText(record, sadp::kIpv4AddressOffset, sadp::kIpv4AddressRoom);
  for (const auto& known : devices)
    if (known.ipAddress == address) return false;
  if (pos <= kNameLength) return false;
  std::uint32_t port = 0;
  std::memcpy(&port, record + sadp::kPortOffset, sizeof port);
  HikDevice device;
  device.kind = "海康";
  device.ipAddress = address;
  device.port = std::to_string(port);
  device.description = boundedText(record, sadp::kDescriptionOffset, sadp::kDescriptionRoom);
  device.name = serial.substr(pos - kNameLength, kNameLength);
  devices.push_back(std::move(device));
  return true;
}
