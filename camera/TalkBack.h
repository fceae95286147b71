#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/CHI_AENC_ENC.h"
#include "media/CPCMRecording.h"
#include "media/FAACEncode.h"
#include "media/StreamAudioData.h"

class CCameraLogic;
class OThread;

namespace mc {

// How a talk start ended.
enum class TalkStart {
  Started,       // capture runs, voice is on its way
  Refused,       // the camera answered -1 or not within 5 s
  Busy,          // the camera is in another talk
  NoMicrophone,  // the capture could not be opened
};

// The talk-back path of one talk window: the talk request, the capture
// (CPCMRecording), the queue of captured buffers (`captured`, recycled
// through `spareCaptured`), and the encoding thread "speakThread" that
// encodes each buffer (G.711 A-law for cameras of audio type 2, AAC in ADTS
// form for the others) and hands it to the camera's SendTalkAudio.
//
// Threads: StartTalk and EndTalk on the caller's thread (StartTalk blocks up
// to 5 s on the talk request: not the UI thread); OnCapturedPcm on the
// capture's thread; the encoding on "speakThread". The queues have a lock
// each; the encoders belong to "speakThread".
class TalkBack {
 public:
  static constexpr std::size_t kQueueLimit = 50;  // more waiting records and new buffers are dropped
  static constexpr int kMonoBuffers = 10;
  static constexpr int kStereoBuffers = 8;
  static constexpr int kThreadSleepMs = 10;

  struct Stats {
    std::uint64_t captured = 0;  // buffers queued for encoding
    std::uint64_t dropped = 0;   // buffers dropped for a full queue
    std::uint64_t sent = 0;      // encoded records handed to the camera
    std::uint64_t bytesSent = 0; // their encoded bytes
    std::uint64_t recordsMade = 0;  // records allocated; the rest are recycled through spareCaptured
    double level = 0;            // RMS of the last captured buffer, 0 … 1
  };

  // `camera` may be empty (the window of a camera that is gone): nothing is
  // requested or sent then. `inputs` makes the capture's input (the sound
  // server's default source when empty).
  explicit TalkBack(std::shared_ptr<CCameraLogic> camera, CPCMRecording::InputFactory inputs = {});
  ~TalkBack();
  TalkBack(const TalkBack&) = delete;
  TalkBack& operator=(const TalkBack&) = delete;

  // Starts "speakThread"; false when the thread cannot be made.
  bool StartThread();
  // Interrupts and joins "speakThread".
  void StopThread();

  // For a camera of audio type 2 asks for its speaker first; then opens the
  // capture (mono 20 ms buffers for type 2, stereo 128 ms buffers else).
  TalkStart StartTalk();
  // Stops the capture and, for audio type 2, sends the talk end (command 20).
  void EndTalk();
  bool talking() const { return talking_; }

  // A captured buffer (the capture's receiver).
  void OnCapturedPcm(const std::uint8_t* pcm, std::uint32_t length, std::uint32_t sampleRate,
                     std::int32_t bitsPerSample, std::int32_t channels);

  // The talk channel of the current talk (0 for cameras that need no request).
  std::int32_t talkIndex() const { return talkIndex_; }
  // "G711A" for cameras of audio type 2, else "AAC".
  std::string codecName() const;
  std::size_t queued() const;
  Stats stats() const;
  // Why the capture did not open, for the log and the command line.
  std::string captureError() const;

 private:
  void speakLoop();
  void encodeAndSend(const StreamAudioDataPtr& record);
  void sendQueued();  // with sendLock_ held
  int audioType() const;

  const std::shared_ptr<CCameraLogic> camera_;
  const CPCMRecording::InputFactory inputs_;

  mutable std::mutex capturedLock_;
  std::deque<StreamAudioDataPtr> captured;
  mutable std::mutex spareLock_;
  std::vector<StreamAudioDataPtr> spareCaptured;

  mutable std::mutex recordingLock_;  // guards recording_ between StartTalk and EndTalk
  // Held while queued records are encoded and sent (the encoders with them),
  // so that EndTalk can send the rest and then stop all sending.
  std::mutex sendLock_;
  std::shared_ptr<CPCMRecording> recording_;
  std::string captureError_;

  // Owned by "speakThread" once it runs; made on first use, kept for the window's life.
  std::shared_ptr<CHI_AENC_ENC> aenc_;
  std::shared_ptr<FAACEncode> faac_;

  std::atomic<std::int32_t> talkIndex_{0};
  std::atomic<bool> talking_{false};
  std::shared_ptr<OThread> speakThread_;

  std::atomic<std::uint64_t> capturedCount_{0};
  std::atomic<std::uint64_t> droppedCount_{0};
  std::atomic<std::uint64_t> sentCount_{0};
  std::atomic<std::uint64_t> sentBytes_{0};
  std::atomic<std::uint64_t> recordsMade_{0};
  std::atomic<double> level_{0};
};

}  // namespace mc
