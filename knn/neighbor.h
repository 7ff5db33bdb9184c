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

namespace neighbor_heap_detail {

// Puts `value` at `hole` or, while the parent there is nearer, moves the
// parent down into the hole and goes up: std::push_heap's rise.
inline void RiseFrom(Neighbor* first, ptrdiff_t hole, Neighbor value) {
  while (hole > 0) {
    const ptrdiff_t parent = (hole - 1) / 2;
    if (!(first[parent].distance < value.distance)) break;
    first[hole] = first[parent];
    hole = parent;
  }
  first[hole] = value;
}

// The end of the descent of a hole in a heap of len entries after the
// two-child levels: a last node with only a left child passes the hole on to
// it. Returns the hole's leaf.
inline ptrdiff_t FinishDescent(Neighbor* first, ptrdiff_t len, ptrdiff_t hole, ptrdiff_t child) {
  if ((len & 1) == 0 && child == (len - 2) / 2) {
    child = 2 * child + 1;
    first[hole] = first[child];
    hole = child;
  }
  return hole;
}

// The replacement after the descent of the root's hole through the two-child
// levels stopped at `hole` (its last child index `child`) in the popped heap
// of len entries: the hole goes on to its leaf, the old last entry rises from
// there, then `entry` rises from the freed last slot.
inline void FinishReplacement(Neighbor* first, ptrdiff_t len, ptrdiff_t hole, ptrdiff_t child, Neighbor entry) {
  hole = FinishDescent(first, len, hole, child);
  RiseFrom(first, hole, first[len]);
  RiseFrom(first, len, entry);
}

}  // namespace neighbor_heap_detail

// Replaces the top of the max-heap [first, first + size) by `neighbor`,
// leaving exactly the arrangement that std::pop_heap, then storing `neighbor`
// in the freed last slot and std::push_heap give (and so that of a
// priority_queue's pop followed by push).
// REQUIRES: size >= 1; [first, first + size) is a heap by NeighborComparer.
// Written out rather than calling the library, which measured slower in
// bench/heap_replace_benchmark: the old top is not stored into the last slot
// that `neighbor` overwrites anyway, comparisons read only the distances and
// each level moves one whole entry. The steps are the library's: the hole left
// at the root goes down to a leaf by the larger child (the right one on ties),
// the old last entry rises from there while its parent is nearer, then
// `neighbor` (read before the heap changes) rises from the last slot the same
// way.
inline void ReplaceHeapTop(Neighbor* first, size_t size, const Neighbor& neighbor) {
  const Neighbor entry = neighbor;
  if (size == 1) {
    first[0] = entry;
    return;
  }
  const ptrdiff_t len = static_cast<ptrdiff_t>(size) - 1;  // the popped heap's size
  ptrdiff_t hole = 0;
  ptrdiff_t child = 0;
  while (child < (len - 1) / 2) {
    child = 2 * child + 2;
    if (first[child].distance < first[child - 1].distance) --child;
    first[hole] = first[child];
    hole = child;
  }
  neighbor_heap_detail::FinishReplacement(first, len, hole, child, entry);
}
