/*
 * Builds all heaps up front, one per input point, and turns either way the allocation can fail
 * into the same ApplicationException.
 */
#include "knn/neighbors_container.h"

#include <new>

#include "knn/application_exception.h"

std::unique_ptr<NeighborsContainer> CreateNeighborsContainer(const std::vector<Point>& inputDataset, uint64_t k) {
  try {
    auto container = std::make_unique<NeighborsContainer>();
    // With the room reserved, emplace_back never regrows the array, so no finished heap is moved.
    container->reserve(inputDataset.size());
    for (size_t i = 0; i < inputDataset.size(); ++i) container->emplace_back(k);
    return container;
  } catch (const std::bad_alloc&) {
    throw ApplicationException("Cannot allocate memory for neighbors container.");
  } catch (const std::length_error&) {
    // A k beyond the vector's max_size is the same failure.
    throw ApplicationException("Cannot allocate memory for neighbors container.");
  }
}
