// monitor-cli discover run inside the client namespace of a test's own
// networks, with lan-device-sim on the device side.
#include <gtest/gtest.h>

#include "tests/discovery/LanLab.h"
#include "tests/discovery/VendorWorld.h"

namespace {

using disctest::probeAnswer;

// Device-side config holding one probe answer and one WS-Discovery record at the same address,
// 10.77.1.2. The CLI should merge them into one lan+onvif entry whose name and hardware come from
// the scopes.
Json::Value onvifCamera() {
  Json::Value config;
  config["answers"].append(probeAnswer("CAM-1", "IPC", "1", "10.77.1.2"));
  Json::Value camera;
  camera["endpoint"] = "urn:uuid:cam-1";
  camera["xaddrs"] = "http://10.77.1.2/onvif/device_service";
  camera["scopes"] = "onvif://www.onvif.org/name/Gate onvif://www.onvif.org/hardware/IPC-3000";
  config["wsDiscovery"]["devices"].append(camera);
  return config;
}

// The fake vendor world holds one recorder, whose serial number, address and port the vendor
// search should report.
Json::Value vendorDevices() {
  Json::Value world;
  Json::Value nvr;
  nvr["serialNumber"] = "DS-7608NI0120240101CCWCVU123456789";
  nvr["ipv4Address"] = "10.77.1.20";
  nvr["port"] = 8000;
  nvr["description"] = "DS-7608NI";
  world["sadp"]["devices"].append(nvr);
  return world;
}

// Finds the device with this source and address in the CLI output, or returns nullptr when none
// matches. The pointer points into `root`, so `root` must outlive it.
const Json::Value* deviceWith(const Json::Value& root, const std::string& source, const std::string& address) {
  for (const auto& device : root["devices"])
    if (device["source"].asString() == source && device["address"].asString() == address) return &device;
  return nullptr;
}

class DiscoverCli : public disctest::LanLabTest {
 protected:
  // Runs monitor-cli discover in the client namespace; its JSON.
  // The search window allows for a loaded machine: answers come within milliseconds.
  Json::Value discover(const std::string& cli, const std::vector<std::string>& environment, int& exitCode,
                       const std::string& seconds = "5") {
    std::vector<std::string> argv = {cli, "discover", "--seconds", seconds};
    std::vector<std::string> env = environment;
    // MONITOR_CLIENT_HOME points the CLI at this test's own temporary home folder.
    env.push_back("MONITOR_CLIENT_HOME=" + home.path());
    // run keeps the CLI's standard output and error in `out` and `err` for the failure messages;
    // only `out` is parsed as JSON.
    exitCode = lab->run(lab->clientNamespace(), argv, &out, &err, env);
    return disctest::parseJson(out);
  }

  mc::test::TempFolder home;
  std::string out, err;
};

TEST_F(DiscoverCli, ListsTheDevicesOfEverySource) {
  auto& device = startDevices(0, onvifCamera());
  disctest::VendorWorld world(vendorDevices());
  // This CLI comes from a client install rather than straight from the build path. The next test
  // runs the build path, and there the vendor search is unavailable.
  disctest::ClientInstall install(MC_MONITOR_CLI_PATH, true);
  int exitCode = -1;
  const Json::Value root = discover(install.cli(), {world.environment()}, exitCode);
  ASSERT_EQ(exitCode, 0) << err;

  const Json::Value* camera = deviceWith(root, "lan+onvif", "10.77.1.2");
  ASSERT_TRUE(camera) << out << "\n" << device.output();
  EXPECT_EQ((*camera)["id"].asString(), "CAM-1");
  EXPECT_EQ((*camera)["type"].asString(), "IPC");
  EXPECT_EQ((*camera)["channelCount"].asInt(), 1);
  EXPECT_EQ((*camera)["name"].asString(), "Gate");
  EXPECT_EQ((*camera)["hardware"].asString(), "IPC-3000");
  EXPECT_EQ((*camera)["serviceAddress"].asString(), "http://10.77.1.2/onvif/device_service");
  const Json::Value* nvr = deviceWith(root, "hikvision", "10.77.1.20");
  ASSERT_TRUE(nvr) << out;
  // The vendor id is expected to be a nine-character piece taken from inside the serial number,
  // not the whole serial.
  EXPECT_EQ((*nvr)["id"].asString(), "0240101CC");
  EXPECT_EQ((*nvr)["port"].asString(), "8000");
  // Exactly two entries means the camera's probe answer and its WS-Discovery record were merged
  // into one.
  EXPECT_EQ(root["devices"].size(), 2u) << out;
  EXPECT_EQ(root["vendorSearch"]["result"].asString(), "done");
  EXPECT_TRUE(root["lanSearch"]["problems"].empty()) << out;
  // The vendor search's stop call was made exactly once.
  EXPECT_EQ(world.calls("SADP_Stop").size(), 1u);
}

TEST_F(DiscoverCli, WithoutVendorLibrariesTheOtherSourcesStillWork) {
  startDevices(0, onvifCamera());
  disctest::VendorWorld world(vendorDevices());
  int exitCode = -1;
  // The build's own monitor-cli: no HK/ beside it.
  const Json::Value root = discover(MC_MONITOR_CLI_PATH, {world.environment()}, exitCode);
  ASSERT_EQ(exitCode, 0) << err;
  EXPECT_TRUE(deviceWith(root, "lan+onvif", "10.77.1.2")) << out;
  EXPECT_EQ(root["devices"].size(), 1u) << out;
  // Without the vendor library, the vendor search reports "not available" with an error naming the
  // library, while the camera is still listed.
  EXPECT_EQ(root["vendorSearch"]["result"].asString(), "not available");
  EXPECT_NE(root["vendorSearch"]["error"].asString().find("libsadp.so"), std::string::npos) << out;
  EXPECT_TRUE(world.calls().empty()) << "nothing of a vendor library was called";
}

class DiscoverCliNoNetwork : public DiscoverCli {
 protected:
  // With no networks, the client namespace has no IPv4 interface that can broadcast.
  int networks() const override { return 0; }
};

TEST_F(DiscoverCliNoNetwork, SaysThatNoInterfaceCouldBeProbed) {
  int exitCode = -1;
  // A one-second window is enough here, since nothing can answer. The CLI still exits with 0 and
  // reports the problem in its JSON.
  const Json::Value root = discover(MC_MONITOR_CLI_PATH, {}, exitCode, "1");
  ASSERT_EQ(exitCode, 0) << err;
  EXPECT_TRUE(root["devices"].empty());
  ASSERT_FALSE(root["lanSearch"]["problems"].empty()) << out;
  EXPECT_NE(root["lanSearch"]["problems"][0].asString().find("no IPv4 interface that can broadcast"),
            std::string::npos)
      << out;
}

}  // namespace
