// Stand-in for the vendor's device search library (libsadp.so): after
// SADP_Start_V30 a thread of its own reports every device of the world's
// "sadp" list to the callback, round after round, until SADP_Stop; SADP_Stop
// returns only once that thread has ended. SADP_Start_V30 returns once the
// first round was reported, so every device answers at least once in a
// search however short.
//
// Device record as the library hands it over (exactly kRecordSize bytes, so
// a read beyond it is caught): serial number text at 12 (68 bytes of room),
// IPv4 address text at 80 (36), port as unsigned 32-bit at 116, description
// text at 276 (256). A text that does not fit its room is not terminated.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/vendor/VendorSim.h"

namespace {

constexpr std::size_t kSerialAt = 12, kSerialRoom = 68;
constexpr std::size_t kAddressAt = 80, kAddressRoom = 36;
constexpr std::size_t kPortAt = 116;
constexpr std::size_t kDescriptionAt = 276, kDescriptionRoom = 256;
constexpr std::size_t kRecordSize = kDescriptionAt + kDescriptionRoom;

using DeviceCallback = void (*)(const void* record, void* user);

struct Search {
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  bool firstRoundDone = false;
  std::thread thread;
};

// Lives for the whole process: a thread may still be reporting at exit.
Search& search() {
  static Search* state = new Search;
  return *state;
}

std::vector<std::uint8_t> recordOf(const Json::Value& device) {
  std::vector<std::uint8_t> record(kRecordSize, 0);
  vendorsim::putField(&record[kSerialAt], kSerialRoom, device.get("serialNumber", "").asString());
  vendorsim::putField(&record[kAddressAt], kAddressRoom, device.get("ipv4Address", "").asString());
  const std::uint32_t port = device.get("port", 8000).asUInt();
  std::memcpy(&record[kPortAt], &port, sizeof port);
  vendorsim::putField(&record[kDescriptionAt], kDescriptionRoom, device.get("description", "").asString());
  return record;
}

void report(Json::Value world, DeviceCallback callback, void* user) {
  const Json::Value& devices = world["sadp"]["devices"];
  const auto interval = std::chrono::milliseconds(world["sadp"].get("intervalMs", 100).asInt());
  Search& state = search();
  for (int round = 1;; ++round) {
    for (const Json::Value& device : devices) {
      {
        std::lock_guard lock(state.lock);
        if (state.stopping) return;
      }
      Json::Value call;
      call["call"] = "callback";
      call["round"] = round;
      call["serialNumber"] = device.get("serialNumber", "");
      vendorsim::record(world, call);
      // A fresh record of exactly its size for each call, freed after it.
      const auto bytes = recordOf(device);
      auto record = std::make_unique<std::uint8_t[]>(kRecordSize);
      std::memcpy(record.get(), bytes.data(), kRecordSize);
      callback(record.get(), user);
    }
    std::unique_lock lock(state.lock);
    if (!state.firstRoundDone) {
      state.firstRoundDone = true;
      state.wake.notify_all();
    }
    if (state.wake.wait_for(lock, interval, [&] { return state.stopping; })) return;
  }
}

}  // namespace

MC_VENDOR_EXPORT int SADP_Start_V30(DeviceCallback callback, int installPacketDriver, void* user) {
  const Json::Value world = vendorsim::world();
  Search& state = search();
  Json::Value call;
  call["call"] = "SADP_Start_V30";
  call["installPacketDriver"] = installPacketDriver;
  call["userValue"] = user != nullptr;
  const int result = world["sadp"].get("startResult", 1).asInt();
  std::unique_lock lock(state.lock);
  if (state.thread.joinable()) {
    call["result"] = 0;
    call["error"] = "a search is running";
    vendorsim::record(world, call);
    return 0;
  }
  call["result"] = result;
  vendorsim::record(world, call);
  if (result == 0 || !callback) return 0;
  state.stopping = false;
  state.firstRoundDone = false;
  state.thread = std::thread(report, world, callback, user);
  state.wake.wait(lock, [&] { return state.firstRoundDone || state.stopping; });
  return result;
}

MC_VENDOR_EXPORT int SADP_Stop() {
  const Json::Value world = vendorsim::world();
  Search& state = search();
  std::thread thread;
  {
    std::lock_guard lock(state.lock);
    state.stopping = true;
    thread.swap(state.thread);
  }
  state.wake.notify_all();
  const bool wasRunning = thread.joinable();
  if (wasRunning) thread.join();
  // Written once the reporting thread has ended: no callback line follows it.
  Json::Value call;
  call["call"] = "SADP_Stop";
  call["wasRunning"] = wasRunning;
  vendorsim::record(world, call);
  return 1;
}
