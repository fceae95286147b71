// The window-handle registry: posted messages cross threads to the UI thread,
// are dropped for closed windows, and free their payload exactly once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Messages.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lib/WindowRegistry.h"

namespace {

using mc::test::spinFor;
using mc::test::waitUntil;

// A payload that counts how often it is freed.
std::shared_ptr<std::string> countedPayload(std::atomic<int>& frees) {
  // The deleter holds frees by reference, so the counter must outlive the last owner of the
  // payload; each test keeps it on its stack until it has waited for queued messages to be
  // delivered or dropped.
  return std::shared_ptr<std::string>(new std::string("seven"), [&frees](std::string* p) {
    delete p;
    ++frees;
  });
}

// One delivered message, recorded inside the handler so that onUiThread shows the thread the
// handler actually ran on.
struct Received {
  std::uint32_t id;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  bool onUiThread;
};

// Four workers post 500 messages each, with wParam as the worker index and lParam as its sequence
// number, so worker 2 sends (2,0), (2,1) up to (2,499).
TEST(WindowRegistry, MessagesFromWorkerThreadsArriveOnTheUiThreadInOrder) {
  std::vector<Received> received;
  ui::MessageReceiver receiver([&](const mc::WindowMessage& m) {
    received.push_back({m.id, m.wParam, m.lParam, QThread::currentThread() == qApp->thread()});
  });
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value so each worker keeps its own index while the loop variable moves on.
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(mc::post<mc::msg::MSG_WELCOME_PROGRESS>(receiver.handle(), t, i));
    });
  }
  // Joining first means every post has returned, so the wait below covers only delivery.
  for (auto& w : workers) w.join();
  // The handler appends one entry per message, so the size reaches 4 * 500 = 2000 only when every
  // posted message has been handled.
  ASSERT_TRUE(waitUntil([&] { return received.size() == kThreads * kPerThread; }));
  // next[t] is the lParam expected next from worker t; only the order within one worker is
  // checked, not how workers interleave.
  std::vector<std::intptr_t> next(kThreads, 0);
  for (const Received& r : received) {
    EXPECT_TRUE(r.onUiThread);
    EXPECT_EQ(r.id, mc::msg::MSG_WELCOME_PROGRESS);
    // Asserted rather than expected so that a bad wParam cannot index past the end of next.
    ASSERT_LT(r.wParam, static_cast<std::uintptr_t>(kThreads));
    EXPECT_EQ(r.lParam, next[r.wParam]++) << "messages of one thread keep their order";
  }
}

// Each way a message can meet a closed window: the payload is freed exactly
// once and the handler never sees the message.
TEST(WindowRegistry, MessagesToClosedWindowsAreDroppedAndFreedOnce) {
  // The three points at which a window can close relative to a queued message; the payload must be
  // freed once in each.
  enum class Close { BeforePost, AfterPostBeforeDelivery, ReceiverDestroyedWhileQueued };
  for (Close when : {Close::BeforePost, Close::AfterPostBeforeDelivery, Close::ReceiverDestroyedWhileQueued}) {
    // The trace shows the case as its enumerator index, 0 to 2.
    SCOPED_TRACE(static_cast<int>(when));
    std::atomic<int> frees{0};
    int handled = 0;
    auto receiver = std::make_unique<ui::MessageReceiver>([&](const mc::WindowMessage&) { ++handled; });
    // The handle is copied out because the third case destroys the receiver, and isWindow is still
    // checked afterwards.
    const mc::WindowHandle handle = receiver->handle();
    bool posted = false;
    switch (when) {
      case Close::BeforePost:
        ui::unregisterWindow(handle);
        posted = mc::post<mc::msg::MSG_MENU_COMMAND>(handle, countedPayload(frees));
        EXPECT_FALSE(posted);
        EXPECT_EQ(frees, 1) << "a refused message is freed at once";
        break;
      case Close::AfterPostBeforeDelivery:
        posted = mc::post<mc::msg::MSG_MENU_COMMAND>(handle, countedPayload(frees));
        EXPECT_TRUE(posted);
        ui::unregisterWindow(handle);
        break;
      case Close::ReceiverDestroyedWhileQueued:
        posted = mc::post<mc::msg::MSG_MENU_COMMAND>(handle, countedPayload(frees));
        EXPECT_TRUE(posted);
        receiver.reset();
        break;
    }
    // In the two cases where the post succeeded, the message is already queued; spinning lets it
    // reach the UI thread and be dropped there.
    spinFor(30);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(frees, 1);
    EXPECT_FALSE(ui::isWindow(handle));
  }
}

