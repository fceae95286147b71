#include "core/AppFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/FileSystem.h"

// The installed data folder as seen from the installed executables' folder,
// so an installed tree works wherever it is unpacked.
#ifndef MC_DATA_DIR_FROM_BIN
#define MC_DATA_DIR_FROM_BIN "../share/monitor-client"
#endif

namespace {

std::string userConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return "/tmp";
}

void seedFile(const std::string& folder, const char* name) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(folder) / name;
  if (fs::exists(target)) return;
  const fs::path example = fs::path(resourceFolder()) / name;
  std::error_code ignored;
  fs::copy_file(example, target, ignored);
}

}  // namespace

std::string executablePath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string executableFolder() {
  const std::string path = executablePath();
  if (path.empty()) return ".";
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string resolveApplicationFolder() {
  // The folder holds remembered passwords: one the program makes is its
  // owner's only. A folder named by MONITOR_CLIENT_HOME that exists already is
  // the caller's and stays as it is.
  if (const char* home = std::getenv("MONITOR_CLIENT_HOME"); home && *home) {
    if (!mc::pathExists(home)) mc::createPrivateFolder(home);
    return home;
  }
  const std::string exeFolder = executableFolder();
  if (mc::pathExists(exeFolder + "/Config.ini")) return exeFolder;
  const std::string folder = userConfigHome() + "/monitor-client";
  mc::createPrivateFolder(folder);
  seedFile(folder, "Config.ini");
  seedFile(folder, "LockSetConfig.ini");
  return folder;
}

std::string resourceFolder() {
  const std::string exeFolder = executableFolder();
  if (mc::pathExists(exeFolder + "/Skin")) return exeFolder;
  return (std::filesystem::path(exeFolder) / MC_DATA_DIR_FROM_BIN).lexically_normal().string();
}
