#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/SoundDevice.h"

// Talk-back capture: 8000 Hz, 16-bit PCM from the sound server's default
// input, handed over in buffers of a fixed size, in order, on the input's own
// thread. One object per talk; set up once, then started and stopped.
class CPCMRecording {
 public:
  // (pcm, length in bytes, sample rate, bits per sample, channels)
  using OnPcm = std::function<void(const std::uint8_t* pcm, std::uint32_t length, std::uint32_t sampleRate,
                                   std::int32_t bitsPerSample, std::int32_t channels)>;
  // Makes the input to capture from (the sound server's by default).
  using InputFactory = std::function<std::unique_ptr<ISoundInput>()>;

  static constexpr std::uint32_t kSampleRate = 8000;
  static constexpr std::int32_t kBitsPerSample = 16;

  explicit CPCMRecording(InputFactory factory = {});
  ~CPCMRecording();
  CPCMRecording(const CPCMRecording&) = delete;
  CPCMRecording& operator=(const CPCMRecording&) = delete;

  // Mono, 320-byte buffers (20 ms, 160 samples).
  void SetupMono8k(int bufferCount, OnPcm receiver);
  // Stereo, 4096-byte buffers (128 ms, 1024 samples per channel).
  void SetupStereo8k(int bufferCount, OnPcm receiver);

  // False when a capture is already running or the input cannot be opened
  // (no microphone, format refused; lastErrorText() says why).
  bool StartCapture();
  // Ends the capture; no buffer is handed over after the return.
  void StopCapture();
  bool capturing() const;

  std::uint32_t bufferSize() const { return bufferSize_; }
  int bufferCount() const { return bufferCount_; }
  std::int32_t channels() const { return channels_; }
  std::string lastErrorText() const;

 private:
  void setup(std::int32_t channels, std::uint32_t bufferSize, int bufferCount, OnPcm receiver);
  void deliver(const std::uint8_t* pcm, std::uint32_t length);

  InputFactory factory_;
  std::uint32_t sampleRate_ = kSampleRate;
  std::int32_t bitsPerSample_ = kBitsPerSample;
  std::int32_t channels_ = 1;
  std::uint32_t bufferSize_ = 0;
  int bufferCount_ = 0;
  OnPcm onPcm_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;  // guards device_ and lastErrorText_
  std::unique_ptr<ISoundInput> device_;
  std::string lastErrorText_;
};
