/*
 * Runs one io_service on several OThreads. post wraps each task in interruption points. stop
 * releases the keep-alive work, stops the service and then joins every thread.
 */
#include "core/ThreadPool.h"

#include <boost/thread/thread.hpp>
#include <string>

#include "core/OLog.h"
#include "core/OThread.h"

std::shared_ptr<ThreadPool> ThreadPool::create(int threadCount, const std::string& name) {
  return std::make_shared<ThreadPool>(threadCount, name);
}

ThreadPool::ThreadPool(int threadCount, const std::string& name)
    : service_(std::make_shared<boost::asio::io_service>()),
      keepAlive_(std::make_shared<boost::asio::io_service::work>(*service_)) {
  for (int i = 0; i < threadCount; ++i) {
    auto thread = OThread::create();
    auto service = service_;
    // E.g. three threads without a name give 3_threadPoolLogin_0 to 3_threadPoolLogin_2; with the
    // name cam they give cam_0 to cam_2.
    const std::string threadName = name.empty()
                                       ? std::to_string(threadCount) + "_threadPoolLogin_" + std::to_string(i)
                                       : name + "_" + std::to_string(i);
    if (thread->start(threadName, [service] { serve(*service); })) threads_.push_back(std::move(thread));
  }
  // Threads that failed to start are left out of the count.
  threadCount_ = static_cast<int>(threads_.size());
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::serve(boost::asio::io_service& service) {
  for (;;) {
    try {
      // run rethrows a handler's exception, and the loop calls run again to resume the queue;
      // interruption is rethrown so OThread treats it as a normal end.
      service.run();
      return;  // stopped
    } catch (const boost::thread_interrupted&) {
      throw;  // stop() ends the thread
    } catch (const std::exception& error) {
      LOG_ERROR("pool task failed: %s; the thread goes on", error.what());
    } catch (...) {
      LOG_ERROR("pool task failed; the thread goes on");
    }
  }
}

void ThreadPool::post(std::function<void()> task) {
  if (!service_) return;
  service_->post([task = std::move(task)] {
    boost::this_thread::interruption_point();
    task();
    boost::this_thread::interruption_point();
  });
}

void ThreadPool::stop() {
  // Dropping the work object first lets run return once idle; stop then ends it at once.
  keepAlive_.reset();
  if (service_) service_->stop();
  for (auto& thread : threads_) thread->stop();
}

int ThreadPool::runningThreads() const {
  int count = 0;
  for (const auto& thread : threads_) count += thread->running() ? 1 : 0;
  return count;
}
