#pragma once

#include <cstdint>

// One kept neighbour: a training identifier (0 marks a placeholder) and its
// squared distance to the input point.
struct Neighbor {
  uint32_t id;
  double distance;
};

// Orders neighbours by distance; a heap built with it keeps the farthest on top.
struct NeighborComparer {
  bool operator()(const Neighbor& a, const Neighbor& b) const { return a.distance < b.distance; }
};
