// Stand-in for the vendor SDK's companion library (libHCCore.so). The SDK
// stand-in needs it (it is linked against it by name, without a search
// path), so the SDK loads only once this library was loaded first; it keeps
// the SDK's call log.
#include <cstring>
#include <memory>
#include <string>

#include "sim/vendor/VendorSim.h"

MC_VENDOR_EXPORT void mc_vendor_sim_core_record(const char* jsonCall) {
  Json::Value call;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(jsonCall, jsonCall + std::strlen(jsonCall), &call, &errors)) return;
  vendorsim::record(vendorsim::world(), call);
}
