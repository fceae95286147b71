#pragma once
#include <optional>
#include <string>
#include <vector>

// Starting the client with the desktop session: the XDG autostart entry
// MERIVANTOKSALIRUN.desktop. The user's own entry lives in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart) and is written without
// root; entries of the same name in the autostart folders of $XDG_CONFIG_DIRS
// (/etc/xdg) belong to the system. A desktop session starts an entry as the
// XDG autostart rules say: the user's entry, when there is one, hides every
// system entry of its name; an entry with Hidden=true counts as absent.
namespace mc {

inline constexpr const char* kAutostartEntryName = "MERIVANTOKSALIRUN";

// The folders a session reads autostart entries from, the user's first.
struct AutostartFolders {
  std::string user;                 // $XDG_CONFIG_HOME/autostart
  std::vector<std::string> system;  // <each of $XDG_CONFIG_DIRS>/autostart, in order
  // From the environment (XDG_CONFIG_HOME, HOME, XDG_CONFIG_DIRS).
  static AutostartFolders fromEnvironment();
};

// Whether the session would start the entry: true or false, or nothing when
// an entry that decides it exists but cannot be read (its state is then
// unknown).
std::optional<bool> readAutostart(const AutostartFolders& folders);

// Turns the entry on (a user entry that runs `executable`) or off (the user
// entry removed, or, when a system entry would still start the client, a user
// entry with Hidden=true). The entry is written to a temporary file and
// renamed over the old one. False, with the reason and the file in `error`,
// when the user's autostart folder or its entry cannot be written.
bool writeAutostart(const AutostartFolders& folders, bool enabled, const std::string& executable, std::string& error);

// The Exec value that starts `program` with no arguments, quoted and escaped
// as desktop entries require.
std::string desktopExecValue(const std::string& program);

}  // namespace mc
