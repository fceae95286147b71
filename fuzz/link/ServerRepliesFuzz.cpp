#include "fuzz/link/LinkFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One link for the whole run: connecting for every input would be most of the work.
  static auto* replies = new link_fuzz::ServerReplies;
  return replies->run(data, size);
}
