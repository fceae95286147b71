/*
 * Produces a synthetic sine tone as a sound input. start checks the format and launches a thread
 * that fills buffers of interleaved 16-bit samples and hands one buffer to the callback per buffer
 * period. stop raises the stopping flag and joins that thread, and both start and the destructor
 * run it first.
 */
#include "media/SoundDeviceTone.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

ToneSoundInput::~ToneSoundInput() { stop(); }

bool ToneSoundInput::start(const PcmFormat& format, std::size_t bufferBytes, OnPcm onPcm) {
  // Stopping first means a second start replaces the running thread instead of leaving two.
  stop();
  if (format.bitsPerSample != 16 || !format.valid() || bufferBytes == 0 || bufferBytes % format.bytesPerFrame() != 0) {
    lastError_ = "the tone is made only as 16-bit PCM in whole sample frames, not " + format.text() + " in buffers of " +
                 std::to_string(bufferBytes) + " bytes";
    return false;
  }
  stopping_ = false;
  thread_ = std::thread([this, format, bufferBytes, onPcm = std::move(onPcm)] { run(format, bufferBytes, onPcm); });
  return true;
}

void ToneSoundInput::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ToneSoundInput::run(PcmFormat format, std::size_t bufferBytes, OnPcm onPcm) {
  ::pthread_setname_np(::pthread_self(), "tone input");
  const std::size_t frames = bufferBytes / format.bytesPerFrame();
  // Example: 1600 bytes of 16-bit mono is 800 frames, which at 8000 Hz gives a period of 100000
  // microseconds.
  const auto period = std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / format.sampleRate);
  std::vector<std::int16_t> buffer(bufferBytes / 2);
  const double step = 2 * std::numbers::pi * frequency_ / format.sampleRate;
  // The sample counter carries on across buffers, so the sine stays continuous from one buffer to
  // the next.
  std::uint64_t sample = 0;
  auto due = std::chrono::steady_clock::now() + period;
  while (!stopping_) {
    for (std::size_t f = 0; f < frames; ++f, ++sample) {
      // The amplitude 16384 is half the 16-bit range, and every channel of a frame gets the same
      // value.
      const auto value = static_cast<std::int16_t>(std::lround(16384 * std::sin(step * static_cast<double>(sample))));
      for (int c = 0; c < format.channels; ++c) buffer[f * format.channels + c] = value;
    }
    // Sleep in short steps, so stop() returns quickly.
    while (!stopping_ && std::chrono::steady_clock::now() < due)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          due - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
    if (stopping_) return;
    // The deadline is advanced by one period rather than set from now, so late wake-ups do not
    // make the pacing drift.
    due += period;
    // The callback runs only after the wait, so the first buffer arrives one period after start.
    if (onPcm) onPcm(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::uint32_t>(bufferBytes), format);
  }
}
