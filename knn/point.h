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

// The largest coordinate magnitude a dataset may hold. Between accepted points
// a coordinate difference is at most 2e153, so a sum of two squared
// differences stays below 8e306, finite. Differences below about 1e-154 square
// to subnormal values or 0: such neighbours tie.
constexpr double kMaxCoordinateMagnitude = 1e153;

// Squared Euclidean distance; the one expression every variant uses.
inline double SquaredDistance(const Point& a, const Point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return dx * dx + dy * dy;
}
