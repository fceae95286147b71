/*
 * Three buffers change roles under the mutex: publish stamps the write buffer and swaps it into
 * the pending slot, and take swaps a fresh pending buffer to the front. noticePending_ lets
 * publish and clear ask for a notice only when none is on its way.
 */
#include "ui/video/PaneFrameMailbox.h"

#include <utility>

bool PaneFrameMailbox::publish(const mc::Rect& source, const DisplayTrims& trims) {
  {
    std::lock_guard lock(mutex_);
    PresentedFrame& frame = frames_[write_];
    frame.source = source;
    frame.trims = trims;
    frame.sequence = ++sequence_;
    // The front is never swapped here, so the picture the reader holds stays unchanged; a pending
    // picture the reader has not taken is overwritten by the next publish.
    std::swap(write_, pending_);
    if (fresh_) ++stats_.replaced;
    fresh_ = true;
    cleared_ = false;
    ++stats_.presented;
  }
  return !noticePending_.exchange(true);
}

bool PaneFrameMailbox::clear() {
  {
    std::lock_guard lock(mutex_);
    cleared_ = true;
    fresh_ = false;
  }
  return !noticePending_.exchange(true);
}

bool PaneFrameMailbox::hasPicture() const {
  std::lock_guard lock(mutex_);
  return !cleared_;
}

const PresentedFrame* PaneFrameMailbox::take() {
  std::lock_guard lock(mutex_);
  if (cleared_) return nullptr;
  if (fresh_) {
    std::swap(front_, pending_);
    fresh_ = false;
    ++stats_.taken;
  }
  // A front buffer that was never published keeps sequence 0 and gives null.
  return frames_[front_].sequence ? &frames_[front_] : nullptr;
}

PaneVideoStats PaneFrameMailbox::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void PaneFrameMailbox::setGeometry(const WindowGeometry& geometry) {
  std::lock_guard lock(mutex_);
  geometry_ = geometry;
}

WindowGeometry PaneFrameMailbox::geometry() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

void PaneFrameMailbox::setConvertedSize(const QSize& size) {
  std::lock_guard lock(mutex_);
  convertedSize_ = size;
}

QSize PaneFrameMailbox::convertedSize() const {
  std::lock_guard lock(mutex_);
  return convertedSize_;
}
