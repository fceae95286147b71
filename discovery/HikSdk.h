#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/VendorLibrary.h"

// The process-wide table of the vendor's device SDK entry points. The SDK is
// libhcnetsdk.so in the resource folder HK/ (beside the executable, else in
// the installed data folder; never the working folder), loaded with dlopen
// after its companion libHCCore.so. Either every entry point is resolved and
// the SDK initialised, or none is set and nothing is ever called.
class HikSdk {
 public:
  using InitFunction = int (*)();
  using CleanupFunction = int (*)();
  // (device address, port, user name, password, 80-byte login record) -> user handle >= 0, negative on failure
  using LoginFunction = std::int32_t (*)(const char* ip, std::uint16_t port, const char* user,
                                         const char* password, void* loginInfo);
  using LogoutFunction = int (*)(std::int32_t user);
  // (user, command, channel, record, record size, bytes returned) -> non-zero on success
  using GetConfigFunction = int (*)(std::int32_t user, std::uint32_t command, std::int32_t channel, void* record,
                                    std::uint32_t size, std::uint32_t* returned);
  using SetConfigFunction = int (*)(std::int32_t user, std::uint32_t command, std::int32_t channel, void* record,
                                    std::uint32_t size);

  static constexpr const char* kCoreFileName = "libHCCore.so";
  static constexpr const char* kSdkFileName = "libhcnetsdk.so";

  // The process's SDK, loaded from <resource folder>/HK on the first call
  // (the coordinator's construction); cleaned up at process exit.
  static HikSdk& instance();
  // Loads the two libraries from `folder` and initialises the SDK.
  explicit HikSdk(const std::string& folder);
  // NET_DVR_Cleanup when the SDK was initialised.
  ~HikSdk();
  HikSdk(const HikSdk&) = delete;
  HikSdk& operator=(const HikSdk&) = delete;

  bool available() const { return init != nullptr; }
  // Why it is not available: the file, the folder and what the loader said.
  const std::string& error() const { return error_; }

  InitFunction init = nullptr;
  CleanupFunction cleanup = nullptr;
  LoginFunction loginV30 = nullptr;
  LogoutFunction logout = nullptr;
  SetConfigFunction setConfig = nullptr;
  GetConfigFunction getConfig = nullptr;

 private:
  VendorLibrary core_;
  VendorLibrary sdk_;
  std::string error_;
};

// Records of the SDK used by the registration: sizes, commands and the
// offsets of the fields touched. Each record starts with its own size as an
// unsigned 32-bit number.
namespace hik {
inline constexpr std::size_t kLoginInfoSize = 80;

inline constexpr std::uint32_t kReadDeviceConfig = 1100;
inline constexpr std::int32_t kWholeDevice = -1;
inline constexpr std::size_t kDeviceConfigSize = 180;
inline constexpr std::size_t kAnalogChannelsOffset = 124;
inline constexpr std::size_t kDigitalChannelsLowOffset = 131;
inline constexpr std::size_t kDigitalChannelsHighOffset = 170;

inline constexpr std::uint32_t kReadPlatformAccess = 2070;
inline constexpr std::uint32_t kWritePlatformAccess = 2071;
inline constexpr std::int32_t kPlatformAccessChannel = 1;
inline constexpr std::size_t kPlatformAccessSize = 440;
inline constexpr std::size_t kServerAddressOffset = 4;
inline constexpr std::size_t kServerAddressRoom = 16;
inline constexpr std::size_t kServerPortOffset = 148;  // unsigned 16-bit
inline constexpr std::size_t kProtocolTypeOffset = 150;
inline constexpr std::size_t kAccessStateOffset = 151;
inline constexpr std::size_t kDeviceIdOffset = 152;
inline constexpr std::size_t kDeviceIdRoom = 32;
inline constexpr std::uint8_t kProtocolEhome = 2;
inline constexpr std::uint8_t kAccessEnabled = 2;
}  // namespace hik
