#pragma once
#include <ostream>

namespace mc {

// A rectangle by its edges, in pixels of a picture or of a window (right and
// bottom exclusive): a pane's place on the wall, the part of a picture shown,
// where it is drawn.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "{left " << r.left << ", top " << r.top << ", right " << r.right << ", bottom " << r.bottom << "}";
}

}  // namespace mc
