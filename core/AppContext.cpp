/*
 * Holds the process-wide state in one function-local static. The application folder is resolved
 * lazily, and the received-byte counter is guarded by its own lock. The account and login results
 * are handed out as copies under loginLock_. The two ini files are read into the configuration
 * fields, and default folders are filled in and created.
 */
#include "core/AppContext.h"

#include "common/FileSystem.h"
#include "common/Split.h"
#include "core/AppFolder.h"

AppContext& AppContext::instance() {
  static AppContext context;
  return context;
}

namespace {

// Built while the program loads, before main: the objects with threads made
// later (AudioLogic) are destroyed before it, so their threads can still log
// into the application folder while the program exits.
[[maybe_unused]] const AppContext& builtAtLoad = AppContext::instance();

}  // namespace

// Resolution runs outside the lock so a slow lookup blocks no reader. If another thread stored a
// folder meanwhile, that first stored value is kept and returned.
std::string AppContext::appFolder() const {
  {
    std::lock_guard lock(appFolderLock_);
    if (!appFolder_.empty()) return appFolder_;
  }
  std::string resolved = resolveApplicationFolder();
  std::lock_guard lock(appFolderLock_);
  if (appFolder_.empty()) appFolder_ = std::move(resolved);
  return appFolder_;
}

void AppContext::setAppFolder(std::string folder) {
  std::lock_guard lock(appFolderLock_);
  appFolder_ = std::move(folder);
}

void AppContext::addReceivedBytes(std::int32_t count) {
  std::lock_guard lock(receivedBytesLock);
  // Wraps like the 32-bit counter it is rather than overflowing.
  receivedBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(receivedBytes) +
                                            static_cast<std::uint32_t>(count));
}

// Reading and resetting under one lock means bytes added between the two steps are never lost.
std::int32_t AppContext::takeReceivedBytes() {
  std::lock_guard lock(receivedBytesLock);
  const std::int32_t count = receivedBytes;
  receivedBytes = 0;
  return count;
}

LoginAccount AppContext::account() const {
  std::lock_guard lock(loginLock_);
  return account_;
}

void AppContext::setAccount(LoginAccount next) {
  std::lock_guard lock(loginLock_);
  account_ = std::move(next);
}

LoginResults AppContext::loginResults() const {
  std::lock_guard lock(loginLock_);
  return loginResults_;
}

void AppContext::setLoginResults(LoginResults next) {
  std::lock_guard lock(loginLock_);
  loginResults_ = std::move(next);
}

bool AppContext::readConfiguration(const std::string& folder) {
  // Set before loading, so appFolder() reports this folder even when a file then fails to load.
  setAppFolder(folder);
  if (!configIni.load(folder + "/Config.ini")) return false;
  if (!lockSetIni.load(folder + "/LockSetConfig.ini")) return false;

  const std::string ipText = configIni.get("Server", "IP");
  const std::string portText = configIni.get("Server", "PORT");
  rtspServerIp = configIni.get("RtspServer", "IP");
  rtspServerPort = configIni.get("RtspServer", "PORT");

  const auto ips = mc::splitText(ipText, ';', true);
  const auto ports = mc::splitText(portText, ';', true);
  // The list is replaced only when the counts match. For example, two addresses with one port
  // leave the previous servers unchanged.
  if (ips.size() == ports.size()) {
    servers.clear();
    for (std::size_t i = 0; i < ips.size(); ++i) servers.push_back({ips[i], ports[i]});
  }

  clientVersion = lockSetIni.get("Client", "Version");
  ignoreVersion = lockSetIni.get("Client", "IgnoreVersion");
  capturePath = lockSetIni.get("Client", "Path");
  savePath = lockSetIni.get("Client", "SavePath");
  alarmPath = lockSetIni.get("Client", "AlarmPath");
  qrCodePath = lockSetIni.get("Client", "ErWeiMaFile");

  struct FolderKey {
    const char* key;
    const char* defaultName;
    std::string* value;
  };
  const FolderKey folders[] = {
      {"ErWeiMaFile", "ErWeiMa", &qrCodePath},
      {"Path", "Capture", &capturePath},
      {"SavePath", "Save", &savePath},
      {"AlarmPath", "Alarm", &alarmPath},
  };
  // An empty setting becomes folder + "/" + the default name; for example, an empty Path gives
  // folder + "/Capture". The new value is also set in lockSetIni.
  for (const auto& entry : folders) {
    if (entry.value->empty()) {
      *entry.value = folder + "/" + entry.defaultName;
      lockSetIni.set("Client", entry.key, *entry.value);
    }
  }
  // Runs after the defaults are applied, so any missing folder is created, whether it was
  // configured explicitly or defaulted.
  for (const auto& entry : folders) {
    if (!mc::pathExists(*entry.value)) mc::createFolderTree(*entry.value);
  }
  return true;
}

// capturePath can change on the UI thread while other threads read it, so readers get a copy taken
// under capturePathLock_.
std::string AppContext::captureFolder() const {
  std::lock_guard lock(capturePathLock_);
  return capturePath;
}

void AppContext::setCapturePath(std::string folder) {
  std::lock_guard lock(capturePathLock_);
  capturePath = std::move(folder);
}
