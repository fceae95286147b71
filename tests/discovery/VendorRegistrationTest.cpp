// The registration through the stand-in device SDK, with the platform's
// answer given by the test.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "discovery/HikRegistration.h"
#include "discovery/HikSdk.h"
#include "tests/discovery/VendorWorld.h"

namespace {

using disctest::VendorWorld;

// A recorder whose platform access is set to another server.
Json::Value sdkDevice(const std::string& ip, int analog, int digital) {
  // Starts from the shared helper's device and presets different platform-access values, so a
  // write shows up as changed fields.
  Json::Value device = disctest::sdkDevice(ip, analog, digital);
  device["access"]["serverAddress"] = "192.168.100.200";
  device["access"]["serverPort"] = 7000;
  device["access"]["deviceId"] = "old-id";
  return device;
}

Json::Value sdkWorld(const std::vector<Json::Value>& devices) {
  Json::Value world;
  // Set to an empty array first, so the world has a devices array even when the list is empty.
  world["sdk"]["devices"] = Json::Value(Json::arrayValue);
  for (const auto& device : devices) world["sdk"]["devices"].append(device);
  return world;
}

// Every request uses mac ABCDEFGHI and node name Yard; the tests check that both reach the
// platform unchanged.
HikRegistrationRequest request(const std::string& ip, const std::string& password = "abc12345") {
  return {ip, "8000", "admin", password, "ABCDEFGHI", "Yard"};
}

// The platform as the test wants it to answer; it keeps what it was asked.
struct Platform {
  bool accept = true;
  EhomeAnswer answer{"10.1.2.3", "7660", "ABCDEFGHI"};
  std::string error = "设备已注册";
  std::vector<EhomeRequest> asked;

  // The lambda captures this, so the Platform must outlive every call of the registrar it returns.
  EhomeRegistrar registrar() {
    return [this](const EhomeRequest& request, EhomeAnswer& out, std::string& errorText) {
      asked.push_back(request);
      if (!accept) {
        errorText = error;
        return false;
      }
      out = answer;
      return true;
    };
  }
};

// Every successful login is closed once, with its own handle.
void expectEveryLoginClosed(const VendorWorld& world) {
  // Logins with a negative result opened no handle and are left out; the handles opened must equal
  // those closed, in the same order, and each logout must return 1.
  std::vector<int> opened, closed;
  for (const auto& call : world.calls("NET_DVR_Login_V30"))
    if (call["result"].asInt() >= 0) opened.push_back(call["result"].asInt());
  for (const auto& call : world.calls("NET_DVR_Logout_V30")) {
    EXPECT_EQ(call["result"].asInt(), 1) << call.toStyledString();
    closed.push_back(call["handle"].asInt());
  }
  EXPECT_EQ(opened, closed);
}

// Each case gets its own device, at 10.0.1.(i+1) with i the case index, and its own Platform, so
// asked holds just that device's request.
TEST(VendorRegistration, ChannelsMakeTheNodeTypeAndCameraList) {
  struct Case {
    int analog, digital;
    std::string nodeType, cameraList;
  };
  // The expected list for 300 digital channels, "1;" through "300;", a count too large for one
  // byte.
  std::string upTo300;
  for (int i = 1; i <= 300; ++i) upTo300 += std::to_string(i) + ";";
  // Node type 15 only for analog channels alone; any digital channel, or none at all, gives 16.
  // The camera list numbers 1 to analog plus digital, each followed by ';', and is empty for no
  // channels.
  const Case cases[] = {
      {1, 0, "15", "1;"},
      {0, 8, "16", "1;2;3;4;5;6;7;8;"},
      {4, 2, "16", "1;2;3;4;5;6;"},
      {0, 300, "16", upTo300},  // low byte 44, high byte 1
      {0, 0, "16", ""},
  };
  std::vector<Json::Value> devices;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    devices.push_back(sdkDevice("10.0.1." + std::to_string(i + 1), cases[i].analog, cases[i].digital));
  VendorWorld world(sdkWorld(devices));
  HikSdk sdk(disctest::standInFolder());
  ASSERT_TRUE(sdk.available()) << sdk.error();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].analog) + " analog, " + std::to_string(cases[i].digital) + " digital");
    Platform platform;
    const auto result = registerHikDevice(sdk, request("10.0.1." + std::to_string(i + 1)), platform.registrar());
    EXPECT_EQ(result.code, kHikRegistered) << result.errorText;
    EXPECT_EQ(result.analogChannels, cases[i].analog);
    EXPECT_EQ(result.digitalChannels, cases[i].digital);
    ASSERT_EQ(platform.asked.size(), 1u) << "the platform is asked also for a device without channels";
    EXPECT_EQ(platform.asked[0].nodeType, cases[i].nodeType);
    EXPECT_EQ(platform.asked[0].cameraList, cases[i].cameraList);
    EXPECT_EQ(platform.asked[0].mac, "ABCDEFGHI");
    EXPECT_EQ(platform.asked[0].nodeName, "Yard");
  }
  // Every read asked the whole device (-1) with a record whose size field was set.
  for (const auto& call : world.calls("NET_DVR_GetDVRConfig")) EXPECT_EQ(call["result"].asInt(), 1) << call;
  expectEveryLoginClosed(world);
}

