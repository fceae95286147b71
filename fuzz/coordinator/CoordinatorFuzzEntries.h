#pragma once
#include <cstddef>
#include <cstdint>

// Entry points shared by the fuzz targets and by the tests that replay their
// corpora. Each returns 0 and traps when an invariant breaks.
namespace coordinator_fuzz {

// The expiry and version checks on texts from the login and camera-list
// replies. data[0..3] give today's date (year 1970..9999, any month and
// day); the rest, cut at zero bytes, is an expiry text, the client's version,
// the offered version and the declined one.
// Expiry: a text never expires a camera on the day it names or before it,
// always after it, and once expired stays expired on every later day; a text
// without a leading date never expires one.
// Version: no offer for an empty, declined or equal version, nor for one
// whose pieces (up to three) are not all there; an offer in one direction
// means none the other way (no older version is offered); the offer is
// mandatory exactly when the first pieces differ.
int expiryVersionEntry(const std::uint8_t* data, std::size_t size);

}  // namespace coordinator_fuzz
