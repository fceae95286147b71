/*
 * A Client subclass that stores each callback's arguments under one mutex and wakes waiters on a
 * condition variable. Tests can block until a count is reached and then read copies. Every
 * override records through note(), and every accessor reads through read(), both under lock_.
 * OnRecv also has test knobs: it can block on a hold gate, sleep 20 ms, track how many threads are
 * inside it at once, and throw for a set number of bodies after recording them.
 */
#pragma once
#include <chrono>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/Client.h"

namespace mc::test {

// A Client that records every callback, for tests to wait on.
class RecordingClient : public Client {
 public:
  // One OnSent call: the sent buffer's size and the remaining count passed with it.
  struct Sent {
    std::int32_t size;
    std::int32_t remaining;
  };

  static std::shared_ptr<RecordingClient> create(std::shared_ptr<ClientBufferPool> pool,
                                                 std::shared_ptr<ThreadPool> callbacks,
                                                 std::shared_ptr<ThreadPool> io, bool parallel = false) {
    return std::make_shared<RecordingClient>(std::move(pool), std::move(callbacks), std::move(io), parallel);
  }
  RecordingClient(std::shared_ptr<ClientBufferPool> pool, std::shared_ptr<ThreadPool> callbacks,
                  std::shared_ptr<ThreadPool> io, bool parallel)
      : Client(std::move(pool), std::move(callbacks), std::move(io), parallel) {}

  // The next `count` bodies make OnRecv throw (after recording them).
  void throwOnNextBodies(int count) { throwsLeft_ = count; }
  // While held, OnRecv waits (a callback pool that cannot keep up).
  void holdRecv(bool hold) {
    {
      std::lock_guard lock(holdLock_);
      holding_ = hold;
    }
    // Notifies after holdLock_ is released; each held OnRecv rechecks holding_ and goes on once it
    // is false.
    holdReleased_.notify_all();
  }
  // Threads that ran OnRecv, and the most that ran it at the same time.
  int concurrentPeak() { return read<int>([this] { return peak_; }); }

  // Waits until `predicate` (called under the lock) holds.
  bool waitFor(const std::function<bool()>& predicate, int timeoutMs = 5000) {
    std::unique_lock lock(lock_);
    // The predicate runs with lock_ held, so it may read the recorded members directly. Returns
    // false if the timeout passes first.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
  }
  template <typename T>
  T read(const std::function<T()>& reader) {
    // Accessors return copies made under lock_, so callers can inspect them while callbacks keep
    // recording.
    std::lock_guard lock(lock_);
    return reader();
  }

  int connected() { return read<int>([this] { return connected_; }); }
  int reconnected() { return read<int>([this] { return reconnected_; }); }
  std::vector<boost::system::error_code> disconnects() {
    return read<std::vector<boost::system::error_code>>([this] { return disconnects_; });
  }
  std::vector<std::vector<std::uint8_t>> bodies() {
    return read<std::vector<std::vector<std::uint8_t>>>([this] { return bodies_; });
  }
  std::vector<Sent> sent() { return read<std::vector<Sent>>([this] { return sent_; }); }

  bool waitForBodies(std::size_t count, int timeoutMs = 5000) {
    // Counts run from construction, so waiting for N means N bodies in total, not N more.
    return waitFor([&] { return bodies_.size() >= count; }, timeoutMs);
  }
  bool waitForDisconnects(std::size_t count, int timeoutMs = 5000) {
    return waitFor([&] { return disconnects_.size() >= count; }, timeoutMs);
  }
  bool waitForReconnects(int count, int timeoutMs = 8000) {
    return waitFor([&] { return reconnected_ >= count; }, timeoutMs);
  }
  bool waitForSent(std::size_t count, int timeoutMs = 5000) {
    return waitFor([&] { return sent_.size() >= count; }, timeoutMs);
  }

 protected:
  void OnConnected() override { note([this] { ++connected_; }); }
  void OnReconnected() override { note([this] { ++reconnected_; }); }
  void OnRecv(const BufferPtr& body) override {
    {
      std::unique_lock lock(holdLock_);
      // Blocks the calling pool thread while holding_ is true, standing in for a slow consumer.
      holdReleased_.wait(lock, [this] { return !holding_; });
    }
    // running includes this call, and peak_ keeps the largest value seen; two threads inside at
    // once give 2.
    const int running = ++inRecv_;
    if (slowRecv_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    note([&] {
      peak_ = std::max(peak_, running);
      bodies_.emplace_back(body->data(), body->data() + body->size());
    });
    --inRecv_;
    // The body was already recorded above, so a throwing call still shows in bodies(). inRecv_ was
    // decremented before the throw, so the count stays balanced.
    if (throwsLeft_ > 0) {
      --throwsLeft_;
      throw std::runtime_error("callback failure");
    }
  }
  void OnSent(const BufferPtr& buffer, std::int32_t remaining) override {
    note([&] { sent_.push_back({buffer->size(), remaining}); });
  }
  void OnDisconnected(const boost::system::error_code& error) override {
    note([&] { disconnects_.push_back(error); });
  }

 private:
  // Notifying after the lock is released lets woken waiters take lock_ at once.
  void note(const std::function<void()>& change) {
    {
      std::lock_guard lock(lock_);
      change();
    }
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  int connected_ = 0;
  int reconnected_ = 0;
  std::vector<boost::system::error_code> disconnects_;
  std::vector<std::vector<std::uint8_t>> bodies_;
  std::vector<Sent> sent_;
  // Atomics because OnRecv may run on several callback threads at once; peak_ is only touched
  // inside note(), under lock_.
  std::atomic<int> throwsLeft_{0};
  std::atomic<int> inRecv_{0};
  int peak_ = 0;
  std::mutex holdLock_;
  std::condition_variable holdReleased_;
  bool holding_ = false;

 public:
  // Public so tests can set it directly; it is read on every OnRecv.
  std::atomic<bool> slowRecv_{false};  // OnRecv takes 20 ms
};

}  // namespace mc::test
