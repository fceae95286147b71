/*
 * Encodes and decodes standard Base64 with '=' padding. Both go through a 64-symbol alphabet and a
 * 256-entry reverse table built at compile time.
 */
#include "wire/Base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> table {};
  // Every byte starts invalid, so only alphabet symbols decode.
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr std::array<std::int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

bool base64Encode(std::string_view bytes, std::string& text) {
  text.clear();
  // Empty input returns false with empty text.
  if (bytes.empty()) return false;
  // Four symbols per started group of three bytes: 5 bytes give 8 characters.
  text.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two symbols and '=='; two leftover bytes give three symbols and '='.
  if (rest > 0) {
    std::uint32_t group = std::uint32_t(in[i]) << 16;
    if (rest == 2) group |= std::uint32_t(in[i + 1]) << 8;
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return true;
}

bool base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return true;
  // Lengths that are not a positive multiple of four fail.
  if (text.size() < 4 || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (text[text.size() - 1] == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;

  // Decoding into a local string and swapping at the end leaves `bytes` empty on any failure.
  std::string out;
  // An 8-character text with one '=' yields 8 / 4 × 3 − 1 = 5 bytes.
  out.resize(text.size() / 4 * 3 - padding);
  char* write = out.data();
  std::uint32_t group = 0;
  int pending = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    const std::int8_t value = kDecode[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return false;  // "=" before the padding lands here too
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++pending == 4) {
      *write++ = static_cast<char>(group >> 16);
      *write++ = static_cast<char>(group >> 8);
      *write++ = static_cast<char>(group);
      group = 0;
      pending = 0;
    }
  }
  if (pending == 3) {  // one "=": 2 bytes
    // Three symbols hold 18 bits; shifting by 6 aligns them as a full 24-bit group whose top two
    // bytes are the data.
    group <<= 6;
    *write++ = static_cast<char>(group >> 16);
    *write++ = static_cast<char>(group >> 8);
  } else if (pending == 2) {  // two "=": 1 byte
    // Two symbols hold 12 bits; shifting by 12 leaves the byte in the top 8 bits.
    group <<= 12;
    *write++ = static_cast<char>(group >> 16);
  }
  bytes.swap(out);
  return true;
}
