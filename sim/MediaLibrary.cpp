/*
 * Codes video and audio loops on a pool of worker threads and keeps them, so that each distinct
 * key is coded once. A request takes lock_ and checks the kept loops: on a hit `done` runs at once
 * on the caller's thread; on a miss the callback joins a waiting list, and only the first waiter
 * posts a coding job. The job stores a successful loop and then hands the loop or the error to
 * every waiter outside the lock. Video loops are bounded by the least-recently-used list
 * videoUse_; audio loops stay until the library is destroyed.
 */
#include "sim/MediaLibrary.h"

#include <algorithm>

namespace sim {

VideoLoop makeVideoLoop(const VideoKey& key) {
  VideoLoop loop;
  loop.key = key;
  loop.keyInterval = key.fps;
  // At 25 fps this is 50 pictures per loop.
  const int frames = kLoopSeconds * key.fps;
  const TestPicture picture(key.width, key.height, key.number, key.ptz, key.playback, key.detailed);
  // The key interval equals the frame rate, so a key frame is due once a second.
  VideoEncoder encoder(key.width, key.height, key.fps, key.bitrateKbps, loop.keyInterval);
  I420Picture raw;
  // The first pass lets the rate control settle; the second is kept.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < frames; ++i) {
      picture.render(i, frames, raw);
      EncodedPicture coded = encoder.encode(raw);
      if (pass == 1) loop.frames.push_back(std::move(coded));
    }
  // The loop is replayed from its first picture, and a viewer can only start decoding there if it
  // is a key frame.
  if (!loop.frames.front().key) throw EncoderError("x264: the loop does not open with a key frame");
  return loop;
}

int bitrateForLevel(int configuredKbps, int level) {
  // Level 3 keeps the configured rate, and levels outside 1-5 take the nearest end. For example,
  // 256 kbps gives 64 at level 1 and 512 at level 5; 40 kbps at level 1 gives 10, which is raised
  // to 16.
  static const int kPercent[5] = {25, 50, 100, 150, 200};
  const int percent = kPercent[std::clamp(level, 1, 5) - 1];
  return std::max(16, configuredKbps * percent / 100);
}

MediaLibrary::MediaLibrary(int threads, std::size_t keptVideoLoops) : keptVideoLoops_(keptVideoLoops) {
  // There is at least one worker even when `threads` is zero or negative.
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
}

MediaLibrary::~MediaLibrary() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the lock so that a worker between its predicate check and its wait cannot miss it.
    stopping_ = true;
  }
  wake_.notify_all();
  // work() returns as soon as it sees stopping_, whether or not jobs remain queued.
  for (auto& t : threads_) t.join();
}

void MediaLibrary::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void MediaLibrary::work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The predicate covers spurious wakeups and jobs posted before this thread began waiting.
      wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so callers and other workers can proceed; jobs take lock_ again
    // themselves when they store results.
    job();
  }
}

// The caller must hold lock_. This moves `key` to the most recently used end and evicts from the
// front until at most keptVideoLoops_ remain. With a limit of 0, the loop just stored is evicted
// at once, though the waiters still receive it through their own shared_ptr.
void MediaLibrary::keepVideo(const VideoKey& key, std::shared_ptr<const VideoLoop> loop) {
  videoLoops_[key] = std::move(loop);
  videoUse_.remove(key);
  videoUse_.push_back(key);
  while (videoUse_.size() > keptVideoLoops_) {
    videoLoops_.erase(videoUse_.front());
    videoUse_.pop_front();
  }
}

void MediaLibrary::video(const VideoKey& key, VideoDone done) {
  std::shared_ptr<const VideoLoop> kept;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = videoLoops_.find(key);
    if (it != videoLoops_.end()) {
      kept = it->second;
      // A hit counts as a use, so it moves the key to the back of the eviction order.
      videoUse_.remove(key);
      videoUse_.push_back(key);
    } else {
      // The first waiter for a key creates the entry and posts the job; later callers only add
      // their callback.
      auto& waiting = videoWaiting_[key];
      waiting.push_back(std::move(done));
      if (waiting.size() > 1) return;  // already being coded
    }
  }
  if (kept) {
    // Called outside the lock, so `done` may call back into the library without deadlocking.
    done(kept, {});
    return;
  }
  // The key is captured by value because the job outlives this call; `this` stays valid because
  // the destructor joins the workers.
  post([this, key] {
    std::shared_ptr<const VideoLoop> loop;
    std::string error;
    try {
      // A throw becomes the error text, and the loop stays null.
      loop = std::make_shared<const VideoLoop>(makeVideoLoop(key));
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::vector<VideoDone> callbacks;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (loop) {
        // Only success is kept, so after a failure the next request for the key codes again.
        keepVideo(key, loop);
        ++videoLoopsCoded_;
      }
      // The list is taken and its entry erased in the same locked step, so a request arriving
      // afterwards finds the kept loop, or after a failure starts a new job.
      callbacks.swap(videoWaiting_[key]);
      videoWaiting_.erase(key);
    }
    for (auto& cb : callbacks) cb(loop, error);
  });
}

void MediaLibrary::audio(const AudioSpec& spec, AudioDone done) {
  // Only these five fields of `spec` decide whether two requests share one audio loop.
  const AudioKey key{spec.codec, spec.sampleRate, spec.channels, spec.toneHz, spec.bitrateKbps};
  std::shared_ptr<const AudioLoop> kept;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = audioLoops_.find(key);
    if (it != audioLoops_.end()) {
      kept = it->second;
    } else {
      auto& waiting = audioWaiting_[key];
      waiting.push_back(std::move(done));
      if (waiting.size() > 1) return;
    }
  }
  if (kept) {
    done(kept, {});
    return;
  }
  // `spec` is captured whole because makeAudioLoop needs it, not just the key.
  post([this, key, spec] {
    std::shared_ptr<const AudioLoop> loop;
    std::string error;
    try {
      loop = std::make_shared<const AudioLoop>(makeAudioLoop(spec));
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::vector<AudioDone> callbacks;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Audio loops have no eviction; they stay until the library is destroyed.
      if (loop) audioLoops_[key] = loop;
      callbacks.swap(audioWaiting_[key]);
      audioWaiting_.erase(key);
    }
    for (auto& cb : callbacks) cb(loop, error);
  });
}

int MediaLibrary::videoLoopsCoded() const {
  std::lock_guard<std::mutex> guard(lock_);
  return videoLoopsCoded_;
}

}  // namespace sim
