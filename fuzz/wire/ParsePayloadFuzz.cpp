/*
 * Passes each input straight to parsePayloadEntry.
 */
#include "fuzz/wire/WireFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return wire_fuzz::parsePayloadEntry(data, size);
}
