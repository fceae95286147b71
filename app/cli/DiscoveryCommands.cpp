// monitor-cli commands for devices on the local network: discover and
// register-vendor-device.
#include <json/json.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/cli/CatalogueJson.h"
#include "app/cli/CliSession.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "coordinator/CMainLogic.h"
#include "discovery/HikSdk.h"
#include "discovery/LanSearch.h"
#include "discovery/SadpLibrary.h"

namespace {

// The vendor search ends two seconds after it starts; this allows for a
// loaded machine before its message is given up.
constexpr std::uint32_t kVendorSearchLimitMs = 15000;

// Turns the vendor search result into text; any value other than done or not started reads as not
// available.
const char* searchResultText(std::intptr_t result) {
  switch (result) {
    case kHikSearchDone: return "done";
    case kHikSearchNotStarted: return "not started";
    default: return "not available";
  }
}

// Optional fields are left out when empty rather than written as empty strings.
Json::Value lanDeviceJson(const LanDevice& device) {
  Json::Value item(Json::objectValue);
  item["source"] = lanSourceText(device.sources);
  item["address"] = device.ipAddress;
  item["id"] = device.deviceId;
  item["type"] = device.deviceType;
  item["channelCount"] = device.channelCount;
  if (!device.name.empty()) item["name"] = device.name;
  if (!device.hardware.empty()) item["hardware"] = device.hardware;
  if (!device.serviceAddress.empty()) item["serviceAddress"] = device.serviceAddress;
  if (!device.scopes.empty()) {
    Json::Value scopes(Json::arrayValue);
    for (const auto& scope : device.scopes) scopes.append(scope);
    item["scopes"] = scopes;
  }
  return item;
}

// The device name serves as both id and name; runRegisterVendorDevice takes it as the serial.
Json::Value hikDeviceJson(const HikDevice& device) {
  Json::Value item(Json::objectValue);
  item["source"] = "hikvision";
  item["address"] = device.ipAddress;
  item["id"] = device.name;
  item["name"] = device.name;
  item["port"] = device.port;
  item["description"] = device.description;
  return item;
}

// The vendor search of the coordinator: starts it and waits for its message.
std::intptr_t searchVendorDevices(CliSession& session) {
  // The result travels in the message's lParam. A timeout is reported as not started.
  if (!session.logic().searchHikvisionDevices()) return kHikSearchNotStarted;
  const auto message = session.waitForMessage(mc::msg::MSG_HK_DEVICES_FOUND, kVendorSearchLimitMs);
  return message ? message->lParam : static_cast<std::intptr_t>(kHikSearchNotStarted);
}

std::string textOption(const CliSession& session, const char* name) {
  return session.options().value(name).value_or("");
}

// Result codes other than the three listed map to a device-login failure.
int exitCodeOf(int result) {
  switch (result) {
    case kHikRegistered: return kExitOk;
    case kHikPlatformFailed: return kExitPlatformRefused;
    case kHikSettingsRefused: return kExitDeviceRefused;
    default: return kExitDeviceLogin;
  }
}

Json::Value registrationJson(const HikRegistrationResult& result, const std::string& mac) {
  Json::Value root(Json::objectValue);
  root["result"] = result.code;
  root["available"] = result.stage != HikRegistrationStage::NotAvailable;
  root["stage"] = hikStageText(result.stage);
  root["mac"] = mac;
  root["ehomeIp"] = result.ehomeIp;
  root["ehomePort"] = result.ehomePort;
  root["ehomeId"] = result.ehomeId;
  root["errorText"] = result.errorText;
  // Channel details are written only when analogChannels is zero or more.
  if (result.analogChannels >= 0) {
    root["analogChannels"] = result.analogChannels;
    root["digitalChannels"] = result.digitalChannels;
    root["nodeType"] = result.nodeType;
    root["cameraList"] = result.cameraList;
  }
  return root;
}

}  // namespace

