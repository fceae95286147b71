/*
 * Hands each input whole to the expiry and version checks.
 */
#include "fuzz/coordinator/CoordinatorFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return coordinator_fuzz::expiryVersionEntry(data, size);
}
