#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class ClientBufferPool;
class ThreadPool;
namespace mc::test {
class SimProcess;
}

namespace mc::bench {

// The access units camera `cameraIndex` of the simulator's relay sends, from
// a key frame on, as received: `count` of them.
std::vector<std::vector<std::uint8_t>> captureUnits(const mc::test::SimProcess& sim, int cameraIndex, std::size_t count,
                                                    const std::shared_ptr<ClientBufferPool>& pool,
                                                    const std::shared_ptr<ThreadPool>& callbacks,
                                                    const std::shared_ptr<ThreadPool>& io);

// CPU microseconds per picture of a one-thread libavcodec decode of `units`:
// back to back (`pace` 0), or one unit per `pace` as the stream delivers
// them, which lets the caches go cold between pictures as they do in the
// client.
double bareDecodeMicros(const std::vector<std::vector<std::uint8_t>>& units, std::chrono::microseconds pace);

}  // namespace mc::bench
