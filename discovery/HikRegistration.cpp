#include "discovery/HikRegistration.h"

#include <array>
#include <cctype>
#include <cstring>
#include <limits>

#include "common/NumberText.h"
#include "core/OLog.h"
#include "discovery/HikSdk.h"

namespace {

template <std::size_t Size>
std::array<std::uint8_t, Size> sizedRecord() {
  std::array<std::uint8_t, Size> record{};
  const auto size = static_cast<std::uint32_t>(Size);
  std::memcpy(record.data(), &size, sizeof size);
  return record;
}

// `text` into a field of `room` bytes: zero-filled, at most room - 1 bytes
// copied, always terminated.
void putText(std::uint8_t* field, std::size_t room, const std::string& text) {
  std::memset(field, 0, room);
  std::memcpy(field, text.data(), std::min(text.size(), room - 1));
}

// Closes the device login when the registration leaves, on every path.
class DeviceLogin {
 public:
  DeviceLogin(const HikSdk& sdk, std::int32_t handle) : sdk_(sdk), handle_(handle) {}
  ~DeviceLogin() {
    if (handle_ >= 0) sdk_.logout(handle_);
  }
  DeviceLogin(const DeviceLogin&) = delete;
  DeviceLogin& operator=(const DeviceLogin&) = delete;
  std::int32_t handle() const { return handle_; }

 private:
  const HikSdk& sdk_;
  const std::int32_t handle_;
};

}  // namespace

std::string hikNodeType(int analogChannels) { return analogChannels == 1 ? "15" : "16"; }

std::string hikCameraList(int analogChannels, int digitalChannels) {
  std::string list;
  for (int i = 1; i <= analogChannels; ++i) list += std::to_string(i) + ";";
  for (int j = 1; j <= digitalChannels; ++j) list += std::to_string(analogChannels + j) + ";";
  return list;
}

const char* hikStageText(HikRegistrationStage stage) {
  switch (stage) {
    case HikRegistrationStage::NotAvailable: return "not available";
    case HikRegistrationStage::Login: return "login";
    case HikRegistrationStage::ConfigRead: return "configuration read";
    case HikRegistrationStage::Platform: return "platform";
    case HikRegistrationStage::ConfigWrite: return "configuration write";
    case HikRegistrationStage::Done: return "done";
  }
  return "";
}

HikRegistrationResult registerHikDevice(const HikSdk& sdk, const HikRegistrationRequest& request,
                                        const EhomeRegistrar& registrar) {
  HikRegistrationResult result;
  const std::string device = request.ip + ":" + request.port;
  if (!sdk.available()) {
    result.errorText = sdk.error();
    LOG_ERROR("registration of %s: %s", device.c_str(), result.errorText.c_str());
    return result;
  }

  result.stage = HikRegistrationStage::Login;
  std::array<std::uint8_t, hik::kLoginInfoSize> loginInfo{};
  const DeviceLogin login(sdk, sdk.loginV30(request.ip.c_str(), static_cast<std::uint16_t>(mc::parseInteger(request.port)),
                                            request.user.c_str(), request.password.c_str(), loginInfo.data()));
  if (login.handle() < 0) {
    result.errorText = "device login to " + device + " as \"" + request.user + "\" failed";
    LOG_ERROR("registration: %s", result.errorText.c_str());
    return result;
  }

  result.stage = HikRegistrationStage::ConfigRead;
  auto config = sizedRecord<hik::kDeviceConfigSize>();
  std::uint32_t returned = 0;
  if (!sdk.getConfig(login.handle(), hik::kReadDeviceConfig, hik::kWholeDevice, config.data(),
                     hik::kDeviceConfigSize, &returned)) {
    result.errorText = "the configuration of " + device + " could not be read";
    LOG_ERROR("registration: %s", result.errorText.c_str());
    return result;
  }
  result.analogChannels = config[hik::kAnalogChannelsOffset];
  result.digitalChannels = config[hik::kDigitalChannelsLowOffset] + 256 * config[hik::kDigitalChannelsHighOffset];
  result.nodeType = hikNodeType(result.analogChannels);
  result.cameraList = hikCameraList(result.analogChannels, result.digitalChannels);

  result.stage = HikRegistrationStage::Platform;
  EhomeAnswer answer;
  if (!registrar || !registrar({request.mac, request.nodeName, result.nodeType, result.cameraList}, answer,
                               result.errorText)) {
    result.code = kHikPlatformFailed;
    LOG_ERROR("registration of %s: the platform did not create the node: %s", device.c_str(),
              result.errorText.c_str());
    return result;
  }
  result.ehomeIp = answer.ip;
  result.ehomePort = answer.port;
  result.ehomeId = answer.id;

  result.stage = HikRegistrationStage::ConfigWrite;
  auto access = sizedRecord<hik::kPlatformAccessSize>();
  // A failed read leaves the record zero apart from its size; the write goes on.
  if (!sdk.getConfig(login.handle(), hik::kReadPlatformAccess, hik::kPlatformAccessChannel, access.data(),
                     hik::kPlatformAccessSize, &returned)) {
    LOG_WARNING("registration of %s: the platform-access settings could not be read; writing them anew",
                device.c_str());
    access = sizedRecord<hik::kPlatformAccessSize>();
  }
  access[hik::kProtocolTypeOffset] = hik::kProtocolEhome;
  putText(access.data() + hik::kServerAddressOffset, hik::kServerAddressRoom, answer.ip);
  const auto serverPort = static_cast<std::uint16_t>(mc::parseInteger(answer.port));
  std::memcpy(access.data() + hik::kServerPortOffset, &serverPort, sizeof serverPort);
  putText(access.data() + hik::kDeviceIdOffset, hik::kDeviceIdRoom, answer.id);
  access[hik::kAccessStateOffset] = hik::kAccessEnabled;
  if (!sdk.setConfig(login.handle(), hik::kWritePlatformAccess, hik::kPlatformAccessChannel, access.data(),
                     hik::kPlatformAccessSize)) {
    result.code = kHikSettingsRefused;
    result.errorText = "the device " + device + " refused the platform-access settings";
    LOG_ERROR("registration: %s", result.errorText.c_str());
    return result;
  }
  result.stage = HikRegistrationStage::Done;
  result.code = kHikRegistered;
  return result;
}
