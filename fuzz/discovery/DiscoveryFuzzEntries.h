#pragma once
#include <cstddef>
#include <cstdint>

// Entry points shared by the fuzz targets and by the tests that replay their
// seed corpora. Each returns 0 and traps when an invariant breaks.
namespace discovery_fuzz {

// The message id the WS-Discovery seeds answer to.
inline constexpr const char* kProbeId = "urn:uuid:6f1c2a3e-0000-4000-8000-00000000f022";

// An answer to the platform's probe. A device has an id, an IPv4 address and
// a channel count of at least 0, and merging it into itself changes nothing.
int lanAnswerEntry(const std::uint8_t* data, std::size_t size);

// A WS-Discovery answer to the probe kProbeId. Every match names a network
// video transmitter, and a device made from it has an IPv4 address.
int probeMatchesEntry(const std::uint8_t* data, std::size_t size);

// A device record of the vendor search (the input, cut or zero-padded to the
// record's size). A listed device has a 9-character name and is listed once.
int searchRecordEntry(const std::uint8_t* data, std::size_t size);

}  // namespace discovery_fuzz
