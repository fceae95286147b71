#pragma once
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/WindowMessage.h"
#include "discovery/LanDevice.h"
#include "tests/support/NetworkLab.h"
#include "tests/support/TempFolder.h"

namespace disctest {

// Namespaces with lan-device-sim in the device side of each network (see
// NetworkLab). Skips the test where namespaces cannot be made.
class LanLabTest : public ::testing::Test {
 protected:
  void SetUp() override;
  virtual int networks() const { return 1; }

  // Starts lan-device-sim in network `network` with `config`; waits until it listens.
  mc::test::ChildProcess& startDevices(int network, const Json::Value& config);

  std::unique_ptr<mc::test::NetworkLab> lab;  // removed last
  mc::test::TempFolder folder;
  std::vector<std::unique_ptr<mc::test::ChildProcess>> devices;
};

// A probe answer: five leading bytes, then the JSON text.
std::string probeAnswer(const std::string& json);
std::string probeAnswer(const std::string& id, const std::string& type, const std::string& channels,
                        const std::string& ip);

// The LanDevice records posted to one window.
class FoundDevices {
 public:
  explicit FoundDevices(mc::WindowHandle window);
  ~FoundDevices();
  // Waits until `done` holds for the records posted so far.
  bool waitUntil(const std::function<bool(const std::vector<LanDevice>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(15));
  bool waitForAddress(const std::string& address, std::size_t times = 1);
  std::vector<LanDevice> posted();

 private:
  const mc::WindowHandle window_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<LanDevice> posted_;
};

}  // namespace disctest
