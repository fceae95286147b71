// Stand-in for the vendor's device SDK (libhcnetsdk.so): device logins and
// the three configuration commands against the world's "sdk" devices.
//
// Records (each begins with its size as unsigned 32-bit; the size argument
// and that field must both be the record's size, or the call fails):
//   device configuration, command 1100, channel -1, 180 bytes: analog channel
//     count at 124, digital channel count low byte at 131, high byte at 170;
//   platform access, read 2070 / write 2071, channel 1, 440 bytes: server
//     address text at 4 (16), server port unsigned 16-bit at 148, protocol at
//     150, access state at 151, device id text at 152 (32).
// Bytes of a record that no field names are filled with a pattern when read;
// a write reports whether they came back as read, as zeros, or otherwise.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sim/vendor/VendorSim.h"

// Defined by the companion core library; logCall hands every call record to it as one line of
// JSON, so the call log is kept there.
extern "C" void mc_vendor_sim_core_record(const char* jsonCall);

namespace {

constexpr std::uint32_t kDeviceConfigCommand = 1100;
constexpr std::uint32_t kReadAccessCommand = 2070;
constexpr std::uint32_t kWriteAccessCommand = 2071;
constexpr std::uint32_t kDeviceConfigSize = 180;
constexpr std::uint32_t kAccessSize = 440;
// The login-info buffer is filled over exactly this many bytes.
constexpr std::size_t kLoginInfoSize = 80;
// The digital channel count is split across two bytes: 300 (0x12C) puts 44 at offset 131 and 1 at
// offset 170.
constexpr std::size_t kAnalogAt = 124, kDigitalLowAt = 131, kDigitalHighAt = 170;
constexpr std::size_t kServerAddressAt = 4, kServerAddressRoom = 16;
constexpr std::size_t kServerPortAt = 148, kProtocolAt = 150, kStateAt = 151;
constexpr std::size_t kDeviceIdAt = 152, kDeviceIdRoom = 32;
// Bytes that no field names are filled with these patterns on read, so a later write can tell
// whether the caller kept them.
constexpr std::uint8_t kConfigFill = 0x5A;
constexpr std::uint8_t kAccessFill = 0x33;

struct Session {
  std::string ip;
  int port = 0;
};

// All state is guarded by `lock`. Handles start at 0, so 0 is a valid login and -1 means failure.
struct Sdk {
  std::mutex lock;
  bool initialised = false;
  std::int32_t nextHandle = 0;
  std::map<std::int32_t, Session> sessions;
  // Survives logouts and NET_DVR_Cleanup, so a later login to the same ip:port reads back what was
  // written rather than the world's "access".
  std::map<std::string, Json::Value> written;  // access settings written, by device
};

// Allocated once and never freed, so it stays valid for calls made while static objects are being
// destroyed.
Sdk& sdk() {
  static Sdk* state = new Sdk;
  return *state;
}

// Writes compact JSON with no indentation, so each call becomes one line.
void logCall(const Json::Value& call) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  mc_vendor_sim_core_record(Json::writeString(builder, call).c_str());
}

std::string deviceKey(const std::string& ip, int port) { return ip + ":" + std::to_string(port); }

// Returns the first device whose ip and port match, with port defaulting to 8000, or a null value
// when none match.
Json::Value findDevice(const Json::Value& world, const std::string& ip, int port) {
  for (const Json::Value& device : world["sdk"]["devices"])
    if (device.get("ip", "").asString() == ip && device.get("port", 8000).asInt() == port) return device;
  return Json::Value();
}

// Offsets covered by named fields: the size field 0..3, the server address 4..19, and the port,
// protocol, state and device id 148..183. Everything else, 20..147 and 184..439, counts as "other"
// bytes.
bool isAccessField(std::size_t at) {
  return at < 4 || (at >= kServerAddressAt && at < kServerAddressAt + kServerAddressRoom) ||
         (at >= kServerPortAt && at < kDeviceIdAt + kDeviceIdRoom);
}

// Checks the handle, the record and its size; fills `call` with what failed.
bool checkCall(Sdk& state, std::int32_t handle, std::uint32_t command, std::int32_t channel, const void* buffer,
               std::uint32_t size, Json::Value& call, Session& session) {
  // Logged before any check, so a failing call still records what the caller passed.
  call["handle"] = handle;
  call["command"] = command;
  call["channel"] = channel;
  call["size"] = size;
  const auto found = state.sessions.find(handle);
  if (found == state.sessions.end()) {
    call["error"] = "no such login";
    return false;
  }
  // Copied before the record is checked, so the session is known even when the buffer is rejected.
  session = found->second;
  if (!buffer) {
    call["error"] = "no record";
    return false;
  }
  // Read with memcpy in native byte order, so an unaligned buffer also works.
  std::uint32_t sizeField = 0;
  std::memcpy(&sizeField, buffer, sizeof sizeField);
  call["sizeField"] = sizeField;
  // Callers pass only the three known commands, so anything other than 1100 is an access command
  // of 440 bytes on channel 1.
  const std::uint32_t expected = command == kDeviceConfigCommand ? kDeviceConfigSize : kAccessSize;
  const std::int32_t expectedChannel = command == kDeviceConfigCommand ? -1 : 1;
  // Both sizes must match: a size argument of 180 with a size field of 440 fails with "record size
  // 180 / field 440, expected 180".
  if (size != expected || sizeField != expected) {
    call["error"] = "record size " + std::to_string(size) + " / field " + std::to_string(sizeField) +
                    ", expected " + std::to_string(expected);
    return false;
  }
  if (channel != expectedChannel) {
    call["error"] = "channel " + std::to_string(channel) + ", expected " + std::to_string(expectedChannel);
    return false;
  }
  return true;
}