// Two devices, written with a normal answer and then an oversized one, checking the written fields
// and the exact order of SDK calls.
TEST(VendorRegistration, ThePlatformsValuesAreWrittenIntoTheDevice) {
  VendorWorld world(sdkWorld({sdkDevice("10.0.2.1", 1, 0), sdkDevice("10.0.2.2", 1, 0)}));
  HikSdk sdk(disctest::standInFolder());
  Platform platform;
  auto result = registerHikDevice(sdk, request("10.0.2.1"), platform.registrar());
  ASSERT_EQ(result.code, kHikRegistered) << result.errorText;
  EXPECT_EQ(result.ehomeIp, "10.1.2.3");
  EXPECT_EQ(result.ehomePort, "7660");
  EXPECT_EQ(result.ehomeId, "ABCDEFGHI");
  // Done marks a registration that went through every stage.
  EXPECT_EQ(result.stage, HikRegistrationStage::Done);

  // Texts longer than their fields are cut and stay terminated.
  platform.answer = {"123.123.123.123:9", "65536", std::string(40, 'i')};
  result = registerHikDevice(sdk, request("10.0.2.2"), platform.registrar());
  ASSERT_EQ(result.code, kHikRegistered) << result.errorText;

  const auto writes = world.calls("NET_DVR_SetDVRConfig");
  ASSERT_EQ(writes.size(), 2u);
  for (const auto& write : writes) {
    // Command 2071 writes platform access on channel 1; the size argument and the record's own
    // size field are both 440.
    EXPECT_EQ(write["command"].asInt(), 2071);
    EXPECT_EQ(write["channel"].asInt(), 1);
    EXPECT_EQ(write["size"].asInt(), 440);
    EXPECT_EQ(write["sizeField"].asInt(), 440);
    // protocolType 2 and accessState 2 are set on every write, whatever the device held.
    EXPECT_EQ(write["written"]["protocolType"].asInt(), 2);
    EXPECT_EQ(write["written"]["accessState"].asInt(), 2);
    EXPECT_EQ(write["written"]["otherBytes"].asString(), "as read") << "the fields not named keep what was read";
    EXPECT_TRUE(write["written"]["serverAddressTerminated"].asBool());
    EXPECT_TRUE(write["written"]["deviceIdTerminated"].asBool());
  }
  EXPECT_EQ(writes[0]["written"]["serverAddress"].asString(), "10.1.2.3");
  EXPECT_EQ(writes[0]["written"]["serverPort"].asInt(), 7660);
  EXPECT_EQ(writes[0]["written"]["deviceId"].asString(), "ABCDEFGHI");
  EXPECT_EQ(writes[1]["written"]["serverAddress"].asString(), "123.123.123.123");
  EXPECT_EQ(writes[1]["written"]["serverPort"].asInt(), 0) << "65536 as unsigned 16-bit";
  EXPECT_EQ(writes[1]["written"]["deviceId"].asString(), std::string(31, 'i'));
  // The order: login, device configuration, platform-access read, write, logout.
  std::vector<std::string> order;
  // Names each recorded call, with its command when it has one, e.g. "NET_DVR_GetDVRConfig 1100".
  for (const auto& call : world.calls()) {
    std::string name = call["call"].asString();
    if (call.isMember("command")) name += " " + call["command"].asString();
    order.push_back(name);
  }
  const std::vector<std::string> one = {"NET_DVR_Login_V30", "NET_DVR_GetDVRConfig 1100", "NET_DVR_GetDVRConfig 2070",
                                        "NET_DVR_SetDVRConfig 2071", "NET_DVR_Logout_V30"};
  // 11 is NET_DVR_Init once for the shared sdk, then five calls for each of the two registrations,
  // so Init is not repeated per registration.
  ASSERT_GE(order.size(), 11u);
  EXPECT_EQ(order[0], "NET_DVR_Init");
  EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.begin() + 6), one);
  EXPECT_EQ(std::vector<std::string>(order.begin() + 6, order.begin() + 11), one);
}

