#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "media/SoundDevice.h"

// A capture of a generated sine tone at half of full scale, the same on every
// channel, handed over in real time (one buffer per buffer's duration, paced
// by the steady clock), for machines without a microphone and for
// measurements.
class ToneSoundInput final : public ISoundInput {
 public:
  explicit ToneSoundInput(double frequency) : frequency_(frequency) {}
  ~ToneSoundInput() override;
  const char* name() const override { return "tone"; }
  bool start(const PcmFormat& format, std::size_t bufferBytes, OnPcm onPcm) override;
  void stop() override;
  std::string lastError() const override { return lastError_; }

 private:
  void run(PcmFormat format, std::size_t bufferBytes, OnPcm onPcm);

  double frequency_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::string lastError_;  // written only by start, on the caller's thread
};
