// The vendor device search through the stand-in search library.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/Messages.h"
#include "core/AppContext.h"
#include "discovery/HikSdk.h"
#include "discovery/HikvisionDevices.h"
#include "discovery/SadpLibrary.h"
#include "tests/discovery/VendorWorld.h"

namespace {

using disctest::VendorWorld;
using namespace std::chrono_literals;

constexpr mc::WindowHandle kMainWindow = 5;

// Stands in for the main window: keeps what was posted to it.
class MainWindow {
 public:
  // Sets the main window handle before the hook is installed, so whatever posts to AppContext's
  // main window reaches messages_. The destructor clears both again, so only one MainWindow should
  // be alive at a time.
  MainWindow() {
    AppContext::instance().mainHwnd = kMainWindow;
    mc::setPostMessageHook([this](mc::WindowHandle window, mc::WindowMessage message) {
      if (window != kMainWindow) return false;
      {
        std::lock_guard lock(lock_);
        messages_.push_back(std::move(message));
      }
      // Notifies after the lock is released, so the thread waiting in searchEnded can rescan
      // messages_ at once.
      posted_.notify_all();
      return true;
    });
  }
  ~MainWindow() {
    mc::setPostMessageHook({});
    AppContext::instance().mainHwnd = mc::kNoWindow;
  }
  // The lParam of the `count`-th MSG_HK_DEVICES_FOUND (from 1), once posted.
  std::optional<std::intptr_t> searchEnded(std::size_t count = 1) {
    // Each wake rescans every kept message and counts only MSG_HK_DEVICES_FOUND. With count 2 and
    // messages [found(a), other, found(b)], the scan yields b. If the wait runs 20 s without the
    // count being reached, result stays empty and the caller's comparison fails.
    std::unique_lock lock(lock_);
    std::optional<std::intptr_t> result;
    posted_.wait_for(lock, 20s, [&] {
      std::size_t seen = 0;
      for (const auto& message : messages_)
        if (message.id == mc::msg::MSG_HK_DEVICES_FOUND && ++seen == count) result = message.lParam;
      return result.has_value();
    });
    return result;
  }
  std::size_t count(std::uint32_t id) {
    std::lock_guard lock(lock_);
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise, so n is the number of messages with that
    // id.
    for (const auto& message : messages_) n += message.id == id;
    return n;
  }

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::vector<mc::WindowMessage> messages_;
};

Json::Value sadpDevice(const std::string& serial, const std::string& ip, int port = 8000,
                       const std::string& description = "DS-7608NI") {
  Json::Value device;
  device["serialNumber"] = serial;
  device["ipv4Address"] = ip;
  device["port"] = port;
  device["description"] = description;
  return device;
}

// startResult is 1 for a search that starts and 0 for one that does not, as the not-started case
// further down uses it. devices is set to an array before the loop, so an empty device list still
// writes an empty array.
Json::Value searchWorld(const std::vector<Json::Value>& devices, int startResult = 1) {
  Json::Value world;
  world["sadp"]["startResult"] = startResult;
  world["sadp"]["intervalMs"] = 20;
  world["sadp"]["devices"] = Json::Value(Json::arrayValue);
  for (const auto& device : devices) world["sadp"]["devices"].append(device);
  return world;
}

// The search and SDK libraries of a folder, with the coordinator's vendor work over them.
struct VendorSetup {
  // Members initialise in declaration order, so sadp and sdk both exist before devices is built
  // over them.
  explicit VendorSetup(const std::string& folder) : sadp(folder), sdk(folder) {}
  SadpLibrary sadp;
  HikSdk sdk;
  std::shared_ptr<HikvisionDevices> devices = std::make_shared<HikvisionDevices>(sadp, sdk);
};

TEST(VendorSearch, ListsDevicesByTheSerialNumberRules) {
  // 50 + 13 + 10 = 73 characters. The name expected below is the nine characters just before
  // "WCVU", and "WCVU" starts at index 59.
  const std::string longSerial = std::string(50, 'S') + "PQRSTUVWXWCVU" + std::string(10, 'T');  // 73: no terminator
  VendorWorld world(searchWorld({
      sadpDevice("DS-2CD2042WD0120150101CCWCVU987654321", "10.0.0.11", 8000, "IPC one"),
      sadpDevice("ABCDEFGHIWCVU00000", "10.0.0.12"),                 // "WCVU" at 9: skipped
      sadpDevice("0ABCDEFGHIWCVU00000", "10.0.0.13", 37777),         // at 10: the name is characters 1 to 9
      sadpDevice("DS-2CD2042WD0120150101CC", "10.0.0.14"),           // no "WCVU"
      sadpDevice("SECOND-SERIAL-ON-SAME-IP-WCVU1", "10.0.0.11"),     // an address listed once
      sadpDevice(longSerial, "10.0.0.15", 8000, std::string(300, 'd')),
  }));
  // Declared before vendor, so it is destroyed after it and still takes posts while the vendor
  // work shuts down.
  MainWindow window;
  VendorSetup vendor(disctest::standInFolder());
  ASSERT_TRUE(vendor.sadp.available()) << vendor.sadp.error();

  ASSERT_TRUE(vendor.devices->search(300ms));
  // The first search is still running within its 300 ms window, so a second one is refused.
  EXPECT_FALSE(vendor.devices->search(300ms)) << "one search at a time";
  ASSERT_EQ(window.searchEnded(), kHikSearchDone);

  const auto devices = vendor.devices->devices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].kind, "海康");
  EXPECT_EQ(devices[0].ipAddress, "10.0.0.11");
  EXPECT_EQ(devices[0].port, "8000");
  // "WCVU" starts at index 24 of that serial, so the name is characters 15 to 23.
  EXPECT_EQ(devices[0].name, "0150101CC");
  EXPECT_EQ(devices[0].description, "IPC one");
  EXPECT_EQ(devices[1].ipAddress, "10.0.0.13");
  EXPECT_EQ(devices[1].name, "ABCDEFGHI");
  EXPECT_EQ(devices[1].port, "37777");
  EXPECT_EQ(devices[2].ipAddress, "10.0.0.15");
  EXPECT_EQ(devices[2].name, "PQRSTUVWX") << "a serial filling its room, read within it";
  // The 300-character description comes back as its first 256 characters.
  EXPECT_EQ(devices[2].description, std::string(256, 'd')) << "cut at its room";

  const auto start = world.calls("SADP_Start_V30");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0]["installPacketDriver"].asInt(), 0);
  EXPECT_TRUE(start[0]["userValue"].asBool());
  // Once SADP_Stop returned the library calls back no more: its line is the last.
  const auto calls = world.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["call"].asString(), "SADP_Stop");
  EXPECT_TRUE(calls.back()["wasRunning"].asBool());
  EXPECT_GE(world.calls("callback").size(), 6u);
  EXPECT_EQ(vendor.devices->devices().size(), 3u) << "the list stays as the search left it";
  // The refused second search posted no message of its own.
  EXPECT_EQ(window.count(mc::msg::MSG_HK_DEVICES_FOUND), 1u);
}

