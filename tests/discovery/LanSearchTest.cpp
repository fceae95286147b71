// The LAN search inside network namespaces made by each test: the client
// side runs in this process (its thread moved into the client namespace),
// the devices are lan-device-sim in the device namespaces.
#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/LanSearch.h"
#include "discovery/NetInterfaces.h"
#include "tests/discovery/LanLab.h"

namespace {

using disctest::FoundDevices;
using disctest::probeAnswer;
using mc::test::EnterNamespace;

// The window handle the search posts to and FoundDevices listens on.
constexpr mc::WindowHandle kLanPage = 9;

// Moves this thread into the client namespace and makes sure nothing but the
// test's own networks is in reach before anything is sent.
class ClientSide {
 public:
  // Every broadcast interface in the client namespace must have a name starting with c; any other
  // name throws, so the test fails before a probe can leave the lab.
  explicit ClientSide(const mc::test::NetworkLab& lab) : inside_(lab.clientNamespace()) {
    for (const auto& interface : broadcastInterfaces())
      if (interface.name.rfind('c', 0) != 0) throw std::runtime_error("foreign interface " + interface.name);
  }

 private:
  // As a member, it enters the namespace before the constructor body runs, so the interface check
  // already sees the client namespace.
  EnterNamespace inside_;
};

// Returns a pointer into `devices`, or nullptr when no record has this address.
const LanDevice* byAddress(const std::vector<LanDevice>& devices, const std::string& address) {
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const LanDevice& device) { return device.ipAddress == address; });
  return found == devices.end() ? nullptr : &*found;
}

Json::Value answering(const std::vector<std::string>& answers) {
  Json::Value config;
  // Set to an empty array first, so a silent device still gets an answers array rather than no key
  // at all.
  config["answers"] = Json::Value(Json::arrayValue);
  for (const auto& answer : answers) config["answers"].append(answer);
  return config;
}

class LanSearchTwoNetworks : public disctest::LanLabTest {
 protected:
  int networks() const override { return 2; }
};

TEST_F(LanSearchTwoNetworks, DevicesOnEveryNetworkAnswerAndAreListed) {
  // One simulator per network, each with one answer whose ip lies on its own network.
  auto& first = startDevices(0, answering({probeAnswer("NVR-0001", "NVR", "16", "10.77.1.50")}));
  auto& second = startDevices(1, answering({probeAnswer("IPC-0002", "IPC", "1", "10.77.2.2")}));
  // The collector is created before the search, so it records every post and outlives the search.
  FoundDevices found(kLanPage);
  ClientSide client(*lab);
  LanSearch search(kLanPage);
  search.Search(LanSearch::kBroadcastAddress, LanSearch::kProbePort);
  ASSERT_TRUE(found.waitUntil([](const auto& posted) { return posted.size() >= 2; }))
      << "devices: " << first.output() << second.output();
  search.Stop();

  const auto posted = found.posted();
  ASSERT_EQ(posted.size(), 2u);
  const LanDevice* nvr = byAddress(posted, "10.77.1.50");
  ASSERT_TRUE(nvr) << "the address is the answer's ip, not the sender's";
  EXPECT_EQ(nvr->deviceId, "NVR-0001");
  EXPECT_EQ(nvr->deviceType, "NVR");
  EXPECT_EQ(nvr->channelCount, 16);
  EXPECT_EQ(nvr->sources, kLanProbe);
  const LanDevice* ipc = byAddress(posted, "10.77.2.2");
  ASSERT_TRUE(ipc);
  EXPECT_EQ(ipc->deviceId, "IPC-0002");
  EXPECT_EQ(ipc->channelCount, 1);
  EXPECT_EQ(search.devices().size(), 2u);
  EXPECT_TRUE(search.problems().empty());

  // One probe of exactly 16 bytes on each network, from a port of its own.
  for (int network = 0; network < 2; ++network) {
    const std::string probe = devices[network]->waitForLine("probe ");
    const std::string from = mc::test::NetworkLab::clientAddress(network) + ":";
    ASSERT_EQ(probe.rfind("probe " + from, 0), 0u) << probe;
    EXPECT_EQ(probe.substr(probe.size() - 9), " 16 exact") << probe;
    EXPECT_EQ(probe.find(":48000 "), std::string::npos) << "sent from an unbound port: " << probe;
  }
}

using LanSearchLab = disctest::LanLabTest;

