#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <queue>
#include <vector>

#include "knn/neighbor.h"
#include "knn/neighbors_enumerator.h"

// Bounded max-heap of the k nearest neighbours found so far for one input
// point, prefilled with k placeholders {0, DBL_MAX}.
// REQUIRES: k >= 1 (the sweeps read the top entry).
template <class Heap>
class PointNeighbors : public NeighborsEnumerator {
 public:
  explicit PointNeighbors(uint64_t k) {
    std::vector<Neighbor> placeholders(k, Neighbor{0, DBL_MAX});
    heap = Heap(NeighborComparer(), std::move(placeholders));
  }

  PointNeighbors(PointNeighbors&&) noexcept = default;
  PointNeighbors& operator=(PointNeighbors&&) noexcept = default;

  // Distance of the farthest kept neighbour; DBL_MAX while placeholders remain.
  double TopDistance() const { return heap.top().distance; }

  // Replaces the farthest kept neighbour when `distance` is strictly smaller
  // (so ties and NaN never enter) and counts one heap addition.
  void Add(uint32_t id, double distance) {
    if (heap.top().distance > distance) ReplaceTop(id, distance);
  }

  // Add for a candidate already known to be nearer than the top.
  // REQUIRES: distance < TopDistance().
  void ReplaceTop(uint32_t id, double distance) {
    heap.ReplaceTop(Neighbor{id, distance});
    ++heapAdditions;
  }

  bool HasNext() override { return !heap.empty(); }

  Neighbor Next() override {
    Neighbor top = heap.top();
    heap.pop();
    return top;
  }

  void Restore(const std::vector<Neighbor>& taken) override {
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) heap.push(*it);
  }

  uint64_t GetHeapAdditions() override { return heapAdditions; }

  Heap heap;
  uint64_t heapAdditions = 0;
  // Stripe range already searched; used only by the external variants.
  uint64_t lowestStripe = UINT64_MAX;
  uint64_t highestStripe = 0;
};

// The priority queue of kept neighbours, with the pop-then-push of a
// replacement done in place by ReplaceHeapTop, without the vector shrinking
// and growing in between.
class NeighborHeap : public std::priority_queue<Neighbor, std::vector<Neighbor>, NeighborComparer> {
 public:
  using priority_queue::priority_queue;

  // The heap's array, in heap order. Readers that must not disturb the heap
  // copy it and pop the copy.
  const std::vector<Neighbor>& Entries() const { return c; }

  // REQUIRES: not empty.
  void ReplaceTop(const Neighbor& neighbor) { ReplaceHeapTop(c.data(), c.size(), neighbor); }
};
using KnnPointNeighbors = PointNeighbors<NeighborHeap>;
