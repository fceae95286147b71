// Answers to the platform's probe, and how a search merges what it hears.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "discovery/LanAnswer.h"
#include "discovery/LanResults.h"

namespace {

// Passes the bytes to parseLanAnswer; `whyNot`, when given, receives the reason for a rejection.
std::optional<LanDevice> parse(const std::string& bytes, std::string* whyNot = nullptr) {
  return parseLanAnswer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), whyNot);
}

// Five leading bytes that the parser skips before the JSON text; their values play no part in the
// cases.
const std::string kHead = "\x01\x02\x03\x04\x05";

TEST(LanAnswer, DevicesAndWhatTheyCarry) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string id, ip, type;
    int channels;
  };
  // The parser reads one JSON object after the first five bytes, stopping at a zero byte and
  // ignoring any text after the object. The ip comes only from the ip key, never from gatewayip.
  // devIndexs may be a number or a text read the way atoi reads it, so " 12ch" gives 12 and "many"
  // gives 0. Negative counts become 0, and counts beyond the int range are held at 2147483647.
  const Case cases[] = {
      {"every key", kHead + R"({"devId":"A1","devType":"NVR","devIndexs":"16","ip":"10.0.0.2"})", "A1", "10.0.0.2",
       "NVR", 16},
      {"gatewayip before ip", kHead + R"({"gatewayip":"10.0.0.254","devId":"A2","ip":"10.0.0.3"})", "A2", "10.0.0.3",
       "", 0},
      {"blanks around the colons", kHead + R"({ "devId" : "A3", "devType" : "IPC", "ip" : "10.0.0.4" })", "A3",
       "10.0.0.4", "IPC", 0},
      {"channels as a number", kHead + R"({"devId":"A4","devIndexs":8,"ip":"10.0.0.5"})", "A4", "10.0.0.5", "", 8},
      {"channels read as atoi", kHead + R"({"devId":"A5","devIndexs":" 12ch","ip":"10.0.0.6"})", "A5", "10.0.0.6", "",
       12},
      {"channels not numeric", kHead + R"({"devId":"A6","devIndexs":"many","ip":"10.0.0.7"})", "A6", "10.0.0.7", "",
       0},
      {"negative channels", kHead + R"({"devId":"A7","devIndexs":"-4","ip":"10.0.0.8"})", "A7", "10.0.0.8", "", 0},
      {"the leading bytes are not read", "{\"de\"" + std::string(R"({"devId":"A8","ip":"10.0.0.9"})"), "A8",
       "10.0.0.9", "", 0},
      {"what follows the object is ignored", kHead + R"({"devId":"A9","ip":"10.0.1.1"} {"devId":"B")", "A9",
       "10.0.1.1", "", 0},
      {"a zero byte ends the text", kHead + R"({"devId":"B1","ip":"10.0.1.2"})" + std::string(1, '\0') + "junk",
       "B1", "10.0.1.2", "", 0},
      {"a huge channel count is held", kHead + R"({"devId":"B2","devIndexs":"99999999999","ip":"10.0.1.3"})", "B2",
       "10.0.1.3", "", 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto device = parse(c.bytes);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->deviceId, c.id);
    EXPECT_EQ(device->ipAddress, c.ip);
    EXPECT_EQ(device->deviceType, c.type);
    EXPECT_EQ(device->channelCount, c.channels);
    // Every parsed answer is marked as heard from the LAN probe.
    EXPECT_EQ(device->sources, kLanProbe);
  }
}

TEST(LanAnswer, WhatIsNoDevice) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  // Each rejection leaves a reason containing the listed text. The causes are a missing or
  // non-text devId, an ip that is missing or not an IPv4 address, text that does not parse, JSON
  // that is not an object, or input no longer than the five leading bytes.
  const Case cases[] = {
      {"no devId", kHead + R"({"devType":"NVR","devIndexs":"4","ip":"10.0.0.2"})", "no devId"},
      {"empty devId", kHead + R"({"devId":"","ip":"10.0.0.2"})", "no devId"},
      {"no ip", kHead + R"({"devId":"A1","devType":"NVR"})", "no ip"},
      {"only a gatewayip", kHead + R"({"devId":"A1","gatewayip":"10.0.0.1"})", "no ip"},
      {"ip not an address", kHead + R"({"devId":"A1","ip":"camera"})", "is no IPv4 address"},
      {"devId not a text", kHead + R"({"devId":{"x":1},"ip":"10.0.0.2"})", "no devId"},
      {"not JSON", kHead + R"(devId":"A1","ip":"10.0.0.2")", "not JSON"},
      {"a JSON list", kHead + R"([{"devId":"A1","ip":"10.0.0.2"}])", "not a JSON object"},
      {"a cut object", kHead + R"({"devId":"A1","ip":"10.0.0.2")", "not JSON"},
      {"the five bytes only", kHead, "shorter"},
      {"nothing", "", "shorter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whyNot;
    EXPECT_FALSE(parse(c.bytes, &whyNot).has_value());
    EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
  }
}

