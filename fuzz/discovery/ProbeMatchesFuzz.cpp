/*
 * Hands each input whole to the ProbeMatches checks.
 */
#include "fuzz/discovery/DiscoveryFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return discovery_fuzz::probeMatchesEntry(data, size);
}
