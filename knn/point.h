#pragma once

#include <cstdint>

// One dataset record. Input identifiers run from 1 to N in dataset order; the
// layout (id, 4 bytes padding, x, y) is also the 24-byte ".bin" record.
struct Point {
  uint32_t id;
  double x;
  double y;
};

static_assert(sizeof(Point) == 24, "Point must match the 24-byte binary record");

// Squared Euclidean distance; the one expression every variant uses.
inline double SquaredDistance(const Point& a, const Point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return dx * dx + dy * dy;
}
