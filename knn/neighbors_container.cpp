/*
 * Allocating the heaps and writing their first contents are separate steps, so different threads
 * can fill disjoint ranges; CreateNeighborsContainer does both on the calling thread.
 */
#include "knn/neighbors_container.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <new>

#include "knn/application_exception.h"

// The limit is divided by numPoints because numPoints * k itself could wrap around; zero points
// skip the division.
NeighborsContainer::NeighborsContainer(uint64_t numPoints, uint64_t k) : numPoints_(numPoints), k_(k) {
  const auto refuse = [] { return ApplicationException("Cannot allocate memory for neighbors container."); };
  // The entry count must fit; AllocateArray checks the bytes.
  if (numPoints > 0 && k > std::numeric_limits<size_t>::max() / numPoints) throw refuse();
  try {
    // Raw storage (Neighbor is trivial): FillPlaceholders first touches it.
    entries_ = AllocateArray<Neighbor>(numPoints * k);
    heapAdditions_ = AllocateArray<uint64_t>(numPoints);
  } catch (const std::bad_alloc&) {
    throw refuse();
  }
}

void NeighborsContainer::FillPlaceholders(uint64_t first, uint64_t count) {
  // Equal distances already form a valid max-heap, so no heapify is needed. With k = 3, first = 2
  // and count = 2 this writes entries 6 to 11.
  std::fill(Entries(first), Entries(first + count), Neighbor{0, DBL_MAX});
  std::fill(&heapAdditions_[first], &heapAdditions_[first] + count, uint64_t{0});
}

std::unique_ptr<NeighborsContainer> CreateNeighborsContainer(const std::vector<Point>& inputDataset, uint64_t k) {
  auto container = std::make_unique<NeighborsContainer>(inputDataset.size(), k);
  container->FillPlaceholders(0, container->size());
  return container;
}
