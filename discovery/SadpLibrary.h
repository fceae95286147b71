#pragma once
#include <cstddef>
#include <string>

#include "discovery/VendorLibrary.h"

// The vendor's device search library, libsadp.so in the resource folder HK/,
// loaded with dlopen; its two entry points by name.
//
// SADP_Start_V30(callback, 0, user) starts a search and returns non-zero when
// it did; the library then calls `callback` once per answering device, on a
// thread of its own, with its device record and `user`, until SADP_Stop
// returns.
class SadpLibrary {
 public:
  using DeviceCallback = void (*)(const void* record, void* user);
  using StartFunction = int (*)(DeviceCallback callback, int installPacketDriver, void* user);
  using StopFunction = int (*)();

  static constexpr const char* kFileName = "libsadp.so";

  // The process's library, loaded from <resource folder>/HK on the first call.
  static SadpLibrary& instance();
  // Loads kFileName from `folder`.
  explicit SadpLibrary(const std::string& folder);

  // Both entry points resolved; otherwise neither is set.
  bool available() const { return start != nullptr; }
  // Why it is not available: the file and what the loader said.
  const std::string& error() const { return error_; }

  StartFunction start = nullptr;
  StopFunction stop = nullptr;

 private:
  VendorLibrary library_;
  std::string error_;
};

// The fields of the library's device record that are read, each bounded by
// its room in the record (texts need no terminator within it).
namespace sadp {
inline constexpr std::size_t kSerialNumberOffset = 12;
inline constexpr std::size_t kSerialNumberRoom = 68;   // up to the address
inline constexpr std::size_t kIpv4AddressOffset = 80;
inline constexpr std::size_t kIpv4AddressRoom = 36;    // up to the port
inline constexpr std::size_t kPortOffset = 116;        // unsigned 32-bit
inline constexpr std::size_t kDescriptionOffset = 276;
inline constexpr std::size_t kDescriptionRoom = 256;
// The part of the record that is read.
inline constexpr std::size_t kRecordSize = kDescriptionOffset + kDescriptionRoom;
}  // namespace sadp
