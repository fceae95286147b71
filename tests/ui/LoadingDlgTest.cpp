// The waiting window: what closes it, and the work it waits for.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>

#include "common/AutoResetEvent.h"
#include "common/Messages.h"
#include "core/ThreadPool.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/LoadingDlg.h"
#include "ui/lib/WindowRegistry.h"

namespace {

using mc::test::waitUntil;

// Two separate dialogs. In the first, MSG_CLOSE_WAIT is posted before ShowModal and waits in the
// queue until the modal loop takes it. Both end with 1. The close parameter is the message's 77,
// or 0 when the timer closes the dialog.
TEST(LoadingDlg, ClosesOnItsMessageKeepingTheParameterOrOnItsTimer) {
  {
    CLoadingDlg wait;
    ASSERT_TRUE(wait.CreateOver(mc::kNoWindow));
    EXPECT_EQ(wait.GetWidget()->objectName(), "请稍后");
    EXPECT_EQ(wait.GetWidget()->windowTitle(), "等待");
    mc::post<mc::msg::MSG_CLOSE_WAIT>(wait.GetHWND(), 77);
    EXPECT_EQ(wait.ShowModal(), 1);
    EXPECT_EQ(wait.closeParam(), 77u);
  }
  {
    CLoadingDlg wait;
    ASSERT_TRUE(wait.CreateOver(mc::kNoWindow));
    // A kCloseTimer of 50 ms closes the dialog with no message, so closeParam stays 0.
    ASSERT_TRUE(wait.SetTimer(CLoadingDlg::kCloseTimer, 50));
    EXPECT_EQ(wait.ShowModal(), 1);
    EXPECT_EQ(wait.closeParam(), 0u);
  }
}

// Neither Escape nor the widget's close() may end the wait. Neither may a message id one past
// MSG_CLOSE_WAIT nor timer 7. Only the real close message ends it.
TEST(LoadingDlg, TheOperatorCannotEndTheWait) {
  CLoadingDlg wait;
  ASSERT_TRUE(wait.CreateOver(mc::kNoWindow));
  wait.ShowWindow();
  QTest::keyClick(wait.GetWidget(), Qt::Key_Escape);
  wait.GetWidget()->close();
  EXPECT_FALSE(wait.IsClosed());
  // Other ids and other timers leave it open too.
  mc::postMessage(wait.GetHWND(), mc::WindowMessage(mc::msg::MSG_CLOSE_WAIT + 1));
  wait.SetTimer(7, 10);
  // Gives the queued wrong message and the 10 ms timer time to be handled before IsClosed is
  // checked.
  mc::test::spinFor(100);
  EXPECT_FALSE(wait.IsClosed());
  mc::post<mc::msg::MSG_CLOSE_WAIT>(wait.GetHWND());
  EXPECT_EQ(wait.ShowModal(), 1);
}

TEST(LoadingDlg, RunsTheWorkOnThePoolAndEndsWithIt) {
  auto pool = ThreadPool::create(2);
  std::atomic<bool> done{false};
  std::thread::id worker;
  bool shownWhileWorking = false;
  mc::AutoResetEvent shown;
  mc::test::whenWindowShown(
      "请稍后",
      [&](QWidget*) {
        // Read inside the shown callback; the work cannot have set done yet, because it blocks on
        // shown.
        shownWhileWorking = !done;
        shown.set();
      },
      10000);
  const int result = CLoadingDlg::RunWhile(mc::kNoWindow, *pool, [&] {
    worker = std::this_thread::get_id();
    shown.wait(10000);  // the work lasts until the waiting window is up
    done = true;
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(done) << "returns only after the work";
  EXPECT_TRUE(shownWhileWorking);
  // The work ran on a pool thread, not on the test's own thread.
  EXPECT_NE(worker, std::this_thread::get_id());
  // Work that throws still ends the wait.
  EXPECT_EQ(CLoadingDlg::RunWhile(mc::kNoWindow, *pool, [] { throw std::runtime_error("refused"); }), 1);
  pool->stop();
}

}  // namespace
