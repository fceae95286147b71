/*
 * Implements the raw relay client. pump reads at most one frame from the RawLink and sorts it: a
 * body starting with '1' is parsed into a MessageEnvelope and queued in commands_, and a body
 * starting with 'V' is split into little-endian words and a payload and queued as Media in media_.
 * waitCommand, request and login take commands by kind, pumping until one matches or the deadline
 * passes. collect, collectUntil and silentFor pump for a while and then hand over media_ by
 * swapping it out. Only pump fills the queues, so frames of the other sort read during a wait stay
 * queued for a later caller.
 */
#include "tests/sim/RelayViewer.h"

#include <cstdio>
#include <cstring>

#include "common/Md5.h"
#include "wire/AsioBuffer.h"
#include "wire/Payload.h"

namespace simtest {
namespace {

// Builds a little-endian value from four bytes, so bytes 01 02 03 04 give 0x04030201. The top byte
// is cast before its shift so the shift happens in unsigned arithmetic, not in the sign bit of an
// int.
std::uint32_t word(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

using Clock = std::chrono::steady_clock;

// Goes negative once the deadline has passed, and pump treats zero or less as no time left.
int msLeft(Clock::time_point deadline) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

}  // namespace

// Bits 0-5 hold the year minus 2012, bits 6-9 the month, 10-14 the day, 15-19 the hour and 20-25
// the minute. For example, 12 | 5<<6 | 2<<10 | 10<<15 | 5<<20 gives "2024-05-02 10:05". Non-video
// frames keep words[5] at 0.
std::string Media::recordTime() const {
  const std::uint32_t w = words[5];
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", (w & 0x3F) + 2012, (w >> 6) & 0xF, (w >> 10) & 0x1F,
                (w >> 15) & 0x1F, (w >> 20) & 0x3F);
  return text;
}

// Returns false only when no time is left or readFrame fails, and loops stop on that. Empty,
// unparsable or unknown bodies still return true so the wait goes on.
bool RelayViewer::pump(int timeoutMs) {
  std::vector<std::uint8_t> body;
  if (timeoutMs <= 0 || !link_.readFrame(body, timeoutMs)) return false;
  if (body.empty()) return true;
  if (body[0] == '1') {
    Asio_Buffer buffer(static_cast<std::int32_t>(body.size()));
    std::memcpy(buffer.data(), body.data(), body.size());
    MessageEnvelope envelope;
    if (parsePayload(buffer, envelope)) commands_.push_back(envelope);
    return true;
  }
  // Marker plus five words is 1 + 4*5 = 21 bytes, the least needed to read the tag.
  if (body[0] != 'V' || body.size() < 21) return true;
  Media m;
  m.arrived = Clock::now();
  // The tag is the upper 16 bits of word 0.
  m.tag = word(body.data() + 1) >> 16;
  // Video tags carry a sixth word and so need 25 bytes. A 23-byte 'V' frame passes the 21-byte
  // check but is dropped by the next one.
  const int words = m.video() ? 6 : 5;
  if (body.size() < static_cast<std::size_t>(1 + 4 * words)) return true;
  for (int i = 0; i < words; ++i) m.words[i] = word(body.data() + 1 + 4 * i);
  m.payload.assign(body.begin() + 1 + 4 * words, body.end());
  media_.push_back(std::move(m));
  return true;
}

bool RelayViewer::send(std::int32_t kind, const std::map<std::string, std::string>& params, std::int32_t timeSep) {
  return link_.sendCommand(kind, timeSep, params);
}

// Scans the queue before reading, so a match queued by an earlier pump is found at once. The
// oldest match is removed and the rest stay in order. The deadline is fixed once, which bounds the
// total wait.
bool RelayViewer::waitCommand(std::int32_t kind, MessageEnvelope& out, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    for (auto it = commands_.begin(); it != commands_.end(); ++it)
      if (it->msgType == kind) {
        out = *it;
        commands_.erase(it);
        return true;
      }
    if (!pump(msLeft(deadline))) return false;
  }
}

bool RelayViewer::request(std::int32_t kind, const std::map<std::string, std::string>& params, MessageEnvelope& reply,
                          std::int32_t timeSep, int timeoutMs) {
  // A failed send skips the wait entirely.
  return send(kind, params, timeSep) && waitCommand(kind, reply, timeoutMs);
}

bool RelayViewer::login(const std::string& key, MessageEnvelope& reply) {
  // The key "cam-0001" hashes "-0001", while a key of five characters or fewer is hashed whole.
  const std::string tail = key.size() > 5 ? key.substr(key.size() - 5) : key;
  return request(1, {{"SxtId", key}, {"PWD", mc::md5Upper(tail)}}, reply, 1);
}

std::string RelayViewer::loginStatus(const std::string& key) {
  MessageEnvelope reply;
  // Gives an empty string when no kind-1 reply arrived in time.
  return login(key, reply) ? reply.param("status") : std::string();
}

// Keeps looping until the deadline even when pump returns false. Frames kept from before are
// returned as well, and media_ is left empty.
std::vector<Media> RelayViewer::collect(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (msLeft(deadline) > 0) pump(msLeft(deadline));
  std::vector<Media> out;
  out.swap(media_);
  return out;
}

// enough sees everything gathered so far, earlier frames included, and is checked before each
// read, so the call may return without reading.
std::vector<Media> RelayViewer::collectUntil(const std::function<bool(const std::vector<Media>&)>& enough,
                                             int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!enough(media_) && msLeft(deadline) > 0) pump(msLeft(deadline));
  std::vector<Media> out;
  out.swap(media_);
  return out;
}

// Earlier frames are thrown away so only this window counts. Commands read meanwhile are queued
// and do not break the silence.
bool RelayViewer::silentFor(int ms) {
  media_.clear();
  return collect(ms).empty();
}

}  // namespace simtest