TEST_F(LanSearchLab, AnswersThatAreNoDeviceAreSkipped) {
  // This answer puts gatewayip before ip and is sent twice, to show that the second copy adds
  // nothing.
  const std::string gatewayFirst = probeAnswer(R"({"gatewayip":"10.77.1.254","devId":"GW-1","ip":"10.77.1.60"})");
  // Only the gateway-first answer and the last answer are devices. The others lack a devId or an
  // ip, are not JSON, are longer than 1024 bytes, or are empty.
  startDevices(0, answering({
                      probeAnswer(R"({"devType":"NVR","devIndexs":"4","ip":"10.77.1.61"})"),     // no devId
                      probeAnswer(R"({"devId":"NO-IP","devType":"IPC","devIndexs":"1"})"),       // no ip
                      probeAnswer(R"(devId":"X","ip":"10.77.1.62")"),                             // no JSON
                      probeAnswer(R"({"devId":"LONG","ip":"10.77.1.63"})" + std::string(1100, ' ')),  // over 1024
                      gatewayFirst,
                      gatewayFirst,                                                               // again
                      "",                                                                         // empty
                      probeAnswer("LAST", "IPC", "1", "10.77.1.64"),
                  }));
  FoundDevices found(kLanPage);
  ClientSide client(*lab);
  LanSearch search(kLanPage);
  search.Search(LanSearch::kBroadcastAddress, LanSearch::kProbePort);
  // The answers come in order from one sender and are handled in order: once
  // the last one is posted, every one before it was handled.
  ASSERT_TRUE(found.waitForAddress("10.77.1.64")) << devices[0]->output();
  search.Stop();
  const auto posted = found.posted();
  // Two posts show that the repeated gateway answer was merged away rather than posted twice.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].deviceId, "GW-1");
  EXPECT_EQ(posted[0].ipAddress, "10.77.1.60");
  EXPECT_EQ(posted[1].deviceId, "LAST");
  EXPECT_EQ(search.devices().size(), 2u);
}

TEST_F(LanSearchLab, StopFreesThePortAndLateAnswersAreRefused) {
  Json::Value config = answering({probeAnswer("CAM-1", "IPC", "1", "10.77.1.2")});
  // lateAnswers are sent only when the test writes "late" to the simulator.
  config["lateAnswers"].append(probeAnswer("LATE-1", "IPC", "1", "10.77.1.99"));
  auto& device = startDevices(0, config);
  FoundDevices found(kLanPage);
  ClientSide client(*lab);
  LanSearch search(kLanPage);

  search.Search(LanSearch::kBroadcastAddress, LanSearch::kProbePort);
  ASSERT_TRUE(found.waitForAddress("10.77.1.2")) << device.output();
  search.Stop();
  // Port 48000 of the client is closed once Stop returned: the late answer is
  // refused by the system, never handed to the search.
  device.writeLine("late");
  // The simulator reports whether its late send was refused.
  EXPECT_EQ(device.waitForLine("late "), "late refused") << device.output();
  EXPECT_EQ(found.posted().size(), 1u);
  EXPECT_EQ(search.devices().size(), 1u) << "the list stays until the next search";

  // A second search binds the port again and hears the device again.
  search.Search(LanSearch::kBroadcastAddress, LanSearch::kProbePort);
  // A second post for the same address shows the device was heard again.
  ASSERT_TRUE(found.waitForAddress("10.77.1.2", 2)) << device.output();
  EXPECT_TRUE(search.problems().empty()) << search.problems().front();
  ASSERT_EQ(search.devices().size(), 1u);
  EXPECT_EQ(search.devices()[0].deviceId, "CAM-1");
  search.Stop();
  EXPECT_FALSE(byAddress(found.posted(), "10.77.1.99"));
}

TEST_F(LanSearchLab, ASearchWithoutAnswersEmptiesTheList) {
  auto& answeringDevice = startDevices(0, answering({probeAnswer("CAM-1", "IPC", "1", "10.77.1.2")}));
  FoundDevices found(kLanPage);
  ClientSide client(*lab);
  LanSearch search(kLanPage);
  search.Search(LanSearch::kBroadcastAddress, LanSearch::kProbePort);
  ASSERT_TRUE(found.waitForAddress("10.77.1.2"));
  search.Stop();
  ASSERT_EQ(search.devices().size(), 1u);

  answeringDevice.stop();
  // The answering simulator is stopped, and a silent one takes its place on the same network.
  auto& silent = startDevices(0, answering({}));
  search.Search(LanSearch::kBroadcastAddress, LanSearch::kProbePort);
  // Waiting for the probe line proves the second search ran before its list is checked.
  ASSERT_NE(silent.waitForLine("probe "), "") << "the second probe went out";
  search.Stop();
  // A new search starts from an empty list, so hearing nothing leaves no devices.
  EXPECT_TRUE(search.devices().empty());
  EXPECT_EQ(found.posted().size(), 1u);
}

