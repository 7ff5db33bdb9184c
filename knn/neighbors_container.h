#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "knn/memory_block.h"
#include "knn/neighbor.h"
#include "knn/point.h"

// One point's heap inside a NeighborsContainer: k entries, a max-heap by
// distance, and the point's heap-addition count. Cheap to copy; valid while
// the container lives. Offers the search the same calls as
// KnnPointNeighbors, so one sweep serves both.
class PointHeap {
 public:
  PointHeap(Neighbor* entries, uint64_t k, uint64_t* heapAdditions)
      : entries_(entries), k_(k), heapAdditions_(heapAdditions) {}

  // Distance of the farthest kept neighbour; DBL_MAX while placeholders remain.
  double TopDistance() const { return entries_[0].distance; }

  // Replaces the farthest kept neighbour when `distance` is strictly smaller
  // (so ties and NaN never enter) and counts one heap addition.
  void Add(uint32_t id, double distance) {
    if (entries_[0].distance > distance) ReplaceTop(id, distance);
  }

  // Add for a candidate already known to be nearer than the top.
  // REQUIRES: distance < TopDistance().
  void ReplaceTop(uint32_t id, double distance) {
    ReplaceHeapTop(entries_, k_, Neighbor{id, distance});
    ++*heapAdditions_;
  }

  uint64_t GetHeapAdditions() const { return *heapAdditions_; }

 private:
  Neighbor* entries_;
  uint64_t k_;
  uint64_t* heapAdditions_;
};

// The kept neighbours of every input point in one block: point i (the input
// point with id i + 1) owns entries [i * k, (i + 1) * k), a heap of k
// entries that starts as k placeholders {0, DBL_MAX}, and one heap-addition
// count. One allocation for all points, so making and releasing the heaps of
// millions of points costs little, and a heap is one fetch from memory
// (knn/memory_block.h: large blocks lie on huge pages).
class NeighborsContainer {
 public:
  // Allocates the heaps of numPoints points without touching the memory;
  // FillPlaceholders must cover every point before the heaps are read.
  // Throws ApplicationException "Cannot allocate memory for neighbors
  // container." when numPoints * k entries cannot be had.
  // REQUIRES: k >= 1 when numPoints > 0.
  NeighborsContainer(uint64_t numPoints, uint64_t k);

  // Sets points [first, first + count) to k placeholders and no additions.
  void FillPlaceholders(uint64_t first, uint64_t count);

  uint64_t size() const { return numPoints_; }
  bool empty() const { return numPoints_ == 0; }
  uint64_t K() const { return k_; }

  PointHeap operator[](uint64_t i) { return PointHeap(Entries(i), k_, &heapAdditions_[i]); }
  // Throws std::out_of_range when i >= size().
  PointHeap at(uint64_t i) {
    if (i >= numPoints_) {
      throw std::out_of_range("NeighborsContainer::at: index " + std::to_string(i) + " >= size " +
                              std::to_string(numPoints_));
    }
    return (*this)[i];
  }

  // Point i's k entries in heap order.
  Neighbor* Entries(uint64_t i) { return entries_.get() + i * k_; }
  const Neighbor* Entries(uint64_t i) const { return entries_.get() + i * k_; }
  uint64_t& HeapAdditions(uint64_t i) { return heapAdditions_[i]; }
  uint64_t HeapAdditions(uint64_t i) const { return heapAdditions_[i]; }

  // Asks the cache for the start of point i's heap (up to 1 KiB of entries)
  // and its count.
  void Prefetch(uint64_t i) const {
    constexpr uint64_t kLine = 64;
    const char* start = reinterpret_cast<const char*>(Entries(i));
    const uint64_t bytes = k_ * sizeof(Neighbor) < 16 * kLine ? k_ * sizeof(Neighbor) : 16 * kLine;
    for (uint64_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(start + offset);
    __builtin_prefetch(&heapAdditions_[i]);
  }

 private:
  uint64_t numPoints_;
  uint64_t k_;
  MemoryBlock<Neighbor> entries_;
  MemoryBlock<uint64_t> heapAdditions_;
};

// The heaps of the points of `inputDataset`, filled by the calling thread.
// Throws as NeighborsContainer's constructor.
std::unique_ptr<NeighborsContainer> CreateNeighborsContainer(const std::vector<Point>& inputDataset, uint64_t k);

// The same, filled in blocks of points spread by Loop::For
// (knn/parallel_loops.h), so the threads of a parallel form make the heaps.
template <class Loop>
std::unique_ptr<NeighborsContainer> CreateNeighborsContainerWith(const std::vector<Point>& inputDataset, uint64_t k) {
  auto container = std::make_unique<NeighborsContainer>(inputDataset.size(), k);
  constexpr uint64_t kBlock = 1 << 14;
  const uint64_t n = container->size();
  Loop::For((n + kBlock - 1) / kBlock, [&](uint64_t block) {
    const uint64_t first = block * kBlock;
    container->FillPlaceholders(first, n - first < kBlock ? n - first : kBlock);
  });
  return container;
}