// A LAN-probe record with an id, a type and a channel count, but no name or service address.
LanDevice probeDevice(const std::string& ip, const std::string& id) {
  LanDevice device;
  device.ipAddress = ip;
  device.deviceId = id;
  device.deviceType = "IPC";
  device.channelCount = 1;
  device.sources = kLanProbe;
  return device;
}

// A WS-Discovery record with a name, hardware and a service address; its id is the endpoint text
// rather than the platform's id.
LanDevice onvifDevice(const std::string& ip) {
  LanDevice device;
  device.ipAddress = ip;
  device.deviceId = "urn:uuid:1";
  device.sources = kOnvifDiscovery;
  device.name = "Gate";
  device.hardware = "HW1";
  device.serviceAddress = "http://" + ip + "/onvif/device_service";
  device.scopes = {"onvif://www.onvif.org/name/Gate"};
  return device;
}

TEST(LanMerge, TheProbeNamesTheDeviceAndWsDiscoveryAddsItsService) {
  // Both orders must give the same merged record: id, type and channels from the probe, name and
  // service address from WS-Discovery, and both source bits set.
  for (const bool probeFirst : {true, false}) {
    SCOPED_TRACE(probeFirst ? "probe first" : "WS-Discovery first");
    LanDevice merged = probeFirst ? probeDevice("10.0.0.2", "D1") : onvifDevice("10.0.0.2");
    EXPECT_TRUE(mergeLanDevice(merged, probeFirst ? onvifDevice("10.0.0.2") : probeDevice("10.0.0.2", "D1")));
    EXPECT_EQ(merged.deviceId, "D1");
    EXPECT_EQ(merged.deviceType, "IPC");
    EXPECT_EQ(merged.channelCount, 1);
    EXPECT_EQ(merged.name, "Gate");
    EXPECT_EQ(merged.serviceAddress, "http://10.0.0.2/onvif/device_service");
    EXPECT_EQ(lanSourceText(merged.sources), "lan+onvif");
    EXPECT_FALSE(mergeLanDevice(merged, probeDevice("10.0.0.2", "D1"))) << "a repeat tells nothing new";
    EXPECT_FALSE(mergeLanDevice(merged, onvifDevice("10.0.0.2")));
  }
}

// Collects the messages posted while it lives.
class PostedMessages {
 public:
  // The hook is installed for as long as this object lives. The destructor clears it, so later
  // posts do not reach a destroyed collector.
  PostedMessages() {
    mc::setPostMessageHook([this](mc::WindowHandle window, mc::WindowMessage message) {
      std::lock_guard lock(lock_);
      posted_.emplace_back(window, std::move(message));
      return true;
    });
  }
  ~PostedMessages() { mc::setPostMessageHook({}); }
  // Returns the payload of every posted message, expecting each one to go to `window` as
  // MSG_DEVICE_FOUND.
  std::vector<LanDevice> devices(mc::WindowHandle window) {
    std::lock_guard lock(lock_);
    std::vector<LanDevice> devices;
    for (const auto& [to, message] : posted_) {
      EXPECT_EQ(to, window);
      EXPECT_EQ(message.id, mc::msg::MSG_DEVICE_FOUND);
      devices.push_back(*mc::payload<mc::msg::MSG_DEVICE_FOUND>(message));
    }
    return devices;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<mc::WindowHandle, mc::WindowMessage>> posted_;
};

TEST(LanResults, OnePostPerAddressAnUpdateForNewsNothingAfterClose) {
  PostedMessages posted;
  // The results post to window 42.
  LanResults results(42);
  results.add(probeDevice("10.0.0.2", "D1"));
  results.add(probeDevice("10.0.0.2", "D1"));             // duplicate
  results.add(probeDevice("10.0.0.2", "other id"));       // same address, first answer wins
  results.add(onvifDevice("10.0.0.3"));
  results.add(onvifDevice("10.0.0.2"));                   // the other source: an update
  // After close, add neither posts nor lists anything.
  results.close();
  results.add(probeDevice("10.0.0.9", "late"));

  const auto messages = posted.devices(42);
  // Three posts are expected: D1 at .2, the camera at .3, and the update of .2 once WS-Discovery
  // adds its source. The duplicate, the second id and the late add post nothing.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].deviceId, "D1");
  EXPECT_FALSE(messages[0].update);
  EXPECT_EQ(messages[1].ipAddress, "10.0.0.3");
  EXPECT_FALSE(messages[1].update);
  EXPECT_EQ(messages[2].ipAddress, "10.0.0.2");
  EXPECT_TRUE(messages[2].update);
  EXPECT_EQ(lanSourceText(messages[2].sources), "lan+onvif");
  // The update keeps D1, the id from the first answer.
  EXPECT_EQ(messages[2].deviceId, "D1");
  const auto devices = results.devices();
  ASSERT_EQ(devices.size(), 2u);
  // The list keeps arrival order, so the merged .2 record comes first and carries the WS-Discovery
  // name.
  EXPECT_EQ(devices[0].name, "Gate");
}

}  // namespace