TEST(VendorRegistration, FailuresAndWhatIsLeftUndone) {
  Json::Value readFails = sdkDevice("10.0.3.2", 1, 0);
  readFails["failConfigRead"] = true;
  Json::Value refuses = sdkDevice("10.0.3.3", 2, 0);
  refuses["refuseAccessWrite"] = true;
  Json::Value accessUnreadable = sdkDevice("10.0.3.4", 1, 0);
  accessUnreadable["failAccessRead"] = true;
  VendorWorld world(sdkWorld({sdkDevice("10.0.3.1", 1, 0), readFails, refuses, accessUnreadable}));
  HikSdk sdk(disctest::standInFolder());

  struct Case {
    const char* what;
    HikRegistrationRequest request;
    bool platformAccepts;
    int code;
    HikRegistrationStage stage;
    bool platformAsked;
    bool written;
  };
  // The stage shows where each run stopped: login and configuration-read failures never reach the
  // platform, a platform refusal writes nothing, a refused write still counts as written, and an
  // unreadable platform-access record is not fatal and still ends Done.
  const Case cases[] = {
      {"wrong password", request("10.0.3.1", "nope"), true, kHikDeviceFailed, HikRegistrationStage::Login, false, false},
      {"unreachable device", request("10.0.3.99"), true, kHikDeviceFailed, HikRegistrationStage::Login, false, false},
      {"configuration not readable", request("10.0.3.2"), true, kHikDeviceFailed, HikRegistrationStage::ConfigRead,
       false, false},
      {"platform refuses", request("10.0.3.1"), false, kHikPlatformFailed, HikRegistrationStage::Platform, true, false},
      {"device refuses the settings", request("10.0.3.3"), true, kHikSettingsRefused,
       HikRegistrationStage::ConfigWrite, true, true},
      {"platform-access settings not readable", request("10.0.3.4"), true, kHikRegistered,
       HikRegistrationStage::Done, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes are counted as a difference because the world's records add up across cases.
    const std::size_t writesBefore = world.calls("NET_DVR_SetDVRConfig").size();
    Platform platform;
    platform.accept = c.platformAccepts;
    const auto result = registerHikDevice(sdk, c.request, platform.registrar());
    EXPECT_EQ(result.code, c.code) << result.errorText;
    EXPECT_EQ(result.stage, c.stage);
    EXPECT_EQ(platform.asked.empty(), !c.platformAsked);
    EXPECT_EQ(world.calls("NET_DVR_SetDVRConfig").size() - writesBefore, c.written ? 1u : 0u);
    if (c.code == kHikPlatformFailed) {
      // The platform's own error text is passed through unchanged.
      EXPECT_EQ(result.errorText, "设备已注册");
    }
    if (c.code == kHikSettingsRefused) {
      EXPECT_EQ(result.ehomeIp, "10.1.2.3") << "the values are there to be entered by hand";
      EXPECT_EQ(result.ehomeId, "ABCDEFGHI");
    }
    if (c.code == kHikDeviceFailed) {
      // Device failures name the address in their text.
      EXPECT_NE(result.errorText.find(c.request.ip), std::string::npos);
    }
  }
  const auto writes = world.calls("NET_DVR_SetDVRConfig");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1]["written"]["otherBytes"].asString(), "zero") << "after a failed read only the five fields are set";
  EXPECT_EQ(writes[1]["written"]["serverAddress"].asString(), "10.1.2.3");
  // Every case logs in once, failed logins included; only the logins that succeeded must be
  // closed.
  EXPECT_EQ(world.calls("NET_DVR_Login_V30").size(), std::size(cases));
  expectEveryLoginClosed(world);
}

// The sdk lives only in the inner block; leaving it must clean up the SDK once, with the single
// login already closed, after one Init.
TEST(VendorRegistration, TheSdkIsCleanedUpWithEveryLoginClosed) {
  VendorWorld world(sdkWorld({sdkDevice("10.0.4.1", 1, 0)}));
  {
    HikSdk sdk(disctest::standInFolder());
    Platform platform;
    EXPECT_EQ(registerHikDevice(sdk, request("10.0.4.1"), platform.registrar()).code, kHikRegistered);
  }
  const auto cleanup = world.calls("NET_DVR_Cleanup");
  ASSERT_EQ(cleanup.size(), 1u);
  EXPECT_EQ(cleanup[0]["openLogins"].asInt(), 0);
  EXPECT_EQ(world.calls("NET_DVR_Init").size(), 1u);
}

