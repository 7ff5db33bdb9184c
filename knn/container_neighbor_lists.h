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
  ContainerNeighborLists(const NeighborsContainer& container, uint64_t k) : container_(container), k_(k) {}

  uint64_t NumPoints() const override { return container_.size(); }
  uint64_t K() const override { return k_; }

  // Works in parallel over the points (TBB, default arena).
  // Throws ApplicationException naming the point when a heap does not hold
  // exactly K() entries.
  void Fill(uint64_t first, uint64_t count, Neighbor* out) override;

 private:
  const NeighborsContainer& container_;
  uint64_t k_;
};
