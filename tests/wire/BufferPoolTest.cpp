/*
 * Checks the storage rules of Asio_Buffer and the pooling built on it. MemoryPool hands objects
 * out as shared_ptr whose deleter returns them to the pool, reset, or deletes them when the pool
 * is closed or already holds enough idle ones; that deleter also keeps the pool object alive.
 * ClientBufferPool pairs a body pool with a header pool and hands out nothing before init or after
 * release. CountedBuffer lets the tests count deletions where idle counts alone cannot show what
 * was dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "wire/AsioBuffer.h"
#include "wire/ClientBufferPool.h"
#include "wire/MemoryPool.h"

namespace {

// Reads the whole capacity, not only the size, so bytes left beyond the current size count too.
bool allZero(const Asio_Buffer& buffer) {
  return std::all_of(buffer.data(), buffer.data() + buffer.capacity(), [](std::uint8_t b) { return b == 0; });
}

// A buffer that counts its deletions, to see what a pool keeps and drops.
struct CountedBuffer : Asio_Buffer {
  explicit CountedBuffer(std::atomic<int>* deleted) : deleted(deleted) {}
  // The override shows that Asio_Buffer's destructor is virtual, so a pool deleting through
  // Asio_Buffer* still reaches this count.
  ~CountedBuffer() override { ++*deleted; }
  // Owned by the test, and it has to outlive every buffer, the pool's idle ones included.
  std::atomic<int>* deleted;
};

}  // namespace

TEST(AsioBuffer, ConstructionResizeAndResetKeepTheStorageRules) {
  Asio_Buffer fresh;
  EXPECT_EQ(fresh.size(), 0);
  EXPECT_EQ(fresh.capacity(), 100);
  EXPECT_TRUE(allZero(fresh));

  Asio_Buffer sized(7);
  EXPECT_EQ(sized.size(), 7);
  EXPECT_EQ(sized.capacity(), 7);

  Asio_Buffer buffer;
  buffer.resize(5000);
  EXPECT_EQ(buffer.size(), 5000);
  EXPECT_GE(buffer.capacity(), 5000);
  EXPECT_TRUE(allZero(buffer)) << "grown bytes start as zero";
  // Filled with 0xAB so that reset can be seen clearing bytes beyond the size of 10 that the
  // buffer is given next.
  std::fill(buffer.data(), buffer.data() + buffer.size(), 0xAB);

  buffer.resize(10);  // never shrinks
  EXPECT_EQ(buffer.size(), 10);
  EXPECT_GE(buffer.capacity(), 5000);
  buffer.reset();
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_TRUE(allZero(buffer)) << "reset clears everything written, even past the last size";

  // A negative size is taken as zero.
  buffer.resize(-3);
  EXPECT_EQ(buffer.size(), 0);
}

TEST(MemoryPool, HandsOutLastReturnedFirstAndRefillsAtLowWater) {
  auto pool = MemoryPool<Asio_Buffer>::create();
  // Low water is 2, batches hold 3, 4 objects are made at once, and at most 10 stay idle. Two gets
  // leave 2 idle; the third finds 2 at or below low water, makes 3 more (7 created) and lends one,
  // leaving 4 idle.
  pool->init(2, 3, 4, 10);
  EXPECT_EQ(pool->idleCount(), 4);
  EXPECT_EQ(pool->createdCount(), 4u);

  auto a = pool->get();  // 4 idle > 2: no refill
  EXPECT_EQ(pool->idleCount(), 3);
  auto b = pool->get();
  EXPECT_EQ(pool->idleCount(), 2);
  auto c = pool->get();  // 2 idle <= low water: 3 more made first
  EXPECT_EQ(pool->createdCount(), 7u);
  EXPECT_EQ(pool->idleCount(), 4);

  Asio_Buffer* raw = b.get();
  b->resize(300);
  b->data()[299] = 9;
  // Dropping the last reference runs the pool's deleter, which sets the buffer back to size 0 and
  // zeroes it, byte 299 included.
  b.reset();  // back to the pool, reset
  auto again = pool->get();
  EXPECT_EQ(again.get(), raw) << "last in, first out";
  EXPECT_EQ(again->size(), 0);
  EXPECT_TRUE(allZero(*again));
  EXPECT_EQ(pool->createdCount(), 7u) << "recycled, not allocated";
  pool->close();
}

TEST(MemoryPool, RetainsAtMostMaxIdleObjectsAndDeletesTheRest) {
  std::atomic<int> deleted{0};
  auto pool = MemoryPool<Asio_Buffer>::create([&deleted] { return new CountedBuffer(&deleted); });
  // With no initial objects and batches of 1, each get finds 0 idle and creates exactly one, so
  // 1001 gets create 1001.
  pool->init(0, 1, 0, 1000);
  std::vector<std::shared_ptr<Asio_Buffer>> inUse;
  for (int i = 0; i < 1001; ++i) inUse.push_back(pool->get());
  EXPECT_EQ(pool->idleCount(), 0);
  EXPECT_EQ(pool->createdCount(), 1001u);

  inUse.resize(1);  // 1000 come back and are kept
  EXPECT_EQ(pool->idleCount(), 1000);
  EXPECT_EQ(deleted, 0);
  // Idle is already at the maximum of 1000, so the last buffer is deleted instead of kept; close
  // later deletes the 1000 idle ones.
  inUse.clear();    // number 1001 finds the pool full
  EXPECT_EQ(pool->idleCount(), 1000);
  EXPECT_EQ(deleted, 1);

  pool->close();
  EXPECT_EQ(pool->idleCount(), 0);
  EXPECT_EQ(deleted, 1001);
}

TEST(MemoryPool, PastItsCeilingAPoolLendsSingleObjectsAndKeepsNoneOfThem) {
  std::atomic<int> deleted{0};
  auto pool = MemoryPool<Asio_Buffer>::create([&deleted] { return new CountedBuffer(&deleted); });
  // The fifth argument caps live objects at 10. Past that cap each get creates a single object,
  // and on return any live objects above 10 are deleted, even though up to 1000 idle ones would
  // otherwise be kept: 25 lent, 10 kept, 15 deleted.
  pool->init(2, 200, 5, 1000, 10);  // batches of 200, but at most 10 in existence
  std::vector<std::shared_ptr<Asio_Buffer>> inUse;
  for (int i = 0; i < 25; ++i) {
    inUse.push_back(pool->get());
    ASSERT_TRUE(inUse.back()) << "a burst is still served, " << i;
  }
  EXPECT_EQ(pool->createdCount(), 25u) << "one at a time past the ceiling, no batch";
  EXPECT_EQ(pool->liveCount(), 25);
  inUse.clear();
  EXPECT_EQ(pool->liveCount(), 10) << "what the burst needed beyond the ceiling is given back";
  EXPECT_EQ(pool->idleCount(), 10);
  EXPECT_EQ(deleted, 15);
  pool->close();
  EXPECT_EQ(pool->liveCount(), 0);
}

TEST(ClientBufferPool, ABodyBufferGrownPastItsKeptSizeShrinksWhenItReturns) {
  auto pools = ClientBufferPool::create();
  pools->init();
  struct Case {
    std::int32_t size;
    bool keepsItsStorage;
  };
  // The first size keeps its capacity on return. 512000 exceeds kKeptCapacity, so that buffer's
  // storage goes back to kDefaultCapacity. The same buffer comes back each time because the pool
  // hands out the last one returned first.
  for (const Case c : {Case{ClientBufferPool::kKeptCapacity, true}, Case{512'000, false}}) {
    SCOPED_TRACE(c.size);
    auto buffer = pools->getBuffer();
    Asio_Buffer* raw = buffer.get();
    buffer->resize(c.size);
    // The last byte written shows that the zeroing covers the whole grown region.
    buffer->data()[c.size - 1] = 7;
    buffer.reset();
    auto again = pools->getBuffer();
    ASSERT_EQ(again.get(), raw);
    EXPECT_EQ(again->capacity(), c.keepsItsStorage ? c.size : Asio_Buffer::kDefaultCapacity);
    EXPECT_TRUE(allZero(*again));
  }
  pools->release();
}

// init makes 3; one is lent, and close deletes the 2 idle ones. The lent buffer's deleter holds
// the pool, so the pool outlives its last outside shared_ptr and is freed only when the survivor
// comes back and is deleted.
TEST(MemoryPool, ObjectsKeepTheirPoolAliveAndAreDeletedAfterClose) {
  std::atomic<int> deleted{0};
  std::weak_ptr<MemoryPool<Asio_Buffer>> weakPool;
  std::shared_ptr<Asio_Buffer> survivor;
  {
    auto pool = MemoryPool<Asio_Buffer>::create([&deleted] { return new CountedBuffer(&deleted); });
    weakPool = pool;
    pool->init(1, 1, 3, 10);
    survivor = pool->get();
    pool->close();
    EXPECT_EQ(pool->get(), nullptr) << "a closed pool hands out nothing";
    EXPECT_EQ(deleted, 2);
  }
  EXPECT_FALSE(weakPool.expired()) << "the deleter holds its pool";
  survivor.reset();
  EXPECT_EQ(deleted, 3) << "returned to a closed pool: deleted";
  EXPECT_TRUE(weakPool.expired());
}

TEST(MemoryPool, ConcurrentGetAndReturnLoseNothing) {
  std::atomic<int> deleted{0};
  auto pool = MemoryPool<Asio_Buffer>::create([&deleted] { return new CountedBuffer(&deleted); });
  // Four threads each get 2000 buffers, holding about 10 at a time and dropping the oldest 5 at
  // once, so gets and returns run into each other.
  pool->init(4, 8, 16, 64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool] {
      std::vector<std::shared_ptr<Asio_Buffer>> held;
      for (int i = 0; i < 2000; ++i) {
        held.push_back(pool->get());
        ASSERT_TRUE(held.back());
        held.back()->resize(i % 200);
        if (held.size() > 10) held.erase(held.begin(), held.begin() + 5);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const int created = static_cast<int>(pool->createdCount());
  // With every thread joined, no buffer is held: each one created is either idle or deleted, and
  // idle never exceeds the maximum of 64.
  EXPECT_EQ(pool->idleCount() + deleted, created);
  EXPECT_LE(pool->idleCount(), 64);
  pool->close();
  EXPECT_EQ(deleted, created);
}

// getBuffer returns nullptr before init, and a second init keeps the same body pool. Body buffers
// start at the default 100 bytes and header buffers at 4. release empties the pools, which the
// kept body pointer sees as 0 idle, and both getters return nullptr again.
TEST(ClientBufferPool, InitRunsOnceAndHeaderBuffersHoldFourBytes) {
  auto pools = ClientBufferPool::create();
  EXPECT_EQ(pools->getBuffer(), nullptr) << "nothing before init";
  pools->init();
  auto body = pools->bodyPool();
  EXPECT_EQ(body->idleCount(), ClientBufferPool::kInitial);
  pools->init();
  EXPECT_EQ(pools->bodyPool(), body) << "a second init changes nothing";

  auto buffer = pools->getBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->capacity(), 100);
  auto header = pools->getHeaderBuffer();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->capacity(), 4);

  pools->release();
  EXPECT_EQ(pools->getBuffer(), nullptr);
  EXPECT_EQ(pools->getHeaderBuffer(), nullptr);
  EXPECT_EQ(body->idleCount(), 0);
}
