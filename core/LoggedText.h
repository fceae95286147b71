#pragma once
#include <cstddef>
#include <string>

namespace mc {

// How much of a peer's text (a received command, say) a log line carries.
inline constexpr std::size_t kLoggedTextBytes = 2048;

// `text` when it fits `limit` bytes; otherwise its start, cut before a UTF-8
// character, followed by "...(N bytes)" with the whole length.
std::string loggedText(const std::string& text, std::size_t limit = kLoggedTextBytes);

}  // namespace mc
