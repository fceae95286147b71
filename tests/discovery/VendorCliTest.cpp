// monitor-cli register-vendor-device against platform-sim, with the stand-in
// vendor libraries in HK/ beside the program (or without them).
#include <gtest/gtest.h>

#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/discovery/VendorWorld.h"
#include "tests/support/NetworkLab.h"

namespace {

using disctest::VendorWorld;

Json::Value vendorWorld() {
  Json::Value world;
  auto device = [](const std::string& ip, bool refuses) {
    Json::Value d = disctest::sdkDevice(ip, 1);
    d["refuseAccessWrite"] = refuses;
    return d;
  };
  world["sdk"]["devices"].append(device("10.0.8.1", false));
  world["sdk"]["devices"].append(device("10.0.8.2", true));
  world["sadp"]["devices"].append(disctest::searchAnswer("DS-2CD2T47G20230101AAWCVU123456789", "10.0.8.1"));
  return world;
}

struct CliResult {
  int exitCode = -1;
  std::string out, err;
  Json::Value json;
};

class RegisterVendorDeviceCli : public coordtest::CoordinatorTest {
 protected:
  void SetUp() override {
    CoordinatorTest::SetUp();
    writeConfig();
  }

  // Runs the given program with its register-vendor-device subcommand as a child process; stdout
  // is parsed as JSON only when it is not empty, so a usage error leaves json null and its fields
  // read as 0 or empty.
  CliResult run(const std::string& cli, std::vector<std::string> arguments) {
    CliResult result;
    arguments.insert(arguments.begin(), {cli, "register-vendor-device"});
    result.exitCode = mc::test::runCommand(arguments, &result.out, &result.err,
                                           {"MONITOR_CLIENT_HOME=" + home.path(), world.environment()});
    if (!result.out.empty()) result.json = disctest::parseJson(result.out);
    return result;
  }

  std::vector<std::string> device(const std::string& ip, const std::string& password = "abc12345") {
    return {"--ip", ip, "--port", "8000", "--user", "admin", "--password", password, "--node-name", "Gate " + ip,
            "--account", "alice", "--account-password", "secret"};
  }

