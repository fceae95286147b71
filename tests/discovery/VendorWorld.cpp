#include "tests/discovery/VendorWorld.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace disctest {

// MC_VENDOR_SIM_DIR is a macro supplied by the build.
std::string standInFolder() { return MC_VENDOR_SIM_DIR; }

Json::Value sdkDevice(const std::string& ip, int analogChannels, int digitalChannels) {
  Json::Value device;
  device["ip"] = ip;
  device["port"] = 8000;
  device["user"] = "admin";
  device["password"] = "abc12345";
  device["analogChannels"] = analogChannels;
  device["digitalChannels"] = digitalChannels;
  return device;
}

Json::Value searchAnswer(const std::string& serialNumber, const std::string& ip) {
  Json::Value found;
  found["serialNumber"] = serialNumber;
  found["ipv4Address"] = ip;
  found["port"] = 8000;
  return found;
}

// folder_ is declared before both paths, so the folder exists when their file names are made from
// it.
VendorWorld::VendorWorld(const Json::Value& world)
    : configPath_(folder_.file("world.json")), logPath_(folder_.file("calls.jsonl")) {
  // Written before setenv, so the variable never names a file that is not there yet.
  write(world);
  ::setenv("MC_VENDOR_SIM_CONFIG", configPath_.c_str(), 1);
}

// Removing the variable keeps a later test from reading a world whose folder is gone.
VendorWorld::~VendorWorld() { ::unsetenv("MC_VENDOR_SIM_CONFIG"); }

void VendorWorld::write(Json::Value world) {
  // Added on every write, so a replaced world keeps logging to the same file and earlier calls
  // stay readable.
  world["callLog"] = logPath_;
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  mc::test::writeFile(configPath_, Json::writeString(builder, world));
}

// Rereads the whole log on each call. An empty function name returns every line; otherwise only
// lines whose "call" field matches are returned. A line that is not JSON is reported as a test
// failure and skipped.
std::vector<Json::Value> VendorWorld::calls(const std::string& function) const {
  std::vector<Json::Value> calls;
  std::istringstream lines(mc::test::readFile(logPath_));
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (std::string line; std::getline(lines, line);) {
    Json::Value call;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &call, &errors)) {
      ADD_FAILURE() << "call log line is no JSON: " << line;
      continue;
    }
    if (function.empty() || call["call"].asString() == function) calls.push_back(call);
  }
  return calls;
}

std::string VendorWorld::environment() const { return "MC_VENDOR_SIM_CONFIG=" + configPath_; }

ClientInstall::ClientInstall(const std::string& cliPath, bool withVendorLibraries) {
  namespace fs = std::filesystem;
  cli_ = folder_.file("monitor-cli");
  // link fails, for example when the two paths lie on different filesystems; a copy is then made
  // instead.
  if (::link(cliPath.c_str(), cli_.c_str()) != 0) fs::copy_file(cliPath, cli_);
  fs::create_directory(folder_.file("Skin"));
  // Skin/ is created in both cases; only the vendor folder depends on the flag.
  if (!withVendorLibraries) return;
  fs::create_directory(folder_.file("HK"));
  for (const char* name : {"libsadp.so", "libHCCore.so", "libhcnetsdk.so"})
    fs::create_symlink(standInFolder() + "/" + name, folder_.file("HK") + "/" + name);
}

Json::Value parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  // One object and its line end, nothing else.
  const std::string trimmed = text.size() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
  // A failure is also reported when the text parses but is not an object; the value is returned
  // either way.
  if (!reader->parse(trimmed.data(), trimmed.data() + trimmed.size(), &value, &errors) || !value.isObject())
    ADD_FAILURE() << "standard output is not one JSON object (" << errors << "):\n" << text;
  return value;
}

}  // namespace disctest