TEST(WindowRegistry, DeliveredPayloadIsFreedOnceAfterTheHandler) {
  std::atomic<int> frees{0};
  std::string seenValue;
  // It starts at -1 so that a handler that never ran cannot pass for one that saw zero frees.
  int freesDuringHandler = -1;
  ui::MessageReceiver receiver([&](const mc::WindowMessage& m) {
    seenValue = *mc::payload<mc::msg::MSG_MENU_COMMAND>(m);
    freesDuringHandler = frees;
  });
  // Posting from a thread that is then joined leaves the queued message as the only owner of the
  // payload.
  std::thread([&] { mc::post<mc::msg::MSG_MENU_COMMAND>(receiver.handle(), countedPayload(frees)); })
      .join();
  ASSERT_TRUE(waitUntil([&] { return frees == 1; }));
  EXPECT_EQ(seenValue, "seven");
  // Zero frees inside the handler shows the payload was still alive while the handler read it.
  EXPECT_EQ(freesDuringHandler, 0);
  // A second spin catches a late extra free after the first one was seen.
  spinFor(20);
  EXPECT_EQ(frees, 1);
}

TEST(WindowRegistry, HandlesAreNeverReused) {
  mc::WindowHandle first;
  {
    ui::MessageReceiver a([](const mc::WindowMessage&) {});
    first = a.handle();
    EXPECT_TRUE(ui::isWindow(first));
  }
  int reachedSecond = 0;
  ui::MessageReceiver b([&](const mc::WindowMessage&) { ++reachedSecond; });
  EXPECT_NE(b.handle(), first);
  EXPECT_FALSE(ui::isWindow(first));
  // Posts to the closed handle and to kNoWindow are both refused; reachedSecond staying 0 shows
  // that neither message reached b.
  EXPECT_FALSE(mc::post<mc::msg::MSG_CLOSE_WAIT>(first));
  EXPECT_FALSE(mc::post<mc::msg::MSG_CLOSE_WAIT>(mc::kNoWindow));
  spinFor(20);
  EXPECT_EQ(reachedSecond, 0);
}

// Workers keep posting while the UI thread opens and closes receivers; every
// payload is freed exactly once, whatever the interleaving.
TEST(WindowRegistry, PostingRacesWithClosingWindows) {
  std::atomic<int> frees{0};
  // Every post attempt is counted, refused or queued, so frees == posts means each payload was
  // freed exactly once on both paths.
  std::atomic<int> posts{0};
  // Workers reread target on each post; until the first round sets it, it holds kNoWindow and
  // every post is refused.
  std::atomic<mc::WindowHandle> target{mc::kNoWindow};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop) {
        // The result is ignored on purpose, because a refused post must free its payload just as a
        // delivered one does.
        mc::post<mc::msg::MSG_MENU_COMMAND>(target.load(), countedPayload(frees));
        ++posts;
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // keep the queue short
      }
    });
  }
  int handled = 0;
  // Each round waits briefly for at least one new delivery but goes on without one. The receiver
  // is destroyed at the end of the round while target still names it, so workers keep posting to a
  // closed handle.
  for (int round = 0; round < 100; ++round) {
    auto receiver = std::make_unique<ui::MessageReceiver>([&](const mc::WindowMessage&) { ++handled; });
    target = receiver->handle();
    const int before = handled;
    waitUntil([&] { return handled > before; }, 20);
    // Odd rounds close the window with messages still arriving; even ones
    // destroy the receiver with messages still queued.
    if (round % 2) {
      ui::unregisterWindow(receiver->handle());
      // Processing events here lets messages already queued for the unregistered window be dropped
      // before the receiver itself is destroyed.
      QCoreApplication::processEvents();
    }
  }
  stop = true;
  for (auto& w : workers) w.join();
  // Once the workers are joined, spinning drains whatever is still queued for the last, destroyed
  // receiver before frees is compared.
  spinFor(20);
  EXPECT_EQ(frees.load(), posts.load());
  EXPECT_GT(handled, 0);
}

}  // namespace
