#include "common/WindowMessage.h"

#include <mutex>
#include <shared_mutex>

namespace mc {
namespace {

// The hook is swapped rarely (start-up, shutdown, tests) and called on every
// post from any thread. A call holds the lock shared for its whole length, so
// swapping the hook waits for calls in flight: whatever the old hook refers to
// may be destroyed as soon as setPostMessageHook returns.
std::shared_mutex hookMutex;
PostMessageHook currentHook;

}  // namespace

void setPostMessageHook(PostMessageHook hook) {
  PostMessageHook previous;
  {
    std::unique_lock lock(hookMutex);
    previous.swap(currentHook);
    currentHook = std::move(hook);
  }
  // `previous` (and what it captured) is released outside the lock.
}

bool postMessage(WindowHandle window, WindowMessage message) {
  if (window == kNoWindow) return false;
  std::shared_lock lock(hookMutex);
  if (!currentHook) return false;
  return currentHook(window, std::move(message));
}

}  // namespace mc
