#pragma once

#include <algorithm>
#include <cstddef>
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

// Replaces the top of the max-heap [first, first + size) by `neighbor`,
// leaving exactly the arrangement that std::pop_heap, then storing `neighbor`
// in the freed last slot and std::push_heap give (and so that of a
// priority_queue's pop followed by push).
// REQUIRES: size >= 1; [first, first + size) is a heap by NeighborComparer.
inline void ReplaceHeapTop(Neighbor* first, size_t size, const Neighbor& neighbor) {
  std::pop_heap(first, first + size, NeighborComparer());
  first[size - 1] = neighbor;
  std::push_heap(first, first + size, NeighborComparer());
}