  VendorWorld world{vendorWorld()};
  disctest::ClientInstall install{MC_MONITOR_CLI_PATH, true};
};

TEST_F(RegisterVendorDeviceCli, RegistersWithTheSerialFoundBySearch) {
  const CliResult result = run(install.cli(), device("10.0.8.1"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.json["result"].asInt(), 1);
  EXPECT_EQ(result.json["mac"].asString(), "0230101AA");
  EXPECT_EQ(result.json["ehomeIp"].asString(), "127.0.0.1");
  EXPECT_EQ(result.json["ehomePort"].asString(), "7660");
  EXPECT_EQ(result.json["ehomeId"].asString(), "0230101AA");
  // Node type 15 and camera list "1;" follow from the device's single channel.
  EXPECT_EQ(result.json["nodeType"].asString(), "15");
  EXPECT_EQ(result.json["cameraList"].asString(), "1;");
  // platform-sim's record of its last logic-98 request shows the serial was sent as the node's
  // mac.
  EXPECT_EQ(controlJson("last logic 98")["params"]["mac"].asString(), "0230101AA");
  EXPECT_EQ(world.calls("NET_DVR_Login_V30").size(), 1u);
  EXPECT_EQ(world.calls("NET_DVR_Logout_V30").size(), 1u);
  // Cleanup comes once, after the login and logout, with no login left open.
  ASSERT_EQ(world.calls("NET_DVR_Cleanup").size(), 1u) << "the SDK is cleaned up at exit";
  EXPECT_EQ(world.calls("NET_DVR_Cleanup")[0]["openLogins"].asInt(), 0);
}

// The cases share one platform and one world and run in order, so the second repeats the first
// serial and the platform refuses it; errorText is checked with find, where an empty expected text
// always matches.
TEST_F(RegisterVendorDeviceCli, EveryOutcomeHasItsCodeAndText) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    int result;
    std::string text;  // in errorText
  };
  // Appends extra options, such as --mac, to the standard device arguments, so no search is
  // needed.
  auto with = [this](const std::string& ip, std::vector<std::string> more, const std::string& password = "abc12345") {
    auto arguments = device(ip, password);
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  // Exit code and JSON result go together: 0 and 1 registered, 10 and -2 platform refused, 9 and
  // -1 device login failed, 11 and -3 settings refused; the last case gives all three ehome values
  // and no --account, so the platform is not asked.
  const Case cases[] = {
      {"registered", with("10.0.8.1", {"--mac", "SERIAL001"}), 0, 1, ""},
      {"the platform refuses a known device", with("10.0.8.1", {"--mac", "SERIAL001"}), 10, -2, "设备已注册"},
      {"wrong device password", with("10.0.8.1", {"--mac", "SERIAL002"}, "nope"), 9, -1, "login"},
      {"the device refuses the settings", with("10.0.8.2", {"--mac", "SERIAL003"}), 11, -3, "refused"},
      {"values given, no platform",
       {"--ip", "10.0.8.1", "--port", "8000", "--user", "admin", "--password", "abc12345", "--node-name", "X",
        "--mac", "SERIAL004", "--ehome-ip", "10.9.9.9", "--ehome-port", "7661", "--ehome-id", "HAND"},
       0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult result = run(install.cli(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.json["result"].asInt(), c.result) << result.out;
    EXPECT_NE(result.json["errorText"].asString().find(c.text), std::string::npos) << result.out;
  }
  // The device refusing the settings: the node exists, its values are printed.
  const auto writes = world.calls("NET_DVR_SetDVRConfig");
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2]["written"]["serverAddress"].asString(), "10.9.9.9");
  EXPECT_EQ(writes[2]["written"]["serverPort"].asInt(), 7661);
  EXPECT_EQ(writes[2]["written"]["deviceId"].asString(), "HAND");
  // The platform saw logic 98 for the first, second and fourth cases; the wrong password stops
  // before it and the last case needs none.
  EXPECT_EQ(requests(98), 3) << "the given values asked nothing of the platform";
  EXPECT_EQ(world.calls("NET_DVR_Login_V30").size(), std::size(cases));
  EXPECT_EQ(world.calls("NET_DVR_Logout_V30").size(), std::size(cases) - 1) << "all but the refused login";
}

// Exit 8 with result -1 and available false, and the missing library is named, while the world
// records no vendor call and the platform no login.
TEST_F(RegisterVendorDeviceCli, WithoutHKTheSdkIsNotAvailableAndNothingIsCalled) {
  // The build's own program: no HK/ beside it.
  const CliResult result = run(MC_MONITOR_CLI_PATH, device("10.0.8.1"));
  EXPECT_EQ(result.exitCode, 8) << result.err;
  EXPECT_EQ(result.json["result"].asInt(), -1);
  EXPECT_FALSE(result.json["available"].asBool());
  EXPECT_NE(result.json["errorText"].asString().find("libhcnetsdk.so"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("not available"), std::string::npos) << result.err;
  EXPECT_TRUE(world.calls().empty());
  EXPECT_EQ(requests(2), 0) << "no login either";

  std::string help;
  // --help still works without the libraries and lists both the discover and
  // register-vendor-device usage.
  ASSERT_EQ(mc::test::runCommand({MC_MONITOR_CLI_PATH, "--help"}, &help), 0);
  EXPECT_NE(help.find("discover"), std::string::npos);
  EXPECT_NE(help.find("register-vendor-device --ip IP --port PORT"), std::string::npos);
}

// Usage errors exit 1 with nothing on stdout; an unknown address without --mac fails at the search
// with exit 7, before any SDK login.
TEST_F(RegisterVendorDeviceCli, MissingArgumentsAreUsageErrors) {
  const CliResult missing = run(install.cli(), {"--ip", "10.0.8.1"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("needs --port"), std::string::npos) << missing.err;
  const CliResult half = run(install.cli(), {"--ip", "10.0.8.1", "--port", "8000", "--user", "admin", "--password", "x",
                                       "--node-name", "N", "--ehome-ip", "10.0.0.1"});
  // --ehome-ip alone is rejected, because the ehome options are only accepted together.
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_NE(half.err.find("go together"), std::string::npos) << half.err;
  const CliResult unknown = run(install.cli(), {"--ip", "10.0.8.9", "--port", "8000", "--user", "admin", "--password", "x",
                                          "--node-name", "N", "--account", "alice", "--account-password", "secret"});
  EXPECT_EQ(unknown.exitCode, 7) << unknown.err;
  EXPECT_NE(unknown.err.find("found no device at 10.0.8.9"), std::string::npos) << unknown.err;
  EXPECT_TRUE(world.calls("NET_DVR_Login_V30").empty());
}

}  // namespace
