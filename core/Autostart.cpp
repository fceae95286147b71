/*
 * Reads and writes the client's XDG autostart entry. fromEnvironment builds the folder list with
 * the user folder first. readAutostart lets the first folder that holds the entry file decide,
 * using readEntry's four outcomes. writeAutostart has three outcomes: it writes a full user entry,
 * writes a Hidden=true user entry that masks a system one, or deletes the user entry.
 * desktopExecValue escapes the executable path for the Exec line of both written entries.
 */
#include "core/Autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/FileSystem.h"

namespace mc {
namespace {

namespace fs = std::filesystem;

// Every folder uses the same file name, so a user entry and a system entry of one name shadow each
// other.
std::string entryFile(const std::string& folder) { return folder + "/" + kAutostartEntryName + ".desktop"; }

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

enum class Entry { kAbsent, kUnreadable, kHidden, kShown };

// What one entry file says: absent, unreadable, hidden, or one a session
// starts. A file without the [Desktop Entry] group is no desktop entry and
// starts nothing, but it still hides system entries of its name.
Entry readEntry(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // The not_found test comes before the error test, so a missing file is kAbsent rather than
  // kUnreadable; a directory or other non-regular file is kUnreadable.
  if (status.type() == fs::file_type::not_found) return Entry::kAbsent;
  if (error || !fs::is_regular_file(status)) return Entry::kUnreadable;
  std::ifstream file(path);
  if (!file) return Entry::kUnreadable;
  bool inEntry = false;
  bool sawEntry = false;
  bool hidden = false;
  std::string line;
  while (std::getline(file, line)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Any section header switches inEntry, so Hidden is read only inside [Desktop Entry]; when
    // Hidden appears twice the last one wins, e.g. Hidden=true then Hidden=false gives kShown.
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      sawEntry = sawEntry || inEntry;
      continue;
    }
    if (!inEntry) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (trim(line.substr(0, equals)) == "Hidden") hidden = trim(line.substr(equals + 1)) == "true";
  }
  if (file.bad()) return Entry::kUnreadable;
  return sawEntry && !hidden ? Entry::kShown : Entry::kHidden;
}

// Keeps only absolute parts: "/a:rel::/b" gives /a and /b, dropping the relative and the empty
// piece.
std::vector<std::string> splitColons(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ':'))
    if (!part.empty() && part.front() == '/') parts.push_back(part);  // relative entries are ignored
  return parts;
}

bool systemEntryExists(const AutostartFolders& folders) {
  for (const std::string& folder : folders.system)
    if (readEntry(entryFile(folder)) != Entry::kAbsent) return true;
  return false;
}

std::string systemReason() { return std::strerror(errno); }


}  // namespace

AutostartFolders AutostartFolders::fromEnvironment() {
  AutostartFolders folders;
  std::string configHome;
  // XDG_CONFIG_HOME counts only when absolute, else HOME/.config, else /tmp; an empty or wholly
  // relative XDG_CONFIG_DIRS falls back to /etc/xdg.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') configHome = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) configHome = std::string(home) + "/.config";
  else configHome = "/tmp";
  folders.user = configHome + "/autostart";
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::vector<std::string> systemDirs = splitColons(dirs && *dirs ? dirs : "");
  if (systemDirs.empty()) systemDirs.push_back("/etc/xdg");
  for (const std::string& dir : systemDirs) folders.system.push_back(dir + "/autostart");
  return folders;
}

std::optional<bool> readAutostart(const AutostartFolders& folders) {
  // The user folder comes first, then the system folders in order; the first folder with an entry
  // file decides, and with none anywhere the result is false.
  std::vector<std::string> order{folders.user};
  order.insert(order.end(), folders.system.begin(), folders.system.end());
  for (const std::string& folder : order) {
    switch (readEntry(entryFile(folder))) {
      case Entry::kAbsent: continue;  // the next folder decides
      case Entry::kUnreadable: return std::nullopt;
      case Entry::kHidden: return false;
      case Entry::kShown: return true;
    }
  }
  return false;
}

std::string desktopExecValue(const std::string& program) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string value;
  const bool quote = program.find_first_of(kReserved) != std::string::npos;
  if (quote) value += '"';
  for (const char c : program) {
    // Inside quotes ", `, $ and \ take a backslash; a backslash is then
    // doubled once more as the value is a desktop entry string.
    if (quote && (c == '"' || c == '`' || c == '$')) value += "\\\\";
    if (c == '\\') value += "\\\\\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '%') value += "%%";
    else value += c;
  }
  if (quote) value += '"';
  return value;
}

bool writeAutostart(const AutostartFolders& folders, bool enabled, const std::string& executable, std::string& error) {
  const std::string path = entryFile(folders.user);
  std::string content;
  if (enabled) {
    content = "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=监控浏览端\n"
              "Name[en]=Monitor Client\n"
              "Comment=Starts the monitoring client with the desktop session\n"
              "Exec=" + desktopExecValue(executable) + "\n"
              "Icon=com.merivantoksali.MonitorClient\n"
              "Terminal=false\n";
  } else if (systemEntryExists(folders)) {
    // A system entry cannot be removed without root: the user's own entry
    // hides it.
    content = "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=监控浏览端\n"
              "Exec=" + desktopExecValue(executable) + "\n"
              "Hidden=true\n";
  } else {
    // No system entry would start the client, so deleting the user entry is enough; a file that is
    // already absent is no error, as remove then returns false without setting removeError.
    std::error_code removeError;
    fs::remove(path, removeError);
    if (removeError) {
      error = "cannot remove " + path + ": " + removeError.message();
      return false;
    }
    return true;
  }
  // Only the two writing branches reach here, and a new user may not have the folder yet.
  if (!mc::createFolderTree(folders.user)) {
    error = "cannot create the folder " + folders.user + ": " + systemReason();
    return false;
  }
  return mc::replaceFile(path, content, error);
}

}  // namespace mc