TEST_F(LanSearchLab, AnOnvifCameraIsListedOnceWithBothSources) {
  Json::Value config = answering({probeAnswer("CAM-1", "IPC", "1", "10.77.1.2")});
  Json::Value gate;
  gate["endpoint"] = "urn:uuid:cam-1";
  gate["xaddrs"] = "http://10.77.1.2/onvif/device_service";
  // The name scope is percent-encoded, so %20 must be decoded to a space, giving "Gate Camera".
  gate["scopes"] = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Gate%20Camera "
                   "onvif://www.onvif.org/hardware/IPC-3000";
  Json::Value other;
  // A second camera on port 8080 that gives no probe answer, so it appears only through
  // WS-Discovery.
  other["endpoint"] = "urn:uuid:cam-2";
  other["types"] = "tdn:NetworkVideoTransmitter";
  other["xaddrs"] = "http://10.77.1.3:8080/onvif/device_service";
  other["scopes"] = "onvif://www.onvif.org/name/Yard";
  config["wsDiscovery"]["devices"].append(gate);
  config["wsDiscovery"]["devices"].append(other);
  // Two raw replies that the search must drop. One is text that is not XML; the other is a
  // ProbeMatches that relates to another probe id and would otherwise add 10.77.1.4.
  config["wsDiscovery"]["raw"].append("not XML at all <<<");
  config["wsDiscovery"]["raw"].append(
      R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Header><a:RelatesTo xmlns:a="x">urn:uuid:someone-else</a:RelatesTo></s:Header><s:Body><d:ProbeMatches xmlns:d="y"><d:ProbeMatch><d:Types>NetworkVideoTransmitter</d:Types><d:XAddrs>http://10.77.1.4/</d:XAddrs></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>)");
  auto& device = startDevices(0, config);
  FoundDevices found(kLanPage);
  ClientSide client(*lab);
  LanSearch search(kLanPage);

  // Both sources heard since `before`, judged from the records posted (the
  // latest record of an address is its row).
  auto bothHeard = [](const std::vector<LanDevice>& posted, std::size_t before) {
    bool camera = false, yard = false;
    for (std::size_t i = before; i < posted.size(); ++i) {
      // The camera counts only once a record carries both source bits, that is, after the merge.
      camera = camera || (posted[i].ipAddress == "10.77.1.2" && posted[i].sources == (kLanProbe | kOnvifDiscovery));
      yard = yard || posted[i].ipAddress == "10.77.1.3";
    }
    return camera && yard;
  };
  // The same search runs once with the broadcast target and once probing the camera's own address.
  for (const std::string target : {LanSearch::kBroadcastAddress, "10.77.1.2"}) {
    SCOPED_TRACE("probes to " + target);
    // Posts from an earlier round are left out of this round's checks.
    const std::size_t before = found.posted().size();
    search.Search(target, LanSearch::kProbePort);
    ASSERT_TRUE(found.waitUntil([&](const auto& posted) { return bothHeard(posted, before); })) << device.output();
    search.Stop();

    const auto devicesFound = search.devices();
    ASSERT_EQ(devicesFound.size(), 2u) << "listed once per address";
    const LanDevice* camera = byAddress(devicesFound, "10.77.1.2");
    EXPECT_EQ(camera->deviceId, "CAM-1") << "the platform's id";
    EXPECT_EQ(camera->deviceType, "IPC");
    EXPECT_EQ(camera->name, "Gate Camera");
    EXPECT_EQ(camera->hardware, "IPC-3000");
    EXPECT_EQ(camera->serviceAddress, "http://10.77.1.2/onvif/device_service");
    const LanDevice* yard = byAddress(devicesFound, "10.77.1.3");
    EXPECT_EQ(yard->sources, kOnvifDiscovery);
    EXPECT_EQ(yard->deviceId, "urn:uuid:cam-2");
    EXPECT_EQ(yard->name, "Yard");
    // The camera came as a row and then as an update of that row.
    const auto posted = found.posted();
    std::vector<LanDevice> cameraPosts;
    // Collects only this round's posts for the camera; the first should be a new row and the
    // second its update.
    for (auto it = posted.begin() + static_cast<std::ptrdiff_t>(before); it != posted.end(); ++it)
      if (it->ipAddress == "10.77.1.2") cameraPosts.push_back(*it);
    ASSERT_EQ(cameraPosts.size(), 2u);
    EXPECT_FALSE(cameraPosts[0].update);
    EXPECT_TRUE(cameraPosts[1].update);
    EXPECT_FALSE(byAddress(posted, "10.77.1.4")) << "an answer to another probe";
  }
  // The line is matched by its start, so any sender port after the colon is accepted.
  EXPECT_NE(device.waitForLine("wsd-probe 10.77.1.1:"), "") << "the multicast probe reached the device";
}

}  // namespace
