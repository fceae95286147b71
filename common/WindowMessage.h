#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

namespace mc {

// Opaque handle of a live window; 0 is "no window". ui/ hands them out and
// keeps the registry; code outside ui/ only stores and posts to them.
using WindowHandle = std::uintptr_t;
inline constexpr WindowHandle kNoWindow = 0;

// The payload type of message `Id`: `type` is void for a message that carries
// none (wParam and lParam only), else the type the poster makes and the
// receiver reads. The program's messages are listed in common/Messages.h, a
// library's own messages beside the window class that handles them. A message
// without an entry cannot be made with message<Id> or posted with post<Id>.
template <std::uint32_t Id>
struct MessagePayload;

template <typename T>
struct Carries {
  using type = T;
};

template <std::uint32_t Id>
using PayloadOf = typename MessagePayload<Id>::type;

class WindowMessage;
template <std::uint32_t Id>
std::shared_ptr<PayloadOf<Id>> payload(const WindowMessage& message);

// A posted window message. A heap payload (a `CameraAbility`, a node/state
// pair ...) belongs to the receiver once delivered and is freed with the
// message when the target window is gone. It is put in by message<Id> and
// read by payload<Id>, both typed by the message's entry in the table.
class WindowMessage {
 public:
  WindowMessage() = default;
  // A message without payload (the window library's own: timers, sizes ...).
  WindowMessage(std::uint32_t id, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
      : id(id), wParam(wParam), lParam(lParam) {}

  template <std::uint32_t Id, typename T>
  static WindowMessage withPayload(std::shared_ptr<T> payload, std::uintptr_t wParam, std::intptr_t lParam) {
    static_assert(std::is_same_v<T, PayloadOf<Id>>, "the message table names another payload for this message");
    WindowMessage made(Id, wParam, lParam);
    made.payload_ = std::move(payload);
    return made;
  }

  std::uint32_t id = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;

 private:
  template <std::uint32_t Id>
  friend std::shared_ptr<PayloadOf<Id>> payload(const WindowMessage& message);

  std::shared_ptr<void> payload_;
};

// Message `Id` without payload.
template <std::uint32_t Id>
  requires std::is_void_v<PayloadOf<Id>>
WindowMessage message(std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
  return WindowMessage(Id, wParam, lParam);
}

// Message `Id` with its payload.
template <std::uint32_t Id>
  requires(!std::is_void_v<PayloadOf<Id>>)
WindowMessage message(std::shared_ptr<PayloadOf<Id>> payload, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
  return WindowMessage::withPayload<Id>(std::move(payload), wParam, lParam);
}

// Message `Id` with a payload made from `value`.
template <std::uint32_t Id>
  requires(!std::is_void_v<PayloadOf<Id>>)
WindowMessage message(PayloadOf<Id> value, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
  return message<Id>(std::make_shared<PayloadOf<Id>>(std::move(value)), wParam, lParam);
}

// The payload of a message `Id`; null when the message is another one or
// carries none.
template <std::uint32_t Id>
std::shared_ptr<PayloadOf<Id>> payload(const WindowMessage& message) {
  static_assert(!std::is_void_v<PayloadOf<Id>>, "this message carries no payload");
  if (message.id != Id) return nullptr;
  return std::static_pointer_cast<PayloadOf<Id>>(message.payload_);
}

// Delivers a message to a window on the UI thread. Returns false when the
// message was dropped (no hook installed, window closed).
using PostMessageHook = std::function<bool(WindowHandle, WindowMessage)>;

// Installs the process-wide hook (ui/ installs its window registry at start-up;
// tests install a recording hook). Passing an empty function removes it.
// Returns once no thread is still inside the previous hook, so its owner may
// be destroyed right after. A hook must not call setPostMessageHook.
void setPostMessageHook(PostMessageHook hook);

// Posts from any thread; never blocks on the receiving window.
bool postMessage(WindowHandle window, WindowMessage message);

// Posts message `Id` (with its payload, when it carries one); the arguments
// are those of message<Id>.
template <std::uint32_t Id, typename... Args>
bool post(WindowHandle window, Args&&... args) {
  return postMessage(window, message<Id>(std::forward<Args>(args)...));
}

}  // namespace mc