// Three ways the SDK fails to load: an empty folder, the SDK without its companion library, and a
// file under the SDK's name that is the search library. Each error names what is missing and the
// folder, and registration stops at NotAvailable without asking the platform.
TEST(VendorRegistration, WithoutTheSdkNothingIsCalled) {
  VendorWorld world(sdkWorld({sdkDevice("10.0.5.1", 1, 0)}));
  mc::test::TempFolder empty;
  // The SDK alone, without its companion: it cannot be loaded.
  mc::test::TempFolder alone;
  std::filesystem::create_symlink(disctest::standInFolder() + "/libhcnetsdk.so", alone.file("libhcnetsdk.so"));
  struct Case {
    const char* what;
    std::string folder;
    std::string named;
  };
  // A library of that name without the SDK's entry points (the search library).
  mc::test::TempFolder wrong;
  std::filesystem::copy_file(disctest::standInFolder() + "/libsadp.so", wrong.file("libhcnetsdk.so"));
  const Case cases[] = {{"no libraries", empty.path(), "libhcnetsdk.so"},
                        {"no companion library", alone.path(), "libHCCore.so"},
                        {"an entry point missing", wrong.path(), "NET_DVR_Init"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // RTLD_NOLOAD only reports whether libHCCore.so is already in the process; if it is, the SDK
    // could load, so the case is skipped.
    if (c.folder == alone.path() && ::dlopen("libHCCore.so", RTLD_NOW | RTLD_NOLOAD)) {
      // An earlier test of this process loaded the companion already.
      continue;
    }
    HikSdk sdk(c.folder);
    EXPECT_FALSE(sdk.available());
    EXPECT_NE(sdk.error().find(c.named), std::string::npos) << sdk.error();
    EXPECT_NE(sdk.error().find(c.folder), std::string::npos) << sdk.error();
    Platform platform;
    const auto result = registerHikDevice(sdk, request("10.0.5.1"), platform.registrar());
    EXPECT_EQ(result.code, kHikDeviceFailed);
    EXPECT_EQ(result.stage, HikRegistrationStage::NotAvailable);
    // The registration result carries the load error as its text.
    EXPECT_EQ(result.errorText, sdk.error());
    EXPECT_TRUE(platform.asked.empty());
  }
  // No vendor function ran in any case, not even NET_DVR_Init.
  EXPECT_TRUE(world.calls().empty());
}

// Calls the SDK wrapper directly: size field 400, size argument 436 and channel 2 each make a read
// return 0, and only the right sizes on channel 1 return 1.
TEST(VendorRegistration, TheStandInChecksRecordSizes) {
  VendorWorld world(sdkWorld({sdkDevice("10.0.6.1", 1, 0)}));
  HikSdk sdk(disctest::standInFolder());
  std::uint8_t login[hik::kLoginInfoSize];
  const auto handle = sdk.loginV30("10.0.6.1", 8000, "admin", "abc12345", login);
  ASSERT_GE(handle, 0);
  std::uint8_t record[hik::kPlatformAccessSize] = {};
  // The record starts with its own 32-bit size field, written here by memcpy.
  std::uint32_t size = 400;
  std::memcpy(record, &size, sizeof size);
  EXPECT_EQ(sdk.getConfig(handle, hik::kReadPlatformAccess, 1, record, hik::kPlatformAccessSize, nullptr), 0)
      << "size field 400";
  size = hik::kPlatformAccessSize;
  std::memcpy(record, &size, sizeof size);
  EXPECT_EQ(sdk.getConfig(handle, hik::kReadPlatformAccess, 1, record, 436, nullptr), 0) << "size argument 436";
  EXPECT_EQ(sdk.getConfig(handle, hik::kReadPlatformAccess, 2, record, hik::kPlatformAccessSize, nullptr), 0)
      << "channel 2";
  EXPECT_EQ(sdk.getConfig(handle, hik::kReadPlatformAccess, 1, record, hik::kPlatformAccessSize, nullptr), 1);
  EXPECT_EQ(sdk.logout(handle), 1);
  // After the first logout the handle is gone, so a second logout returns 0.
  EXPECT_EQ(sdk.logout(handle), 0) << "a handle logs out once";
  const auto reads = world.calls("NET_DVR_GetDVRConfig");
  // All four reads are recorded, failed ones included, and each failure has an error naming its
  // cause.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_NE(reads[0]["error"].asString().find("record size"), std::string::npos);
  EXPECT_NE(reads[1]["error"].asString().find("record size"), std::string::npos);
  EXPECT_NE(reads[2]["error"].asString().find("channel"), std::string::npos);
}

}  // namespace
