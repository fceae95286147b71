#pragma once
#include <cstdint>

namespace mc {

// The most channels a node is taken to have. The server's camera count of a
// node may be anything up to 2^31 - 1 and bounds loops over the channels
// (the free channels of the add-camera dialog); more than a recorder of the
// largest kind has is cut to this.
inline constexpr std::int32_t kMaxNodeCameraCount = 1024;

// `count` within 0..kMaxNodeCameraCount.
constexpr std::int32_t clampCameraCount(std::int64_t count) {
  return count < 0 ? 0 : count > kMaxNodeCameraCount ? kMaxNodeCameraCount : static_cast<std::int32_t>(count);
}

}  // namespace mc
