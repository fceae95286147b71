#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "media/AudioLogic.h"
#include "tests/support/Eventually.h"

namespace mc::test {

// Opens the speakers' device for `rate`/`channels` with 20 ms of silence and
// waits until that silence is played. A sound server may take a while to
// answer a new stream; once open, sound handed over in real time must not be
// lost waiting for the connection.
inline bool speakersReady(AudioLogic& speakers, std::uint32_t rate, int channels) {
  const std::vector<std::int16_t> silence(rate / 50 * static_cast<std::uint32_t>(channels));
  const std::uint64_t before = speakers.stats().played;
  speakers.EnqueuePcm(reinterpret_cast<const std::uint8_t*>(silence.data()),
                      static_cast<std::uint32_t>(silence.size() * sizeof(std::int16_t)), rate, 16, channels);
  return eventually([&] { return speakers.stats().played > before; }, std::chrono::seconds(10));
}

}  // namespace mc::test
