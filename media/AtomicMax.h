#pragma once
#include <atomic>
#include <functional>

// Raises `target` to `value` when `value` is larger; safe against other
// raisers and against a reader that swaps the target back to zero.
template <typename T>
void raiseAtomic(std::atomic<T>& target, T value) {
  T seen = target.load();
  while (value > seen && !target.compare_exchange_weak(seen, value)) {
  }
}

// Lowers `target` to `value` when `value` is smaller by `less`; safe against
// other lowerers and against a reader that swaps the target back.
template <typename T, typename Less = std::less<T>>
void lowerAtomic(std::atomic<T>& target, T value, Less less = {}) {
  T seen = target.load();
  while (less(value, seen) && !target.compare_exchange_weak(seen, value)) {
  }
}
