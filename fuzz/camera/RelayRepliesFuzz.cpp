/*
 * Hands each input whole to the relay-reply checks on a playback view.
 */
#include "fuzz/camera/CameraFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return camera_fuzz::relayRepliesEntry(data, size);
}
