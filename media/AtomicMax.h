#pragma once
#include <atomic>

// Raises `target` to `value` when `value` is larger; safe against other
// raisers and against a reader that swaps the target back to zero.
template <typename T>
void raiseAtomic(std::atomic<T>& target, T value) {
  T seen = target.load();
  while (value > seen && !target.compare_exchange_weak(seen, value)) {
  }
}

// Lowers `target` to `value` when `value` is smaller; safe against other
// lowerers and against a reader that swaps the target back.
template <typename T>
void lowerAtomic(std::atomic<T>& target, T value) {
  T seen = target.load();
  while (value < seen && !target.compare_exchange_weak(seen, value)) {
  }
}
