#pragma once

#include <cstdint>

#include "knn/neighbor_lists.h"
#include "knn/neighbors_container.h"

// The neighbour lists of an in-memory result, read from its heaps without
// changing them: each list is a copy of the heap's array popped with
// std::pop_heap, which gives exactly the order in which the heap's own pops
// would hand the entries out. Point i is element i - 1 of the container,
// which must outlive the source and stay unchanged while it is read.
class ContainerNeighborLists : public NeighborListSource {
 public:
  explicit ContainerNeighborLists(const NeighborsContainer& container) : container_(container) {}

  uint64_t NumPoints() const override { return container_.size(); }
  uint64_t K() const override { return container_.K(); }

  // Works in parallel over the points (TBB, default arena).
  void Fill(uint64_t first, uint64_t count, Neighbor* out) override;

 private:
  const NeighborsContainer& container_;
};
