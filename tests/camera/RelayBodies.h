/*
 * Builds relay bodies for tests byte by byte: a 'V' byte, little-endian 32-bit header words, then
 * the payload. Header fields are packed into words by fixed shifts and masks, and the declared
 * length may differ from the payload so tests can send inconsistent bodies. Envelope helpers build
 * replies that echo a request's msgType and TimeSep, or messages the relay sends unasked.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wire/MessageEnvelope.h"

// Bodies a relay sends, built byte by byte for tests (independent of the
// client's own layout code).
namespace mc::test {

// Lowest byte first; wordAt reads the same order back, so putWord(out, 0x01020304) appends 04 03
// 02 01.
inline void putWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The defaults describe a 352x288 key frame, sequence 1, tagged 'V'.
struct VideoHeader {
  char tag = 'V';
  std::uint32_t timestamp = 0;
  std::uint32_t sequence = 1;
  bool key = true;
  std::uint32_t width = 352;
  std::uint32_t height = 288;
  std::uint32_t recordTime = 0;  // word 5
  std::uint32_t lowBits0 = 0;    // word 0 bits 0-15
  std::uint32_t highBits2 = 0;   // word 2 bits 25-31
};

// "V", six header words, the payload. `declaredLength` < 0 declares the real length.
inline std::vector<std::uint8_t> videoBody(const VideoHeader& h, const std::vector<std::uint8_t>& payload,
                                           long declaredLength = -1) {
  std::vector<std::uint8_t> body{'V'};
  // A negative declaredLength uses the payload size; any other value goes in as given, and only
  // its low 25 bits fit in word 2.
  const auto length = static_cast<std::uint32_t>(declaredLength < 0 ? static_cast<long>(payload.size()) : declaredLength);
  // Word 0 holds the tag in bits 16-23 and lowBits0 in bits 0-15.
  putWord(body, static_cast<std::uint32_t>(static_cast<unsigned char>(h.tag)) << 16 | (h.lowBits0 & 0xFFFF));
  putWord(body, h.timestamp);
  putWord(body, (length & 0x1FFFFFF) | h.highBits2 << 25);
  putWord(body, h.sequence);
  // Width goes in bits 20-31, height in bits 1-12 and the key flag in bit 0: the defaults give
  // 352<<20 | 288<<1 | 1.
  putWord(body, (h.width & 0xFFF) << 20 | (h.height & 0xFFF) << 1 | (h.key ? 1 : 0));
  putWord(body, h.recordTime);
  body.insert(body.end(), payload.begin(), payload.end());
  return body;
}

// "V", five audio header words, the payload.
inline std::vector<std::uint8_t> audioBody(char tag, std::uint32_t formatWord, const std::vector<std::uint8_t>& payload,
                                           long declaredLength = -1) {
  std::vector<std::uint8_t> body{'V'};
  const auto length = static_cast<std::uint32_t>(declaredLength < 0 ? static_cast<long>(payload.size()) : declaredLength);
  // Five words where video has six: tag, a zero, the length, formatWord, a zero.
  putWord(body, static_cast<std::uint32_t>(static_cast<unsigned char>(tag)) << 16);
  putWord(body, 0);
  putWord(body, length & 0x1FFFFFF);
  putWord(body, formatWord);
  putWord(body, 0);
  body.insert(body.end(), payload.begin(), payload.end());
  return body;
}

// `count` bytes counting up from `first`.
inline std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(count);
  // Values wrap past 255, so 300 bytes from 0 end with 0 to 43 again.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// A reply to `request` carrying its TimeSep and the given params.
inline MessageEnvelope replyTo(const MessageEnvelope& request, std::map<std::string, std::string> params) {
  MessageEnvelope reply;
  reply.msgType = request.msgType;
  // Copying TimeSep is what lets the client take this as the answer to that request.
  reply.TimeSep = request.TimeSep;
  reply.params = std::move(params);
  return reply;
}

// TimeSep defaults to 0, for messages that answer no request.
inline MessageEnvelope relayMessage(std::int32_t msgType, std::map<std::string, std::string> params,
                                    std::int32_t timeSep = 0) {
  MessageEnvelope message;
  message.msgType = msgType;
  message.TimeSep = timeSep;
  message.params = std::move(params);
  return message;
}

}  // namespace mc::test
