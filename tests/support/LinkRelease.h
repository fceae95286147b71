#pragma once
#include <memory>

#include "tests/support/Eventually.h"

namespace mc::test {

// Closes a link and waits until nothing holds it any more: its pending
// handlers (reads, timers, callbacks) have let go. A test does this before it
// stops the pools the link runs on: a handler still queued in a stopped pool
// keeps the link, and through it the pool, alive to the end of the process.
template <typename T>
bool closeAndAwaitRelease(std::shared_ptr<T>& link) {
  if (!link) return true;
  std::weak_ptr<T> watch = link;
  link->close();
  link.reset();
  return eventually([&] { return watch.expired(); });
}

}  // namespace mc::test
