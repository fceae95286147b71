/*
 * Keeps a map of joined panes under increasing ids. Each turn holds the one lock while it samples
 * every pane into a reused vector, passes the samples with the load reading to OverloadPolicy, and
 * applies only the changes that alter a pane's stored key-frames-only flag. Start creates the
 * worker thread once and loops sleep-then-Turn; Stop takes the thread out under the lock and stops
 * it after releasing it.
 */
#include "media/DecodeGovernor.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

#include "core/OThread.h"
#include "core/SystemLoad.h"

DecodeGovernor::DecodeGovernor(LoadProbe loadProbe) : loadProbe_(std::move(loadProbe)) {
  if (!loadProbe_)
    loadProbe_ = [sampler = std::make_shared<mc::CpuLoadSampler>()] { return sampler->sample(); };
}

DecodeGovernor::~DecodeGovernor() { Stop(); }

std::uint64_t DecodeGovernor::Join(IGovernedPane* pane) {
  std::lock_guard guard(lock_);
  const std::uint64_t id = nextId_++;
  panes_[id] = Entry{pane, false};
  return id;
}

void DecodeGovernor::Leave(std::uint64_t id) {
  std::lock_guard guard(lock_);
  panes_.erase(id);
}

bool DecodeGovernor::Start() {
  std::lock_guard guard(lock_);
  if (thread_ && thread_->running()) return true;
  if (!thread_) thread_ = OThread::create();
  return thread_->start("decodeGovernor", [this] {
    for (;;) {
      boost::this_thread::sleep_for(boost::chrono::milliseconds(kTurnMs));  // an interruption point
      Turn();
    }
  });
}

void DecodeGovernor::Stop() {
  std::shared_ptr<OThread> thread;
  {
    std::lock_guard guard(lock_);
    // Releasing the lock before stopping lets a running Turn, which takes the same lock, finish.
    thread.swap(thread_);
  }
  if (thread) thread->stop();
}

void DecodeGovernor::Turn() {
  std::lock_guard guard(lock_);
  samples_.clear();
  for (auto& [id, entry] : panes_) {
    const IGovernedPane::Sample sample = entry.pane->TakeSample();
    samples_.push_back(OverloadPolicy::Pane{id, sample.area, sample.exempt, entry.keyFramesOnly,
                                            sample.lateness.worstMs, sample.lateness.lastMs,
                                            sample.lateness.trimmed, sample.lateness.bestMs,
                                            sample.lateness.frames});
  }
  for (const OverloadPolicy::Change& change : policy_.Turn(samples_, loadProbe_())) {
    auto found = panes_.find(change.id);
    // Ids no longer joined and changes that match the stored flag are skipped, so a pane is called
    // only on a real switch.
    if (found == panes_.end() || found->second.keyFramesOnly == change.keyFramesOnly) continue;
    found->second.keyFramesOnly = change.keyFramesOnly;
    found->second.pane->SetKeyFramesOnly(change.keyFramesOnly);
  }
}

std::size_t DecodeGovernor::paneCount() const {
  std::lock_guard guard(lock_);
  return panes_.size();
}

std::size_t DecodeGovernor::degradedCount() const {
  std::lock_guard guard(lock_);
  std::size_t count = 0;
  for (const auto& [id, entry] : panes_) count += entry.keyFramesOnly ? 1 : 0;
  return count;
}
