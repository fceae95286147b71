#include "discovery/HikSdk.h"

#include "core/AppFolder.h"

HikSdk& HikSdk::instance() {
  static HikSdk sdk(resourceFolder() + "/HK");
  return sdk;
}

HikSdk::HikSdk(const std::string& folder) {
  auto notAvailable = [&](const std::string& text) { error_ = "device SDK not available: " + text; };
  std::string error;
  // The SDK needs its companion loaded first; a missing companion shows in
  // the SDK's own load error.
  std::string coreError;
  core_.open(folder + "/" + kCoreFileName, coreError);
  if (!sdk_.open(folder + "/" + kSdkFileName, error)) {
    notAvailable("cannot load " + std::string(kSdkFileName) + " from " + folder + " (" + error + ")");
    return;
  }
  InitFunction initFunction = nullptr;
  CleanupFunction cleanupFunction = nullptr;
  LoginFunction loginFunction = nullptr;
  LogoutFunction logoutFunction = nullptr;
  SetConfigFunction setFunction = nullptr;
  GetConfigFunction getFunction = nullptr;
  const bool resolved = sdk_.resolve("NET_DVR_Init", initFunction, error) &&
                        sdk_.resolve("NET_DVR_Cleanup", cleanupFunction, error) &&
                        sdk_.resolve("NET_DVR_Login_V30", loginFunction, error) &&
                        sdk_.resolve("NET_DVR_Logout_V30", logoutFunction, error) &&
                        sdk_.resolve("NET_DVR_SetDVRConfig", setFunction, error) &&
                        sdk_.resolve("NET_DVR_GetDVRConfig", getFunction, error);
  if (!resolved) {
    notAvailable(folder + "/" + kSdkFileName + ": " + error);
    return;
  }
  initFunction();
  init = initFunction;
  cleanup = cleanupFunction;
  loginV30 = loginFunction;
  logout = logoutFunction;
  setConfig = setFunction;
  getConfig = getFunction;
}

HikSdk::~HikSdk() {
  if (cleanup) cleanup();
}
