/*
 * Implements the length-prefixed framing: readLength and writeLength convert the 4-byte
 * little-endian header, and encodeFrame builds an outgoing frame. FrameReader reassembles incoming
 * frames. prepare hands out the region for the next bytes, and commit advances filled_ and, once a
 * header is complete, calls takeHeader to check the length and take a body buffer. A completed
 * body is returned to the caller. A BadLength or NoBuffer result is kept in stopped_, and every
 * later call returns it until reset. feed drives prepare and commit over an in-memory byte range.
 */
#include "wire/Framing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mc::frame {

std::int32_t readLength(const std::uint8_t* bytes) {
  // Bytes 10 00 00 00 give 16; a set top bit yields a negative int32 (FF FF FF FF gives -1), which
  // isValidBodyLength then rejects.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[2]) << 16) |
                              (static_cast<std::uint32_t>(bytes[3]) << 24);
  return static_cast<std::int32_t>(value);
}

void writeLength(std::uint8_t* bytes, std::int32_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value >> 16);
  bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

void encodeFrame(const std::uint8_t* payload, std::int32_t size, Asio_Buffer& frame) {
  // A negative size is written as an empty frame: just the 4-byte header holding 0.
  if (size < 0) size = 0;
  frame.resize(size + kHeaderSize);
  writeLength(frame.data(), size);
  if (size > 0) std::memcpy(frame.data() + kHeaderSize, payload, static_cast<std::size_t>(size));
}

}  // namespace mc::frame

FrameReader::FrameReader(BufferSource headerSource, BufferSource bodySource)
    : headerSource_(std::move(headerSource)), bodySource_(std::move(bodySource)) {}

void FrameReader::reset() {
  header_.reset();
  body_.reset();
  filled_ = 0;
  lastLength_ = 0;
  stopped_ = Result::NeedMore;
}

// The header buffer is taken once and resized to 4, then reused for every later header until
// reset; body buffers are taken per frame in takeHeader.
FrameReader::Region FrameReader::prepare() {
  if (stopped_ != Result::NeedMore) return {};
  if (body_) {
    return {body_->data() + filled_, static_cast<std::size_t>(body_->size()) - filled_};
  }
  if (!header_) {
    header_ = headerSource_ ? headerSource_() : BufferPtr();
    if (!header_) {
      stopped_ = Result::NoBuffer;
      return {};
    }
    header_->resize(mc::frame::kHeaderSize);
  }
  return {header_->data() + filled_, static_cast<std::size_t>(mc::frame::kHeaderSize) - filled_};
}

FrameReader::Region FrameReader::prepareFollowingHeader() {
  if (stopped_ != Result::NeedMore || !body_ || !header_) return {};
  return {header_->data(), static_cast<std::size_t>(mc::frame::kHeaderSize)};
}

FrameReader::Result FrameReader::commit(std::size_t count, BufferPtr& body) {
  if (stopped_ != Result::NeedMore) return stopped_;
  filled_ += count;
  if (body_) {
    const auto bodySize = static_cast<std::size_t>(body_->size());
    if (filled_ < bodySize) return Result::NeedMore;
    // What went past the body is the start of the next header.
    const std::size_t following = std::min(filled_ - bodySize, static_cast<std::size_t>(mc::frame::kHeaderSize));
    body = std::move(body_);
    body_.reset();
    filled_ = following;
    // A failure here sets stopped_ but the result is still Body, so the finished body is delivered
    // and the error shows from the next call.
    if (filled_ == static_cast<std::size_t>(mc::frame::kHeaderSize)) takeHeader();
    return Result::Body;
  }
  if (!header_ || filled_ < static_cast<std::size_t>(mc::frame::kHeaderSize)) return Result::NeedMore;
  return takeHeader();
}

// The header is complete: its length is checked and the body's buffer taken.
FrameReader::Result FrameReader::takeHeader() {
  // filled_ is cleared first, so the new body's region starts at 0.
  filled_ = 0;
  lastLength_ = mc::frame::readLength(header_->data());
  if (!mc::frame::isValidBodyLength(lastLength_)) return stopped_ = Result::BadLength;
  BufferPtr next = bodySource_ ? bodySource_() : BufferPtr();
  if (!next) return stopped_ = Result::NoBuffer;
  // A length up to 512 000 can still fail to allocate; that is reported as NoBuffer rather than
  // thrown.
  try {
    next->resize(lastLength_);
  } catch (const std::bad_alloc&) {
    return stopped_ = Result::NoBuffer;
  }
  body_ = std::move(next);
  return Result::NeedMore;
}

FrameReader::Result FrameReader::feed(const std::uint8_t* data, std::size_t size,
                                      const std::function<void(BufferPtr)>& onBody, std::size_t* consumed) {
  std::size_t used = 0;
  Result result = stopped_;
  while (result == Result::NeedMore || result == Result::Body) {
    // All input taken: a Body from the previous round is already delivered, so the call reports
    // NeedMore.
    if (used == size) {
      result = Result::NeedMore;
      break;
    }
    const Region region = prepare();
    // An empty region means stopped_ is set, possibly by a header completed inside the last
    // commit.
    if (region.size == 0) {
      result = stopped_;
      break;
    }
    const std::size_t take = std::min(region.size, size - used);
    std::memcpy(region.data, data + used, take);
    used += take;
    BufferPtr body;
    result = commit(take, body);
    if (result == Result::Body && onBody) onBody(std::move(body));
  }
  if (consumed) *consumed = used;
  return result;
}
