#pragma once
#include <cstdint>

#include "common/Rect.h"

// The part of the picture shown while a pane zooms, moved by the mouse wheel.
// Each wheel step takes 50 picture pixels off (zoom in) or adds them back
// (zoom out) horizontally, and as much vertically as keeps the picture's
// aspect ratio, split in proportion to the cursor position so the picture
// point under the cursor stays where it is.
namespace mc::media {

inline constexpr double kZoomStepPixels = 50.0;

// One wheel step at the cursor position (px, py) in picture pixels of a
// width x height picture. Returns `current` unchanged when the step would
// leave no picture, or when the size is unknown.
mc::Rect zoomStep(const mc::Rect& current, int width, int height, double px, double py, std::int16_t delta);

}  // namespace mc::media
