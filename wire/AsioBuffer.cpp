/*
 * Keeps a byte vector that only grows unless shrinkIfAbove replaces it. dirtyExtent_ tracks how
 * far writes may reach, so reset zeroes only that prefix.
 */
#include "wire/AsioBuffer.h"

#include <algorithm>
#include <cstring>

Asio_Buffer::Asio_Buffer() : storage_(kDefaultCapacity, 0) {}

Asio_Buffer::Asio_Buffer(std::int32_t n)
    : storage_(static_cast<std::size_t>(std::max<std::int32_t>(n, 0)), 0),
      size_(std::max<std::int32_t>(n, 0)),
      dirtyExtent_(size_) {}

void Asio_Buffer::resize(std::int32_t n) {
  n = std::max<std::int32_t>(n, 0);
  if (static_cast<std::size_t>(n) > storage_.size()) storage_.resize(static_cast<std::size_t>(n), 0);
  size_ = n;
  // resize(500) then resize(10) keeps the extent at 500, so the next reset clears 500 bytes.
  dirtyExtent_ = std::max(dirtyExtent_, n);
}

void Asio_Buffer::reset() {
  if (dirtyExtent_ > 0) std::memset(storage_.data(), 0, static_cast<std::size_t>(dirtyExtent_));
  size_ = 0;
  dirtyExtent_ = 0;
}

void Asio_Buffer::shrinkIfAbove(std::int32_t limit) {
  if (storage_.size() <= static_cast<std::size_t>(std::max<std::int32_t>(limit, 0))) return;
  // Swapping in a new vector frees the large storage rather than only clearing it.
  std::vector<std::uint8_t>(kDefaultCapacity, 0).swap(storage_);
  size_ = 0;
  dirtyExtent_ = 0;
}
