/*
 * Provides helpers shared by the discovery lab tests. There is a fixture that builds the network
 * namespaces and starts device simulators in them, builders for probe answers, and a collector of
 * the device records posted to one window. startDevices relies on SetUp having made the lab.
 * FoundDevices receives records through the post-message hook, from whichever thread posts, and
 * lets a test wait on them under one mutex and condition variable.
 */
#include "tests/discovery/LanLab.h"

#include <algorithm>

#include "common/Messages.h"

namespace disctest {

void LanLabTest::SetUp() {
  try {
    lab = std::make_unique<mc::test::NetworkLab>(networks());
  } catch (const mc::test::NetworkLab::Unavailable& e) {
    // GTEST_SKIP inside SetUp skips the test body and leaves `lab` empty.
    GTEST_SKIP() << "this test needs network namespaces of its own: " << e.what();
  }
}

mc::test::ChildProcess& LanLabTest::startDevices(int network, const Json::Value& config) {
  // Each simulator gets its own config file, numbered by how many simulators were started before
  // it.
  const std::string path = folder.file("devices-" + std::to_string(devices.size()) + ".json");
  mc::test::writeFile(path, Json::writeString(Json::StreamWriterBuilder(), config));
  devices.push_back(lab->start(lab->deviceNamespace(network), {MC_LAN_DEVICE_SIM, "--config", path}));
  EXPECT_EQ(devices.back()->waitForLine("ready"), "ready") << devices.back()->output();
  // The reference stays valid when more simulators are added, because the vector holds
  // unique_ptrs.
  return *devices.back();
}

std::string probeAnswer(const std::string& json) { return std::string("\x01\x01\x01\x01\x01") + json; }

std::string probeAnswer(const std::string& id, const std::string& type, const std::string& channels,
                        const std::string& ip) {
  return probeAnswer(R"({"devId":")" + id + R"(","devType":")" + type + R"(","devIndexs":")" + channels +
                     R"(","ip":")" + ip + R"("})");
}

FoundDevices::FoundDevices(mc::WindowHandle window) : window_(window) {
  mc::setPostMessageHook([this](mc::WindowHandle to, mc::WindowMessage message) {
    // The hook takes only device-found posts to window_ and returns false for everything else.
    if (to != window_ || message.id != mc::msg::MSG_DEVICE_FOUND) return false;
    {
      std::lock_guard lock(lock_);
      posted_.push_back(*mc::payload<mc::msg::MSG_DEVICE_FOUND>(message));
    }
    // Waiters are notified after the lock has been released, so a woken waiter can take the lock
    // at once.
    changed_.notify_all();
    return true;
  });
}

FoundDevices::~FoundDevices() { mc::setPostMessageHook({}); }

bool FoundDevices::waitUntil(const std::function<bool(const std::vector<LanDevice>&)>& done,
                             std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  // `done` runs under the lock each time the wait checks it, so it always sees a consistent list.
  return changed_.wait_for(lock, limit, [&] { return done(posted_); });
}

bool FoundDevices::waitForAddress(const std::string& address, std::size_t times) {
  return waitUntil([&](const std::vector<LanDevice>& posted) {
    return static_cast<std::size_t>(std::count_if(posted.begin(), posted.end(), [&](const LanDevice& device) {
             // Updates count as well, so `times` of 2 is met by a second post for the same
             // address.
             return device.ipAddress == address;
           })) >= times;
  });
}

std::vector<LanDevice> FoundDevices::posted() {
  std::lock_guard lock(lock_);
  return posted_;
}

}  // namespace disctest
