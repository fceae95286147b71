#pragma once
#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/StreamFrame.h"

// Counters of what the buffers dropped, for statistics and benchmarks.
struct BufferStats {
  std::uint64_t videoPushed = 0;
  std::uint64_t videoTrimmed = 0;        // removed by the queue trimming
  std::uint64_t videoDiscontinuous = 0;  // removed by the continuity check
  std::uint64_t audioPushed = 0;
  std::uint64_t audioOverflowed = 0;     // oldest frames pushed out of a full queue
  std::uint64_t videoCleared = 0;        // queued frames thrown away by ClearVideo (a seek)
  std::uint64_t videoSkipped = 0;        // frames not decoded while only key frames were wanted
};

// The frame queues of one camera, shared by its stream link (network thread:
// acquire, fill, push) and its dispatch thread (pop, handle, release). Frame
// records are recycled through pools, so a steady stream allocates nothing.
// Every operation may be called from any thread.
class CBufferManage {
 public:
  static constexpr std::size_t kQueueLimit = 100;
  static constexpr std::int32_t kHoldWindowMs = 500;
  static constexpr std::int32_t kClockJumpMs = 10000;  // later than this past due: a jump, not a delay
  static constexpr std::int32_t kMaxAudioLength = 102399;

  using Clock = std::function<std::uint32_t()>;

  // `clock` gives the local millisecond tick count (wrapping 32-bit); the
  // default is mc::tickCount. Tests pass their own.
  explicit CBufferManage(Clock clock = {});
  ~CBufferManage();
  CBufferManage(const CBufferManage&) = delete;
  CBufferManage& operator=(const CBufferManage&) = delete;

  // A record with a zeroed header and room for at least `length` payload
  // bytes (plus zeroed padding). Never refuses.
  VideoFramePtr AcquireVideoFrame(std::uint32_t length);
  // Queues a filled record, trimming a full queue back to a key frame first.
  // Stamps it with its arrival tick.
  bool PushVideoFrame(VideoFramePtr frame);
  // The next frame that is due and continues the sequence, or null.
  VideoFramePtr PopVideoFrame();

  // Key frames only (an overloaded processor): other frames are dropped as
  // they come and from the head of the queue. When the mode ends, frames up
  // to the next key frame are dropped as well, since they refer to pictures
  // that were never decoded.
  void SetKeyFramesOnly(bool on);
  bool keyFramesOnly() const { return keyFramesOnly_.load(); }

  // The lateness of the frames taken by PopVideoFrame since the last call, in
  // milliseconds: how long after it was due, or after it arrived when that
  // was later, each was taken. A slow network does not count, only a dispatch
  // thread that could not keep up. Also whether the queue was trimmed since.
  struct Lateness {
    std::uint32_t worstMs = 0;
    std::uint32_t lastMs = 0;  // of the last frame taken (0 when none was)
    bool trimmed = false;
    // Of the least late frame: a dispatch thread that caught up at some point
    // of the period took one nearly on time (0 when none was taken).
    std::uint32_t bestMs = 0;
    std::uint32_t frames = 0;  // frames taken
  };
  Lateness TakeLateness();
  // Waits until there may be work for the dispatch thread: an audio frame is
  // queued, the video frame at the head is due, a frame joins an empty
  // queue, or `limitMs` went by (the clock may be a test's). An interruption
  // point of the calling boost thread.
  void WaitForFrames(std::uint32_t limitMs);
  // Gives a handled record back to the pool; null is ignored.
  void ReleaseVideoFrame(VideoFramePtr frame);

  // A record with room for `length` bytes, or null when `length` lies outside
  // 1 to 102399 (the link then drops the frame).
  AudioFramePtr AcquireAudioFrame(std::int32_t length);
  // Queues a filled record; a full queue loses its oldest frame to the pool.
  void PushAudioFrame(AudioFramePtr frame);
  // The oldest queued audio frame, or null.
  AudioFramePtr PopAudioFrame();
  void ReleaseAudioFrame(AudioFramePtr frame);

  // Called by the stream link on the first video frame after each connect and
  // reconnect: offset = local tick count - that frame's timestamp.
  void SetClockOffset(std::int32_t offset);
  // Called by a live stream's link with each later frame's offset: a frame
  // that came faster than the first shows that the first was held up (a busy
  // start, a burst), and the playout clock moves to it. Never moves later,
  // so jitter stays absorbed by the hold window.
  void LowerClockOffset(std::int32_t offset);
  std::int32_t clockOffsetMs() const { return clockOffset.load(); }

  // Deletes every queued and pooled record (records handed out stay valid and
  // come back through the Release calls).
  void ClearVideo();
  void ClearAudio();

  // The buffers' clock now (arrival ticks are on it).
  std::uint32_t now() const { return clock_(); }

  BufferStats stats() const;
  std::size_t videoQueued() const;
  std::size_t videoPooled() const;
  std::size_t audioQueued() const;
  std::size_t audioPooled() const;

 private:
  Clock clock_;

  mutable std::mutex videoLock;  // guards the video queue, pool and sequence
  std::deque<VideoFramePtr> videoQueue;
  std::vector<VideoFramePtr> videoPool;
  std::uint32_t lastSequence = 0;  // sequence of the last released frame; 0 = none
  bool awaitKey_ = false;          // the key-only mode ended: drop up to the next key frame
  std::atomic<std::int32_t> clockOffset{0};
  const std::int32_t holdWindow = kHoldWindowMs;

  mutable std::mutex audioLock;  // guards the audio queue and pool
  std::deque<AudioFramePtr> audioQueue;
  std::vector<AudioFramePtr> audioPool;

  void QueueVideoFrame(VideoFramePtr frame);  // under videoLock
  void wakeDispatch();

  boost::mutex wakeLock_;  // guards wakeups_; never held together with a queue lock
  boost::condition_variable wake_;
  std::uint64_t wakeups_ = 0;  // frames that joined an empty queue

  std::atomic<bool> keyFramesOnly_{false};
  std::atomic<std::uint32_t> worstLateMs_{0};
  std::atomic<std::uint32_t> lastLateMs_{0};
  static constexpr std::uint32_t kNoneTaken = ~0u;
  std::atomic<std::uint32_t> bestLateMs_{kNoneTaken};
  std::atomic<std::uint32_t> framesTaken_{0};
  std::uint64_t trimmedAtLastTake_ = 0;  // under videoLock

  std::atomic<std::uint64_t> videoPushed_{0}, videoTrimmed_{0}, videoDiscontinuous_{0}, videoCleared_{0};
  std::atomic<std::uint64_t> videoSkipped_{0};
  std::atomic<std::uint64_t> audioPushed_{0}, audioOverflowed_{0};
};
