#pragma once
#include <cstdint>
#include <functional>
#include <string>

class HikSdk;

// Result codes of a vendor device registration.
inline constexpr int kHikRegistered = 1;         // node created, device configured
inline constexpr int kHikDeviceFailed = -1;      // SDK not available, login or configuration read failed
inline constexpr int kHikPlatformFailed = -2;    // the platform refused or did not answer
inline constexpr int kHikSettingsRefused = -3;   // node created, the device refused the new settings

struct HikRegistrationRequest {
  std::string ip;        // the device's address
  std::string port;      // its port in decimal
  std::string user;      // device login
  std::string password;
  std::string mac;       // the 9 serial-number characters of the search
  std::string nodeName;  // the node to create
};

// Where a registration ended.
enum class HikRegistrationStage {
  NotAvailable,  // no SDK: nothing was called
  Login,
  ConfigRead,
  Platform,
  ConfigWrite,
  Done,
};

struct HikRegistrationResult {
  int code = kHikDeviceFailed;
  HikRegistrationStage stage = HikRegistrationStage::NotAvailable;
  // The platform's answer (codes 1 and -3).
  std::string ehomeIp;
  std::string ehomePort;
  std::string ehomeId;
  // The platform's error text (-2), or what failed (-1).
  std::string errorText;
  // What the device reported and what was asked of the platform.
  int analogChannels = -1;
  int digitalChannels = -1;
  std::string nodeType;
  std::string cameraList;
};

// The platform request of a registration (msgType 98).
struct EhomeRequest {
  std::string mac;
  std::string nodeName;
  std::string nodeType;
  std::string cameraList;
};
struct EhomeAnswer {
  std::string ip;
  std::string port;
  std::string id;
};
// Asks the platform for the node; false with the error text to show.
using EhomeRegistrar = std::function<bool(const EhomeRequest& request, EhomeAnswer& answer, std::string& errorText)>;

// Registers the device: logs in through the SDK, reads its channel counts,
// asks the platform for a node (through `registrar`), and writes the
// platform-access settings the platform returned into the device. The login
// is closed again on every path. Blocks for the SDK calls and the platform's
// answer: never on a window thread.
HikRegistrationResult registerHikDevice(const HikSdk& sdk, const HikRegistrationRequest& request,
                                        const EhomeRegistrar& registrar);

// "15" for a device of exactly one analog channel, else "16".
std::string hikNodeType(int analogChannels);
// "1;2;...;" over the analog channels, then the digital ones numbered on.
std::string hikCameraList(int analogChannels, int digitalChannels);

const char* hikStageText(HikRegistrationStage stage);
