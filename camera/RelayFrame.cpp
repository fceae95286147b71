/*
 * Builds relay-link media pieces: the display text of a playback frame's recording time, and a
 * whole talk-back audio frame written into the caller's buffer, with the header words placed by
 * writeWord.
 */
#include "camera/RelayFrame.h"

#include <cstdio>
#include <cstring>

#include "media/FrameHeader.h"

namespace mc::relay {

std::string formatPlayTime(std::uint32_t word5) {
  const media::RecordTime time = media::recordTime(word5);
  char text[32];
  // The 32-byte buffer holds the 16 characters of the form plus the terminator; snprintf cuts
  // wider fields rather than overrunning.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute);
  return text;
}

bool buildTalkAudioFrame(const StreamAudioData& record, Asio_Buffer& frame) {
  // Masking and comparing back refuses any length with bits above the payload-length mask, which
  // word 2 could not carry.
  const std::uint32_t length = record.encodedLength & media::kPayloadLengthMask;
  if (!record.encodedData || length == 0 || length != record.encodedLength ||
      length > static_cast<std::uint32_t>(kMaxAudioPayload)) {
    frame.resize(0);
    return false;
  }
  const media::AudioFormat format{record.sampleRate, record.bitsPerSample, record.channels, record.codec};
  // For a 320-byte payload the body is 341 bytes, and the buffer is 341 plus the length field.
  const auto bodyLength = static_cast<std::int32_t>(length) + kAudioBodyHeader;
  frame.resize(bodyLength + mc::frame::kHeaderSize);
  std::uint8_t* out = frame.data();
  mc::frame::writeLength(out, bodyLength);
  // The body follows the length field: its kind byte, then the five header words from byte 5.
  out[4] = kMediaByte;
  std::uint8_t* header = out + 5;
  writeWord(header + 0, media::kTagLiveAudio << 16);
  writeWord(header + 4, static_cast<std::uint32_t>(record.talkIndex));
  writeWord(header + 8, length);
  writeWord(header + 12, media::makeAudioFormatWord(format));
  writeWord(header + 16, 0);
  std::memcpy(out + mc::frame::kHeaderSize + kAudioBodyHeader, record.encodedData, length);
  return true;
}

}  // namespace mc::relay