void fillAccess(std::uint8_t* record, const Json::Value& access) {
  // Leaves the caller's size field in bytes 0..3 untouched and fills the rest before writing the
  // named fields. The port is stored in native byte order; protocol and state are cut to one byte
  // each.
  std::memset(record + 4, kAccessFill, kAccessSize - 4);
  vendorsim::putField(record + kServerAddressAt, kServerAddressRoom, access.get("serverAddress", "").asString());
  const auto port = static_cast<std::uint16_t>(access.get("serverPort", 0).asUInt());
  std::memcpy(record + kServerPortAt, &port, sizeof port);
  record[kProtocolAt] = static_cast<std::uint8_t>(access.get("protocolType", 0).asUInt());
  record[kStateAt] = static_cast<std::uint8_t>(access.get("accessState", 0).asUInt());
  vendorsim::putField(record + kDeviceIdAt, kDeviceIdRoom, access.get("deviceId", "").asString());
}

}  // namespace

// Must come before any login; until it is called, NET_DVR_Login_V30 fails with "not initialised".
MC_VENDOR_EXPORT int NET_DVR_Init() {
  Sdk& state = sdk();
  std::lock_guard lock(state.lock);
  state.initialised = true;
  Json::Value call;
  call["call"] = "NET_DVR_Init";
  logCall(call);
  return 1;
}

MC_VENDOR_EXPORT int NET_DVR_Cleanup() {
  Sdk& state = sdk();
  std::lock_guard lock(state.lock);
  Json::Value call;
  call["call"] = "NET_DVR_Cleanup";
  // Counted before the sessions are cleared, so the log shows how many logins were left open.
  call["openLogins"] = static_cast<Json::UInt>(state.sessions.size());
  logCall(call);
  state.initialised = false;
  // Handles keep counting after a cleanup, and written settings are kept.
  state.sessions.clear();
  return 1;
}

MC_VENDOR_EXPORT std::int32_t NET_DVR_Login_V30(const char* ip, std::uint16_t port, const char* user,
                                                const char* password, void* loginInfo) {
  const Json::Value world = vendorsim::world();
  Sdk& state = sdk();
  std::lock_guard lock(state.lock);
  Json::Value call;
  call["call"] = "NET_DVR_Login_V30";
  call["ip"] = ip ? ip : "";
  call["port"] = port;
  call["user"] = user ? user : "";
  call["password"] = password ? password : "";
  auto fail = [&](const char* error) {
    call["error"] = error;
    call["result"] = -1;
    logCall(call);
    return -1;
  };
  // Checks run in this order, and only the first failure is logged: initialisation, arguments, a
  // device at ip:port, then credentials.
  if (!state.initialised) return fail("not initialised");
  if (!ip || !user || !password || !loginInfo) return fail("missing argument");
  const Json::Value device = findDevice(world, ip, port);
  if (device.isNull()) return fail("unreachable");
  // The user defaults to "admin" and the password to empty text when the device does not set them.
  if (device.get("user", "admin").asString() != user || device.get("password", "").asString() != password)
    return fail("wrong user name or password");
  // The whole login record is written: a shorter one would be caught.
  std::memset(loginInfo, 0x11, kLoginInfoSize);
  // Handles only increase and are never reused after a logout.
  const std::int32_t handle = state.nextHandle++;
  state.sessions[handle] = {ip, port};
  call["result"] = handle;
  logCall(call);
  return handle;
}

MC_VENDOR_EXPORT int NET_DVR_Logout_V30(std::int32_t handle) {
  Sdk& state = sdk();
  std::lock_guard lock(state.lock);
  Json::Value call;
  call["call"] = "NET_DVR_Logout_V30";
  call["handle"] = handle;
  const bool known = state.sessions.erase(handle) > 0;
  call["result"] = known ? 1 : 0;
  if (!known) call["error"] = "no such login";
  logCall(call);
  return known ? 1 : 0;
}

