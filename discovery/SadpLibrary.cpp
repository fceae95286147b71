/*
 * Loads the vendor search library and resolves its two entry points, keeping the reason in error_
 * when either step fails.
 */
#include "discovery/SadpLibrary.h"

#include "core/AppFolder.h"

SadpLibrary& SadpLibrary::instance() {
  static SadpLibrary library(resourceFolder() + "/HK");
  return library;
}

SadpLibrary::SadpLibrary(const std::string& folder) {
  const std::string path = folder + "/" + kFileName;
  std::string error;
  if (!library_.open(path, error)) {
    error_ = "device search not available: cannot load " + std::string(kFileName) + " from " + folder + " (" + error + ")";
    return;
  }
  // The entry points are resolved into locals first, so start and stop are set only when both
  // names resolve.
  StartFunction startFunction = nullptr;
  StopFunction stopFunction = nullptr;
  if (!library_.resolve("SADP_Start_V30", startFunction, error) || !library_.resolve("SADP_Stop", stopFunction, error)) {
    error_ = "device search not available: " + path + ": " + error;
    return;
  }
  start = startFunction;
  stop = stopFunction;
}