int runDiscover(CliSession& session) {
  double seconds = 2;
  std::uint16_t port = LanSearch::kProbePort;
  // The seconds value is parsed here but checked only after the port.
  if (auto text = session.options().value("seconds")) seconds = mc::parseReal(*text);
  if (auto text = session.options().value("port")) {
    const std::optional<std::int64_t> value = mc::wholeNumber(*text);
    if (!value || *value < 1 || *value > 65535) {
      CliSession::fail("--port takes a port number");
      return kExitUsage;
    }
    port = static_cast<std::uint16_t>(*value);
  }
  // Written as a negation so NaN fails too; 0 and 601 are refused, while 600 is accepted.
  if (!(seconds > 0 && seconds <= 600)) {
    CliSession::fail("--seconds takes a number of seconds up to 600");
    return kExitUsage;
  }
  const std::string address = session.options().value("address").value_or(LanSearch::kBroadcastAddress);

  session.startOffline();
  LanSearch search(CliSession::kMainWindow);
  search.Search(address, port);
  // The LAN and vendor searches run at the same time during the search window.
  const bool vendorStarted = session.logic().searchHikvisionDevices();
  // The search window: the LAN search hears answers until it is stopped.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  search.Stop();
  std::intptr_t vendorResult = kHikSearchNotStarted;
  // The vendor message is awaited only when its search started; otherwise the result stays "not
  // started".
  if (vendorStarted) {
    if (const auto message = session.waitForMessage(mc::msg::MSG_HK_DEVICES_FOUND, kVendorSearchLimitMs))
      vendorResult = message->lParam;
  }

  Json::Value root(Json::objectValue);
  Json::Value devices(Json::arrayValue);
  for (const auto& device : search.devices()) devices.append(lanDeviceJson(device));
  // Devices from both searches go into one list, each tagged with its source.
  for (const auto& device : session.logic().hikDevices()) devices.append(hikDeviceJson(device));
  root["devices"] = devices;
  Json::Value lan(Json::objectValue);
  lan["address"] = address;
  lan["port"] = port;
  Json::Value problems(Json::arrayValue);
  for (const auto& problem : search.problems()) problems.append(problem);
  lan["problems"] = problems;
  root["lanSearch"] = lan;
  Json::Value vendor(Json::objectValue);
  vendor["result"] = searchResultText(vendorResult);
  // The library's error text is added only when the result is "not available".
  if (vendorResult == kHikSearchNotAvailable) vendor["error"] = SadpLibrary::instance().error();
  root["vendorSearch"] = vendor;
  session.printJson(compactJson(root));
  return kExitOk;
}

int runRegisterVendorDevice(CliSession& session) {
  HikRegistrationRequest request;
  request.ip = textOption(session, "ip");
  request.port = textOption(session, "port");
  request.user = textOption(session, "user");
  request.password = textOption(session, "password");
  request.nodeName = textOption(session, "node-name");
  request.mac = textOption(session, "mac");
  // Checked in this order; the first missing option is the one named.
  for (const auto& [name, value] : {std::pair{"--ip", request.ip}, {"--port", request.port}, {"--user", request.user},
                                     {"--password", request.password}, {"--node-name", request.nodeName}}) {
    if (value.empty()) {
      CliSession::fail(std::string("register-vendor-device needs ") + name);
      return kExitUsage;
    }
  }
  const EhomeAnswer given{textOption(session, "ehome-ip"), textOption(session, "ehome-port"),
                          textOption(session, "ehome-id")};
  // Each bool adds 0 or 1: given only --ehome-ip and --ehome-port, the count is 2, which is
  // refused.
  const int givenCount = !given.ip.empty() + !given.port.empty() + !given.id.empty();
  if (givenCount != 0 && givenCount != 3) {
    CliSession::fail("--ehome-ip, --ehome-port and --ehome-id go together");
    return kExitUsage;
  }

  HikSdk& sdk = HikSdk::instance();
  // Even when the SDK is unavailable, a JSON result with the SDK's error text is printed.
  if (!sdk.available()) {
    HikRegistrationResult result;
    result.errorText = sdk.error();
    CliSession::fail(sdk.error());
    session.printJson(compactJson(registrationJson(result, request.mac)));
    return kExitVendorNotAvailable;
  }
  // With all three ehome values given, the platform is not needed, so no login happens.
  if (givenCount == 3) {
    session.startOffline();
  } else if (const int code = session.logIn("account", "account-password"); code != kExitOk) {
    return code;
  }
  if (request.mac.empty()) {
    const std::intptr_t searched = searchVendorDevices(session);
    // The serial comes from the vendor search; when several devices share the IP address, the last
    // one wins.
    for (const auto& device : session.logic().hikDevices())
      if (device.ipAddress == request.ip) request.mac = device.name;
    if (request.mac.empty()) {
      CliSession::fail("the Hikvision device search (" + std::string(searchResultText(searched)) +
                       ") found no device at " + request.ip + "; give its serial with --mac");
      return kExitNotFound;
    }
  }

  HikRegistrationResult result;
  if (givenCount == 3) {
    // The callback answers with the given ehome values instead of asking the platform.
    result = registerHikDevice(sdk, request, [&given](const EhomeRequest&, EhomeAnswer& answer, std::string&) {
      answer = given;
      return true;
    });
  } else {
    result = session.logic().registerHikvisionDevice(request);
  }
  // A failure's text goes to standard error, and the JSON is printed in either case.
  if (result.code != kHikRegistered) CliSession::fail(result.errorText);
  session.printJson(compactJson(registrationJson(result, request.mac)));
  return exitCodeOf(result.code);
}