MC_VENDOR_EXPORT int NET_DVR_GetDVRConfig(std::int32_t handle, std::uint32_t command, std::int32_t channel,
                                          void* buffer, std::uint32_t size, std::uint32_t* returned) {
  const Json::Value world = vendorsim::world();
  Sdk& state = sdk();
  std::lock_guard lock(state.lock);
  Json::Value call;
  call["call"] = "NET_DVR_GetDVRConfig";
  Session session;
  auto finish = [&](int result) {
    call["result"] = result;
    logCall(call);
    return result;
  };
  // The command is logged here because checkCall, which would log it, is not reached.
  if (command != kDeviceConfigCommand && command != kReadAccessCommand) {
    call["command"] = command;
    call["error"] = "unknown command";
    return finish(0);
  }
  if (!checkCall(state, handle, command, channel, buffer, size, call, session)) return finish(0);
  // Looked up again from the world on each call; if no device matches any more, get() on the null
  // value yields the defaults, e.g. zero channels.
  const Json::Value device = findDevice(world, session.ip, session.port);
  auto* record = static_cast<std::uint8_t*>(buffer);
  if (command == kDeviceConfigCommand) {
    if (device.get("failConfigRead", false).asBool()) {
      call["error"] = "configuration read fails";
      return finish(0);
    }
    // Starts at offset 4 so the size field stays as the caller wrote it.
    std::memset(record + 4, kConfigFill, size - 4);
    const unsigned digital = device.get("digitalChannels", 0).asUInt();
    record[kAnalogAt] = static_cast<std::uint8_t>(device.get("analogChannels", 0).asUInt());
    record[kDigitalLowAt] = static_cast<std::uint8_t>(digital & 0xFF);
    record[kDigitalHighAt] = static_cast<std::uint8_t>((digital >> 8) & 0xFF);
  } else {
    if (device.get("failAccessRead", false).asBool()) {
      call["error"] = "platform-access read fails";
      return finish(0);
    }
    const auto written = state.written.find(deviceKey(session.ip, session.port));
    // Settings written earlier to this ip:port take precedence over the world's "access".
    fillAccess(record, written != state.written.end() ? written->second : device["access"]);
  }
  // The returned size is written only when the caller supplies a pointer for it.
  if (returned) *returned = size;
  return finish(1);
}

MC_VENDOR_EXPORT int NET_DVR_SetDVRConfig(std::int32_t handle, std::uint32_t command, std::int32_t channel,
                                          void* buffer, std::uint32_t size) {
  const Json::Value world = vendorsim::world();
  Sdk& state = sdk();
  std::lock_guard lock(state.lock);
  Json::Value call;
  call["call"] = "NET_DVR_SetDVRConfig";
  Session session;
  auto finish = [&](int result) {
    call["result"] = result;
    logCall(call);
    return result;
  };
  if (command != kWriteAccessCommand) {
    call["command"] = command;
    call["error"] = "unknown command";
    return finish(0);
  }
  if (!checkCall(state, handle, command, channel, buffer, size, call, session)) return finish(0);
  const auto* record = static_cast<const std::uint8_t*>(buffer);
  std::uint16_t port = 0;
  // The port is read in the same native byte order that fillAccess writes it in.
  std::memcpy(&port, record + kServerPortAt, sizeof port);
  Json::Value access;
  access["serverAddress"] = vendorsim::fieldText(record + kServerAddressAt, kServerAddressRoom);
  // Records whether the text had a NUL within its room; fieldText is handed the room size, so an
  // unterminated text is still read.
  access["serverAddressTerminated"] =
      std::memchr(record + kServerAddressAt, 0, kServerAddressRoom) != nullptr;
  access["serverPort"] = port;
  access["protocolType"] = record[kProtocolAt];
  access["accessState"] = record[kStateAt];
  access["deviceId"] = vendorsim::fieldText(record + kDeviceIdAt, kDeviceIdRoom);
  access["deviceIdTerminated"] = std::memchr(record + kDeviceIdAt, 0, kDeviceIdRoom) != nullptr;
  // "as read" only if every other byte still holds the fill pattern, "zero" only if every one is
  // 0; any mix, or any other value, is "changed".
  bool asRead = true, zero = true;
  for (std::size_t at = 0; at < kAccessSize; ++at) {
    if (isAccessField(at)) continue;
    asRead = asRead && record[at] == kAccessFill;
    zero = zero && record[at] == 0;
  }
  access["otherBytes"] = asRead ? "as read" : zero ? "zero" : "changed";
  call["written"] = access;
  // Checked after the record is parsed, so the log shows what was written even when the device
  // refuses it; a refused write is not stored.
  const Json::Value device = findDevice(world, session.ip, session.port);
  if (device.get("refuseAccessWrite", false).asBool()) {
    call["error"] = "the device refuses the settings";
    return finish(0);
  }
  // Replaces any earlier write for this ip:port; later reads on any login to it return these
  // settings.
  state.written[deviceKey(session.ip, session.port)] = access;
  return finish(1);
}
