#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "discovery/LanDevice.h"

// An answer to the platform's probe: five leading bytes that are not
// interpreted, then a JSON object (up to the first zero byte; anything after
// the object is ignored) with the string members "devId", "ip", "devType" and
// "devIndexs" (a decimal text or a number). A device needs a non-empty devId
// and an IPv4 address in ip; devType and devIndexs may be missing (empty type,
// 0 channels). Anything else is not a device: empty result, with the reason
// in `whyNot` when given.
std::optional<LanDevice> parseLanAnswer(const std::uint8_t* data, std::size_t size, std::string* whyNot = nullptr);
