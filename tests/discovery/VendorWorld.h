#pragma once
#include <json/json.h>

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace disctest {

// A recorder the stand-in SDK accepts: `ip`:8000, user "admin", password "abc12345".
Json::Value sdkDevice(const std::string& ip, int analogChannels, int digitalChannels = 0);
// The vendor search's answer for the device at `ip`:8000.
Json::Value searchAnswer(const std::string& serialNumber, const std::string& ip);

// The folder of the stand-in vendor libraries of this build.
std::string standInFolder();

// A world for the stand-in vendor libraries (sim/vendor/VendorSim.h) in a
// temporary folder, named by MC_VENDOR_SIM_CONFIG for this process (and for
// children given `environment()`); the call log beside it.
class VendorWorld {
 public:
  explicit VendorWorld(const Json::Value& world = Json::Value(Json::objectValue));
  ~VendorWorld();
  VendorWorld(const VendorWorld&) = delete;
  VendorWorld& operator=(const VendorWorld&) = delete;

  // Replaces the world (the call log stays).
  void write(Json::Value world);
  // The calls logged so far, or those of one function.
  std::vector<Json::Value> calls(const std::string& function = "") const;
  // "MC_VENDOR_SIM_CONFIG=<file>" for a child process.
  std::string environment() const;

 private:
  mc::test::TempFolder folder_;
  std::string configPath_;
  std::string logPath_;
};

// A folder holding monitor-cli (hard-linked, else copied) with Skin/ beside
// it, so the program takes it for its resource folder, and, when asked, HK/
// with the stand-in vendor libraries.
class ClientInstall {
 public:
  ClientInstall(const std::string& cliPath, bool withVendorLibraries);
  const std::string& cli() const { return cli_; }
  const std::string& folder() const { return folder_.path(); }

 private:
  mc::test::TempFolder folder_;
  std::string cli_;
};

// The JSON object a program printed on standard output (a test failure when
// it is not exactly one object).
Json::Value parseJson(const std::string& text);

}  // namespace disctest
