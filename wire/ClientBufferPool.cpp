/*
 * Hands out pooled read buffers to the links: init builds one pool of growable body buffers and
 * one of 4-byte header buffers, getBuffer and getHeaderBuffer draw from them, and release closes
 * both.
 */
#include "wire/ClientBufferPool.h"

ClientBufferPool::~ClientBufferPool() { release(); }

void ClientBufferPool::init() {
  std::lock_guard lock(lock_);
  if (initialised_) return;
  initialised_ = true;
  bodyPool_ = AsioBufferPool::create();
  headerPool_ = AsioBufferPool::create([] { return new Asio_Buffer(kHeaderSize); });
  // A body buffer returning with more than 64 KB of capacity shrinks back before reuse; header
  // buffers never grow, so they get no hook.
  bodyPool_->setRecycleHook([](Asio_Buffer& buffer) { buffer.shrinkIfAbove(kKeptCapacity); });
  bodyPool_->init(kLowWater, kGrowBy, kInitial, kMaxRetained, kMaxLive);
  headerPool_->init(kLowWater, kGrowBy, kInitial, kMaxRetained, kMaxLive);
}

BufferPtr ClientBufferPool::getBuffer() {
  auto pool = bodyPool();
  return pool ? pool->get() : BufferPtr();
}

BufferPtr ClientBufferPool::getHeaderBuffer() {
  auto pool = headerPool();
  return pool ? pool->get() : BufferPtr();
}

// Pointers are copied under lock_ and closed outside it, so lock_ is held only for the copy; they
// stay set, and later gets come back empty because a closed pool returns nothing. initialised_
// stays true, so init does not reopen them.
void ClientBufferPool::release() {
  std::shared_ptr<AsioBufferPool> body;
  std::shared_ptr<AsioBufferPool> header;
  {
    std::lock_guard lock(lock_);
    body = bodyPool_;
    header = headerPool_;
  }
  if (body) body->close();
  if (header) header->close();
}

std::shared_ptr<AsioBufferPool> ClientBufferPool::bodyPool() const {
  std::lock_guard lock(lock_);
  return bodyPool_;
}

std::shared_ptr<AsioBufferPool> ClientBufferPool::headerPool() const {
  std::lock_guard lock(lock_);
  return headerPool_;
}
