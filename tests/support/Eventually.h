#pragma once
#include <chrono>
#include <thread>

namespace mc::test {

// Waits until `predicate` holds, checking every 5 ms, for at most `limit`;
// the last check comes after the limit. Tests wait for conditions with it,
// never for a fixed time that a loaded machine may outlast.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return predicate();
}

}  // namespace mc::test
