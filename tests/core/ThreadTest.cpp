/*
 * Tests OThread and ThreadPool through their visible state and the log files they write. Each test
 * points the shared AppContext at a fresh temporary folder, so the per-thread logs under its Log
 * subfolder can be read back. OThread is checked for restarting a thread that is still running and
 * for an exception that escapes its body. ThreadPool is checked for how it names its log files,
 * for surviving tasks that throw, for refusing work after stop, and for being destroyed from one
 * of its own tasks. Every test that reads a log calls stop first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/AutoResetEvent.h"
#include "core/AppContext.h"
#include "core/OLog.h"
#include "core/OThread.h"
#include "core/ThreadPool.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

using mc::test::readFile;
using mc::test::TempFolder;

namespace {

using mc::test::eventually;

// Lists the entries directly inside the Log subfolder of `folder`; the directory iterator throws
// if that subfolder does not exist, which fails the calling test.
std::set<std::string> logFiles(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/Log"))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

TEST(OThread, StartOnARunningThreadInterruptsAndJoinsItFirst) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  auto thread = OThread::create();
  std::atomic<bool> firstEnded{false};
  mc::AutoResetEvent firstRunning;
  // The first body never returns by itself. The sleep is a boost interruption point, so only an
  // interruption ends the body, and the Guard's destructor records that end while the stack
  // unwinds.
  ASSERT_TRUE(thread->start("restart", [&] {
    struct Guard {
      std::atomic<bool>& flag;
      ~Guard() { flag = true; }
    } guard{firstEnded};
    firstRunning.set();
    for (;;) boost::this_thread::sleep_for(boost::chrono::milliseconds(10));
  }));
  // Waits until the first body is surely running, so the second start meets a live thread.
  ASSERT_TRUE(firstRunning.wait(5000));
  EXPECT_TRUE(thread->running());

  std::atomic<bool> secondRan{false};
  ASSERT_TRUE(thread->start("restart", [&] { secondRan = true; }));
  // This is checked right after start returns. The first body must already have unwound, which
  // shows that start joined it rather than only asking it to stop.
  EXPECT_TRUE(firstEnded) << "start returned before the first thread was joined";
  thread->stop();
  // This is checked only after stop, which waits for the second body to finish.
  EXPECT_TRUE(secondRan);
  EXPECT_FALSE(thread->running());
  EXPECT_EQ(readFile(temp.file("Log/restart.txt")).find("线程异常退出"), std::string::npos)
      << "an interruption asked for by stop is a normal end, not an alarm";
}

TEST(OThread, AnEscapingExceptionIsLoggedAndEndsOnlyThatThread) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  auto thread = OThread::create();
  // The body throws a std::runtime_error. The test expects an error line naming the thread in that
  // thread's own log file, and the test process keeps running.
  ASSERT_TRUE(thread->start("thrower", [] { throw std::runtime_error("boom"); }));
  thread->stop();
  EXPECT_NE(readFile(temp.file("Log/thrower.txt")).find("[Error:] 线程异常退出！thrower"), std::string::npos);
}

TEST(ThreadPool, NamesItsThreadsAndLogsEachToItsOwnFile) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  auto pool = ThreadPool::create(5);
  ASSERT_EQ(pool->threadCount(), 5);
  // Five tasks that wait for each other occupy all five threads at once.
  std::mutex mutex;
  std::condition_variable allArrived;
  int arrived = 0;
  for (int i = 0; i < 5; ++i) {
    pool->post([&] {
      // Each task logs before it blocks, so every one of the five threads writes to its own log
      // file.
      LOG_PROMPT("task");
      std::unique_lock lock(mutex);
      ++arrived;
      allArrived.notify_all();
      // The five-second limit ends the wait if fewer than five threads take the tasks, so a faulty
      // pool cannot hang the test.
      allArrived.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 5; });
    });
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return arrived == 5;
  }));
  pool->stop();
  // A file name is made of the pool size, a fixed middle part and the thread index counted from 0,
  // so a pool of five gives 5_threadPoolLogin_0 up to 5_threadPoolLogin_4.
  EXPECT_EQ(logFiles(temp.path()),
            (std::set<std::string>{"5_threadPoolLogin_0.txt", "5_threadPoolLogin_1.txt", "5_threadPoolLogin_2.txt",
                                   "5_threadPoolLogin_3.txt", "5_threadPoolLogin_4.txt"}));
}

// A failing task must not cost its thread: the links' I/O pool has one.
TEST(ThreadPool, ThrowingTasksAreLoggedAndThePoolKeepsEveryThread) {
  // `threads` is the pool size; `logged` is the text expected in some thread's log once `failing`
  // has thrown.
  struct Case {
    const char* name;
    int threads;
    std::function<void()> failing;
    const char* logged;
  };
  // The first case throws a std::exception, whose message should appear in the log. The second
  // throws an int, for which a fixed text is expected instead.
  const std::vector<Case> cases = {
      {"one thread, std::exception", 1, [] { throw std::runtime_error("task failed"); }, "task failed"},
      {"five threads, anything else", 5, [] { throw 42; }, "pool task failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    AppContext::instance().setAppFolder(temp.path());
    auto pool = ThreadPool::create(c.threads);
    // Waits until every thread is up, so the later count is compared against a full pool rather
    // than one still starting.
    ASSERT_TRUE(eventually([&] { return pool->runningThreads() == c.threads; }));
    for (int i = 0; i < 3; ++i) pool->post(c.failing);
    // Handlers posted straight to the service (as the links do) are covered too.
    pool->service().post(c.failing);
    std::atomic<int> done{0};
    // Twenty counting tasks follow the failures. If all of them run, the threads that caught the
    // exceptions went on taking work.
    for (int i = 0; i < 20; ++i) pool->post([&] { ++done; });
    EXPECT_TRUE(eventually([&] { return done == 20; })) << "the queue is still served";
    EXPECT_EQ(pool->runningThreads(), c.threads);
    pool->stop();
    EXPECT_EQ(pool->runningThreads(), 0);
    std::string logs;
    // The throwing tasks may have run on any thread, so the logs of all threads are joined
    // together before searching.
    for (int i = 0; i < c.threads; ++i)
      logs += readFile(temp.file("Log/" + std::to_string(c.threads) + "_threadPoolLogin_" + std::to_string(i) + ".txt"));
    EXPECT_NE(logs.find(c.logged), std::string::npos) << logs;
    EXPECT_EQ(logs.find("线程异常退出"), std::string::npos) << "no thread ended, neither by a task nor by stop";
  }
}

TEST(ThreadPool, TasksPostedAfterStopNeverRun) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  auto pool = ThreadPool::create(2);
  // The pool is stopped before anything is posted to it.
  pool->stop();
  std::atomic<bool> ran{false};
  pool->post([&] { ran = true; });
  // The 50 ms pause gives a live thread time to run the task, so `ran` staying false means that no
  // thread ran it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ran);
  EXPECT_EQ(pool->runningThreads(), 0);
}

TEST(ThreadPool, TwoOneThreadPoolsShareOneLogFile) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  // Both one-thread pools produce the name 1_threadPoolLogin_0.txt, because the name holds only
  // the pool size and the thread index.
  auto first = ThreadPool::create(1);
  auto second = ThreadPool::create(1);
  mc::AutoResetEvent done;
  first->post([&] { LOG_PROMPT("from the first pool"); done.set(); });
  // The test waits for the first task before posting the second, so one AutoResetEvent can serve
  // both posts.
  ASSERT_TRUE(done.wait(5000));
  second->post([&] { LOG_PROMPT("from the second pool"); done.set(); });
  ASSERT_TRUE(done.wait(5000));
  first->stop();
  second->stop();
  const std::string text = readFile(temp.file("Log/1_threadPoolLogin_0.txt"));
  EXPECT_NE(text.find("from the first pool"), std::string::npos);
  EXPECT_NE(text.find("from the second pool"), std::string::npos);
}

// The last owner of a pool can be one of its own tasks (a connection whose
// callbacks run on the pool is released by its last callback). Stopping then
// interrupts the calling thread itself; joining the others must not turn that
// request into an exception inside the destructor (which would terminate).
TEST(ThreadPool, ThePoolsLastOwnerMayBeOneOfItsOwnTasks) {
  TempFolder temp;
  AppContext::instance().setAppFolder(temp.path());
  auto pool = ThreadPool::create(3);
  // The weak_ptr watches the pool without keeping it alive.
  std::weak_ptr<ThreadPool> watch = pool;
  mc::AutoResetEvent go, released;
  std::atomic<bool> after{false};
  // The task holds its own copy of the shared_ptr, and `mutable` lets the lambda reset that copy.
  pool->post([owner = pool, &go, &released, &after]() mutable {
    go.wait(5000);
    owner.reset();  // the pool's destructor runs here, on the pool's own thread
    released.set();
    boost::this_thread::interruption_point();  // the stop request ends this thread here
    after = true;
  });
  // Dropping the test's reference leaves the task's copy as the last owner. `go` releases the task
  // only after that, so its reset really destroys the pool.
  pool.reset();
  go.set();
  ASSERT_TRUE(released.wait(5000));
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
  // The short pause gives the task time to reach its interruption point before `after` is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(after) << "the thread that stopped its own pool ends at its next interruption point";
}
