/*
 * Builds and parses length-prefixed media frames: four little-endian bytes giving the body length,
 * then a body made of 'V', little-endian 32-bit header words and the payload. videoFrame and
 * audioFrame pack their header words and hand them to frame(), which lays out the bytes.
 * parseMediaBody reverses this on a body whose length prefix is already stripped. packRecordTime
 * packs a recording time into one word, and garbageFrames builds malformed input.
 */
#include "sim/MediaFrame.h"

#include <cstring>

namespace sim {
namespace {

// Writes least significant byte first, so the layout does not depend on host byte order; getWord
// reads it back the same way.
void putWord(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t getWord(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

SharedBytes frame(const std::uint32_t* words, int wordCount, const std::uint8_t* payload, std::size_t size) {
  // Body length counts the marker, the words and the payload: a video frame with a 1000-byte
  // payload gives 1 + 24 + 1000 = 1025, and the buffer is 1029 bytes.
  const std::size_t body = 1 + 4 * wordCount + size;
  auto out = std::make_shared<Bytes>(4 + body);
  std::uint8_t* p = out->data();
  // The length prefix does not count its own four bytes.
  putWord(p, static_cast<std::uint32_t>(body));
  p[4] = 'V';
  for (int i = 0; i < wordCount; ++i) putWord(p + 5 + 4 * i, words[i]);
  // Skipped for an empty payload, so a null payload pointer never reaches memcpy.
  if (size) std::memcpy(p + 5 + 4 * wordCount, payload, size);
  return out;
}

}  // namespace

std::uint32_t packRecordTime(int year, int month, int day, int hour, int minute) {
  // Bits 0-5 hold year - 2012, 6-9 the month, 10-14 the day, 15-19 the hour and 20-25 the minute;
  // the masks make a year offset of 64 wrap to 0.
  return static_cast<std::uint32_t>((year - 2012) & 0x3F) | static_cast<std::uint32_t>(month & 0xF) << 6 |
         static_cast<std::uint32_t>(day & 0x1F) << 10 | static_cast<std::uint32_t>(hour & 0x1F) << 15 |
         static_cast<std::uint32_t>(minute & 0x3F) << 20;
}

SharedBytes videoFrame(const VideoHeader& h, const std::uint8_t* payload, std::size_t size) {
  // Word 0 carries the tag in its upper 16 bits, word 2 the payload size in 25 bits, and word 4
  // the key flag in bit 0, the height in bits 1-12 and the width from bit 20.
  const std::uint32_t words[6] = {
      h.tag << 16,
      h.timestamp,
      static_cast<std::uint32_t>(size) & 0x1FFFFFF,
      h.sequence,
      (h.key ? 1u : 0u) | (static_cast<std::uint32_t>(h.height) & 0xFFF) << 1 |
          (static_cast<std::uint32_t>(h.width) & 0xFFF) << 20,
      h.recordTime,
  };
  return frame(words, 6, payload, size);
}

SharedBytes audioFrame(std::uint32_t tag, std::uint32_t word1, std::uint32_t formatWord, const std::uint8_t* payload,
                       std::size_t size) {
  // Audio has five words; the last is always zero.
  const std::uint32_t words[5] = {tag << 16, word1, static_cast<std::uint32_t>(size) & 0x1FFFFFF, formatWord, 0};
  return frame(words, 5, payload, size);
}

bool parseMediaBody(const std::uint8_t* body, std::size_t length, ReceivedMedia& out) {
  // 21 bytes is the marker plus five words, the smaller (audio) header; video needs 25, which is
  // checked once the tag is known.
  if (length < 21 || body[0] != 'V') return false;
  out.tag = getWord(body + 1) >> 16;
  const bool video = out.tag == kTagLiveVideo || out.tag == kTagPlaybackVideo;
  const bool audio = out.tag == kTagLiveAudio || out.tag == kTagPlaybackAudio;
  if (!video && !audio) return false;
  const int words = video ? 6 : 5;
  const std::size_t header = 1 + 4 * static_cast<std::size_t>(words);
  if (length < header) return false;
  // Audio fills only words[0..4]; words[5] keeps whatever `out` held before.
  for (int i = 0; i < words; ++i) out.words[i] = getWord(body + 1 + 4 * i);
  out.size = out.words[2] & 0x1FFFFFF;
  // The payload must be non-empty and fill the rest of the body exactly: a body of 1025 bytes
  // passes only with size 1000 for video (25-byte header). The subtraction cannot wrap because
  // length >= header.
  if (out.size == 0 || length - header != out.size) return false;
  // Points into `body`, so it is valid only while the caller's buffer lives.
  out.payload = body + header;
  return true;
}

SharedBytes garbageFrames(bool badLength) {
  Bytes bytes;
  // Writes a little-endian length prefix and then the body, as frame() does.
  auto frame = [&bytes](const Bytes& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
  };
  Bytes command = {'1'};
  for (int i = 0; i < 40; ++i) command.push_back(static_cast<std::uint8_t>("!#%&*()<>?"[i % 10]));
  command.push_back(0);
  frame(command);
  Bytes media(60, 0xA5);
  media[0] = 'V';
  frame(media);
  if (badLength) {
    // A length prefix with no body after it.
    for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) bytes.push_back(b);
  }
  return std::make_shared<const Bytes>(std::move(bytes));
}

}  // namespace sim
