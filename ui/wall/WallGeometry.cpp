/*
 * Computes pane rectangles for each wall layout, grid sizes, growth targets and the tour
 * reordering, from numbers alone. squareRoot decides whether a count is a square layout and gives
 * its side. layoutRects places cells through cellAt, with one large pane first for layouts 6 and
 * 8.
 */
#include "ui/wall/WallGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mc::wall {
namespace {

// A pane of one cell at grid position `position` of an n × n grid.
mc::Rect cellAt(int position, int n, double cellWidth, double cellHeight, const WallArea& area) {
  // Row-major: position 5 of a 3 × 3 grid is column 2, row 1. Coordinates truncate, so n = 2 over
  // the default area gives cells 371.5 wide and a second column at x 622.
  const int column = position % n, row = position / n;
  const int x = static_cast<int>(area.left + (cellWidth + area.gap) * column);
  const int y = static_cast<int>(area.top + (cellHeight + area.gap) * row);
  return mc::Rect{x, y, x + static_cast<int>(cellWidth), y + static_cast<int>(cellHeight)};
}

int squareRoot(int count) {
  switch (count) {
    case 1: return 1;
    case 4: return 2;
    case 9: return 3;
    case 16: return 4;
    case 25: return 5;
    case 36: return 6;
    case 49: return 7;
    case 64: return 8;
    case 81: return 9;
    case 100: return 10;
    // 0 marks a count that is not a square layout.
    default: return 0;
  }
}

}  // namespace

bool isSquareLayout(int count) { return squareRoot(count) > 0; }

bool isLayout(int count) { return isSquareLayout(count) || count == 6 || count == 8; }

std::vector<mc::Rect> layoutRects(int count, const WallArea& area) {
  std::vector<mc::Rect> rects;
  if (const int n = squareRoot(count)) {
    const double cellWidth = (area.width - (n - 1) * area.gap) / n;
    const double cellHeight = (area.height - (n - 1) * area.gap) / n;
    // For 81 and 100, only the first 64 positions, row by row, get panes.
    for (int i = 0; i < std::min(count, kPaneCount); ++i) rects.push_back(cellAt(i, n, cellWidth, cellHeight, area));
  } else if (count == 6) {
    const double cellWidth = (area.width - 2 * area.gap) / 3;
    const double cellHeight = (area.height - 2 * area.gap) / 3;
    rects.push_back(mc::Rect{static_cast<int>(area.left), static_cast<int>(area.top),
                             static_cast<int>(area.left + 2 * cellWidth + area.gap),
                             static_cast<int>(area.top + 2 * cellHeight + area.gap)});
    // The large pane spans 2 × 2 cells and the gap between them; the other panes fill the right
    // column and the bottom row.
    for (const int position : {2, 5, 6, 7, 8}) rects.push_back(cellAt(position, 3, cellWidth, cellHeight, area));
  } else if (count == 8) {
    // Here the cell size is truncated to whole pixels before placing.
    const double cellWidth = static_cast<int>((area.width - 3 * area.gap) / 4);
    const double cellHeight = static_cast<int>((area.height - 3 * area.gap) / 4);
    rects.push_back(mc::Rect{static_cast<int>(area.left), static_cast<int>(area.top),
                             static_cast<int>(area.left + 3 * cellWidth + 2 * area.gap),
                             static_cast<int>(area.top + 3 * cellHeight + 2 * area.gap)});
    for (const int position : {3, 7, 11, 12, 13, 14, 15})
      rects.push_back(cellAt(position, 4, cellWidth, cellHeight, area));
  }
  return rects;
}

int gridOrder(int count) {
  if (const int n = squareRoot(count)) return n - 1;
  if (count == 6) return 2;
  if (count == 8) return 3;
  return -1;
}

int layoutForSelecting(int index) {
  // Index 4 gives ⌊2 + 1⌋ = 3, so 9; index 5 gives ⌊3.24⌋ = 3, also 9.
  const int k = static_cast<int>(std::floor(std::sqrt(static_cast<double>(index)) + 1));
  return k * k;
}

int layoutAfterScan(int count) {
  const double side = std::sqrt(static_cast<double>(count)) + 1;
  // floor absorbs rounding in the square root: 4 gives (2 + 1)² = 9.
  return static_cast<int>(std::floor(side * side));
}

mc::Rect frameAround(const mc::Rect& pane) {
  return mc::Rect{pane.left - 1, pane.top - 1, pane.right + 1, pane.bottom + 1};
}

void tourStep(std::array<int, kPaneCount>& order, const std::array<bool, kPaneCount>& playing) {
  std::vector<int> list;  // what the playing slots hold, in slot order
  for (int s = 0; s < kPaneCount; ++s)
    if (playing[s]) list.push_back(order[s]);
  if (list.empty()) return;
  // Playing slots 0 and 2 holding a and c give the list c, a; the swaps below then turn a, b, c
  // into c, a, b.
  std::rotate(list.begin(), list.begin() + 1, list.end());
  for (int j = 0; j < static_cast<int>(list.size()); ++j) {
    const auto at = std::find(order.begin(), order.end(), list[j]);
    const int slot = static_cast<int>(at - order.begin());
    // After step j, slots 0..j hold list[0..j], so find meets list[j] at slot j or later; find
    // takes the first slot holding a value.
    if (slot != j) std::swap(order[slot], order[j]);
  }
}

}  // namespace mc::wall
