#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/WindowMessage.h"
#include "core/IniFile.h"

class CMainLogic;
class CLocalDb;

struct ServerEntry {
  std::string ip;
  std::string port;
};

// An account offered by the login window, filled from the local store.
struct SavedAccount {
  std::string name;
  std::string password;
  bool autoLogin = false;
  bool rememberPassword = false;
  bool deleted = false;
};

// The account being logged in: typed in the login window (or given on the
// command line) and read by the start-up worker, the re-login task and the
// catalogue load.
struct LoginAccount {
  std::string userName;
  std::string password;
  bool autoLogin = false;
  bool rememberPassword = false;
};

// Where the dispatcher sent the client and what the logic server answered at
// login. Written by the link that logs in (start-up worker, re-login task),
// read by the catalogue load and the windows.
struct LoginResults {
  std::string logicServerIp;
  std::string logicServerPort;
  std::string loginName;
  std::string userId;
  std::string viewUpdateUrl;
  std::string uploadUrl;
  std::string showMsg;
  std::string nodeVersion;
  std::string permission;
  std::string permissionName;
  std::string newVersion;
  std::string sysTime;
  std::string latitude;
  std::string longitude;
};

// The process-wide state: configuration, login results, the main window, the
// local store and the coordinator. The configuration fields are written once at
// start-up and read everywhere. The account and the login results change while
// other threads read them: they are kept under a lock and handed out as copies.
class AppContext {
  // First, so that they are destroyed last: the coordinator (mainLogic, the
  // last member) joins its threads when it goes, and until then they log
  // into the application folder and read the login results.
  mutable std::mutex appFolderLock_;
  mutable std::string appFolder_;  // fixed on first read when not set
  mutable std::mutex loginLock_;
  mutable std::mutex capturePathLock_;
  LoginAccount account_;
  LoginResults loginResults_;

 public:
  static AppContext& instance();

  // The configuration loader run once at start-up: readConfiguration, then
  // creates the coordinator and starts it (worker pool, buffer pools, the
  // local store in `appFolder`). False when a file is missing or malformed or
  // the local store cannot be opened. Defined with the coordinator.
  bool loadConfiguration(const std::string& appFolder);

  // Reads Config.ini and LockSetConfig.ini of `appFolder` into the members,
  // applies the folder defaults (written back at once) and creates the
  // folders. False when either file is missing or malformed.
  bool readConfiguration(const std::string& appFolder);

  // A copy of the coordinator pointer, held by the caller for one operation.
  std::shared_ptr<CMainLogic> getMainLogic() const { return mainLogic; }

  // Stream connections add what they received; the bandwidth display reads
  // and resets it once a second.
  void addReceivedBytes(std::int32_t count);
  std::int32_t takeReceivedBytes();

  // Copies of the account and the login results, taken under their lock.
  LoginAccount account() const;
  void setAccount(LoginAccount next);
  LoginResults loginResults() const;
  void setLoginResults(LoginResults next);
  // Change some fields in place under the lock; `change` must not call back
  // into AppContext.
  template <typename Change>
  void updateAccount(Change&& change) {
    std::lock_guard lock(loginLock_);
    change(account_);
  }
  template <typename Change>
  void updateLoginResults(Change&& change) {
    std::lock_guard lock(loginLock_);
    change(loginResults_);
  }

  // The application folder (Config.ini, paramInfo.db, Log/ ...): the one set
  // by setAppFolder or readConfiguration, else, on first use,
  // resolveApplicationFolder(). The program sets it before other threads run;
  // any thread may read it.
  std::string appFolder() const;
  void setAppFolder(std::string folder);

  // A copy of capturePath, taken under its lock: any thread.
  std::string captureFolder() const;
  void setCapturePath(std::string folder);

  std::string oemId = "qvb";
  std::string rtspServerIp;
  std::string rtspServerPort;
  std::string clientVersion;
  std::string ignoreVersion;
  std::vector<ServerEntry> servers;
  // The main window's handle while it exists, else kNoWindow: the
  // background parts post the main window's messages here, and they are
  // dropped while there is none.
  std::atomic<mc::WindowHandle> mainHwnd{mc::kNoWindow};
  std::vector<SavedAccount> savedAccounts;  // UI thread only
  std::shared_ptr<CLocalDb> localDb;
  // The folder of snapshots and recordings: read from LockSetConfig.ini at
  // start-up; later changed only through setCapturePath (UI thread). Other
  // threads read it through captureFolder().
  std::string capturePath;
  std::string savePath;
  std::string alarmPath;
  std::string qrCodePath;
  IniFile configIni;
  IniFile lockSetIni;
  bool autoLoginPending = true;
  std::mutex receivedBytesLock;
  std::int32_t receivedBytes = 0;
  std::shared_ptr<CMainLogic> mainLogic;

 private:
  AppContext() = default;
};
