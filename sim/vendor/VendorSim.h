#pragma once
#include <json/json.h>

#include <cstdint>
#include <string>

// Shared by the stand-in vendor libraries: the simulated world and the log of
// the calls they receive.
//
// The world is the JSON file named by the environment variable
// MC_VENDOR_SIM_CONFIG, read again at each call so a test can change it:
//   {"callLog": "/tmp/x/calls.jsonl",
//    "sadp": {"startResult": 1, "intervalMs": 100,
//             "devices": [{"serialNumber": "...", "ipv4Address": "...", "port": 8000, "description": "..."}]},
//    "sdk": {"devices": [{"ip": "...", "port": 8000, "user": "admin", "password": "...",
//                         "analogChannels": 4, "digitalChannels": 2,
//                         "failConfigRead": false, "failAccessRead": false, "refuseAccessWrite": false,
//                         "access": {"serverAddress": "...", "serverPort": 7660, "deviceId": "...",
//                                    "protocolType": 0, "accessState": 0}}]}}
// Every call appends one JSON object per line to "callLog" (when given).
namespace vendorsim {

Json::Value world();
// Appends `call` as one line to the call log of `world`.
void record(const Json::Value& world, const Json::Value& call);

// The text at `field` up to its first zero byte, never beyond `room`.
std::string fieldText(const std::uint8_t* field, std::size_t room);
// `text` into a field of `room` bytes; terminated only when it fits (so a
// long text fills the field without a terminator, as a device may).
void putField(std::uint8_t* field, std::size_t room, const std::string& text);

}  // namespace vendorsim

#define MC_VENDOR_EXPORT extern "C" __attribute__((visibility("default")))
