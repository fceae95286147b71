#pragma once
#include <cstdint>
#include <string>

#include "common/WindowMessage.h"

// Window messages posted between the background parts and the windows
// (WM_USER + n, WM_USER being 1024), and the payload each one carries. A
// payload belongs to the receiver once delivered.
namespace mc::msg {

inline constexpr std::uint32_t kUser = 1024;

inline constexpr std::uint32_t MSG_WELCOME_PROGRESS = kUser + 1;    // wParam percent
inline constexpr std::uint32_t MSG_WELCOME_FAILED = kUser + 2;
inline constexpr std::uint32_t MSG_WELCOME_DONE = kUser + 3;
inline constexpr std::uint32_t MSG_PLAYBACK_REFRESH = kUser + 101;  // wParam pane index
inline constexpr std::uint32_t MSG_MENU_COMMAND = kUser + 121;
inline constexpr std::uint32_t MSG_CLOSE_WAIT = kUser + 201;
inline constexpr std::uint32_t MSG_NODE_ACTIVE = kUser + 202;
inline constexpr std::uint32_t MSG_CAMERA_ACTIVE = kUser + 203;
inline constexpr std::uint32_t MSG_CATALOGUE_CHANGED = kUser + 205;
inline constexpr std::uint32_t MSG_CAMERA_PARAMS = kUser + 208;
inline constexpr std::uint32_t MSG_TREES_REBUILD = kUser + 209;
inline constexpr std::uint32_t MSG_PANE_COMMAND = kUser + 210;
inline constexpr std::uint32_t MSG_OPEN_PLAYBACK = kUser + 211;
inline constexpr std::uint32_t MSG_DEVICE_FOUND = kUser + 215;
inline constexpr std::uint32_t MSG_PANE_LOADING = kUser + 216;
inline constexpr std::uint32_t MSG_PANE_LOADED = kUser + 217;
inline constexpr std::uint32_t MSG_STATS_START = kUser + 218;
inline constexpr std::uint32_t MSG_STATS_STOP = kUser + 219;
inline constexpr std::uint32_t MSG_HK_DEVICES_FOUND = kUser + 220;  // lParam: HikSearchResult
inline constexpr std::uint32_t MSG_HK_REGISTERED = kUser + 221;     // lParam: the result's code
inline constexpr std::uint32_t MSG_PANE_KEYFRAMES_ONLY = kUser + 222;  // wParam 1: key frames only, 0: all

static_assert(MSG_MENU_COMMAND == 1145 && MSG_CLOSE_WAIT == 1225 && MSG_CAMERA_PARAMS == 1232 &&
              MSG_HK_DEVICES_FOUND == 1244);

}  // namespace mc::msg

// The payload types the table names, each defined by the library that posts it.
struct ActiveNotice;           // coordinator/CMainLogic.h
struct CameraAbility;          // camera/CameraAbility.h
struct HikRegistrationResult;  // discovery/HikRegistration.h
struct LanDevice;              // discovery/LanDevice.h
struct PaneCommand;            // ui/wall/PaneCommand.h

namespace mc {

// Which payload goes with which message. post<Id> and payload<Id> read this
// table, so a poster and a receiver that disagree do not compile.
template <> struct MessagePayload<msg::MSG_WELCOME_PROGRESS> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_WELCOME_FAILED> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_WELCOME_DONE> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_PLAYBACK_REFRESH> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_MENU_COMMAND> : Carries<std::string> {};     // the item's name
template <> struct MessagePayload<msg::MSG_CLOSE_WAIT> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_NODE_ACTIVE> : Carries<ActiveNotice> {};    // node id, state
template <> struct MessagePayload<msg::MSG_CAMERA_ACTIVE> : Carries<ActiveNotice> {};  // camera id, state
template <> struct MessagePayload<msg::MSG_CATALOGUE_CHANGED> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_CAMERA_PARAMS> : Carries<CameraAbility> {};
template <> struct MessagePayload<msg::MSG_TREES_REBUILD> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_PANE_COMMAND> : Carries<PaneCommand> {};
template <> struct MessagePayload<msg::MSG_OPEN_PLAYBACK> : Carries<std::string> {};    // the camera id
template <> struct MessagePayload<msg::MSG_DEVICE_FOUND> : Carries<LanDevice> {};
template <> struct MessagePayload<msg::MSG_PANE_LOADING> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_PANE_LOADED> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_STATS_START> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_STATS_STOP> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_HK_DEVICES_FOUND> : Carries<void> {};
template <> struct MessagePayload<msg::MSG_HK_REGISTERED> : Carries<HikRegistrationResult> {};
template <> struct MessagePayload<msg::MSG_PANE_KEYFRAMES_ONLY> : Carries<void> {};

}  // namespace mc
