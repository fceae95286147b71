#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mc {

// Numbers in texts: server and relay replies, stored statements, command
// options. Read and written the same way whatever the process locale; no
// text makes them undefined or throw.

// A real as "%f" prints it in the C locale: six decimals, "." as the decimal
// point. A value that is not finite prints as 0.000000.
std::string formatReal(double value);

// The leading decimal number of `text`, as atof reads it in the C locale:
// leading blanks skipped, an optional sign, 0 when there is no number. Values
// that are not finite read as 0.
double parseReal(std::string_view text);

// The leading decimal integer of `text`, as atoi reads it: leading blanks
// skipped, an optional sign, 0 when there is none; values beyond 32 bits are
// clamped to the nearest limit instead of being undefined.
std::int32_t parseInteger(std::string_view text);

// A decimal integer that is the whole text (digits after an optional "-",
// nothing else: no blanks, no "+"), for texts that must be a number, such as
// typed settings and command options; empty otherwise or beyond 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text);

}  // namespace mc