TEST(VendorSearch, ASearchThatFindsNothingEmptiesTheList) {
  // "WCVU" starts at index 12, so this serial yields a name and the device is listed.
  VendorWorld world(searchWorld({sadpDevice("XXXXXXXXXXXXWCVU1", "10.0.0.21")}));
  MainWindow window;
  VendorSetup vendor(disctest::standInFolder());
  ASSERT_TRUE(vendor.devices->search(100ms));
  ASSERT_EQ(window.searchEnded(1), kHikSearchDone);
  ASSERT_EQ(vendor.devices->devices().size(), 1u);

  // write replaces only the world. The call log is kept, so the counts below add up across all
  // three searches.
  world.write(searchWorld({}));
  ASSERT_TRUE(vendor.devices->search(100ms));
  ASSERT_EQ(window.searchEnded(2), kHikSearchDone) << "an empty result is posted too";
  EXPECT_TRUE(vendor.devices->devices().empty());

  world.write(searchWorld({sadpDevice("XXXXXXXXXXXXWCVU1", "10.0.0.21")}, 0));
  ASSERT_TRUE(vendor.devices->search(100ms));
  // Messages pile up in the same window, so this search's end is the third MSG_HK_DEVICES_FOUND.
  ASSERT_EQ(window.searchEnded(3), kHikSearchNotStarted);
  EXPECT_TRUE(vendor.devices->devices().empty());
  EXPECT_EQ(world.calls("SADP_Stop").size(), 3u) << "stopped also when it did not start";
}

TEST(VendorSearch, WithoutTheLibraryNothingIsCalled) {
  VendorWorld world(searchWorld({sadpDevice("XXXXXXXXXXXXWCVU1", "10.0.0.21")}));
  mc::test::TempFolder empty;
  // A library of that name without the search's entry points.
  mc::test::TempFolder wrong;
  std::filesystem::copy_file(disctest::standInFolder() + "/libHCCore.so", wrong.file("libsadp.so"));
  MainWindow window;
  std::size_t searches = 0;
  // The first folder has no library at all, so the error names the file. The second has the wrong
  // library, so the error names the missing entry point. Both errors must also name the folder.
  for (const auto& [folder, named] : {std::pair{empty.path(), std::string("libsadp.so")},
                                      std::pair{wrong.path(), std::string("SADP_Start_V30")}}) {
    SCOPED_TRACE(named);
    VendorSetup vendor(folder);
    EXPECT_FALSE(vendor.sadp.available());
    EXPECT_NE(vendor.sadp.error().find(named), std::string::npos) << vendor.sadp.error();
    EXPECT_NE(vendor.sadp.error().find(folder), std::string::npos) << vendor.sadp.error();
    ASSERT_TRUE(vendor.devices->search(100ms));
    // The same window collects both iterations' posts, so the n-th iteration waits for the n-th
    // end message.
    EXPECT_EQ(window.searchEnded(++searches), kHikSearchNotAvailable);
    EXPECT_TRUE(vendor.devices->devices().empty());
  }
  // An unusable library is never called, so the call log stays empty.
  EXPECT_TRUE(world.calls().empty());
}

TEST(VendorSearch, StoppingCutsTheWindowAndStillStopsTheSearch) {
  VendorWorld world(searchWorld({sadpDevice("XXXXXXXXXXXXWCVU1", "10.0.0.21")}));
  MainWindow window;
  VendorSetup vendor(disctest::standInFolder());
  // A one-hour window: the search can only end early through stop.
  ASSERT_TRUE(vendor.devices->search(std::chrono::hours(1)));
  // Waits for the search to have started, then ends the vendor work.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polls the call log every 10 ms for up to 20 s, so that stop comes after SADP_Start_V30 was
  // called.
  while (world.calls("SADP_Start_V30").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  vendor.devices->stop();
  // Even when cut short, the search is stopped in the library exactly once.
  EXPECT_EQ(world.calls("SADP_Stop").size(), 1u);
  // Once stop has run, later searches are refused.
  EXPECT_FALSE(vendor.devices->search(100ms)) << "nothing starts after stop";
}

}  // namespace
