#pragma once

#include <tbb/cache_aligned_allocator.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "knn/point.h"
#include "knn/point_neighbors.h"

// One heap per input point, element i for the point with id i + 1.
using NeighborsContainer = std::vector<KnnPointNeighbors, tbb::cache_aligned_allocator<KnnPointNeighbors>>;

// Makes one heap of k placeholders per point of `inputDataset`.
// Throws ApplicationException "Cannot allocate memory for neighbors container."
// when the memory cannot be had.
std::unique_ptr<NeighborsContainer> CreateNeighborsContainer(const std::vector<Point>& inputDataset, uint64_t k);
