#include "knn/neighbors_container.h"

#include <sys/mman.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "knn/application_exception.h"

namespace {

// Memory for `bytes` bytes, aligned to a cache line, or to a huge page with
// the kernel asked to back it by huge pages when it spans several: faulting
// in the block and every random access of the search then cost far less.
// Throws std::bad_alloc.
void* AllocateBlock(size_t bytes) {
  constexpr size_t kCacheLine = 64;
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t alignment = bytes >= 2 * kHugePage ? kHugePage : kCacheLine;
  if (bytes > SIZE_MAX - alignment) throw std::bad_alloc();
  const size_t rounded = std::max(alignment, (bytes + alignment - 1) / alignment * alignment);
  void* block = std::aligned_alloc(alignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  if (alignment == kHugePage) madvise(block, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
  return block;
}

}  // namespace

void NeighborsContainer::FreeBlock::operator()(void* block) const { std::free(block); }

NeighborsContainer::NeighborsContainer(uint64_t numPoints, uint64_t k) : numPoints_(numPoints), k_(k) {
  const uint64_t maxEntries = std::numeric_limits<size_t>::max() / sizeof(Neighbor);
  const auto refuse = [] { return ApplicationException("Cannot allocate memory for neighbors container."); };
  if (numPoints > 0 && k > maxEntries / numPoints) throw refuse();
  try {
    // Raw storage (Neighbor is trivial): FillPlaceholders first touches it.
    entries_.reset(static_cast<Neighbor*>(AllocateBlock(numPoints * k * sizeof(Neighbor))));
    heapAdditions_.reset(static_cast<uint64_t*>(AllocateBlock(numPoints * sizeof(uint64_t))));
  } catch (const std::bad_alloc&) {
    throw refuse();
  }
}

void NeighborsContainer::FillPlaceholders(uint64_t first, uint64_t count) {
  std::fill(Entries(first), Entries(first + count), Neighbor{0, DBL_MAX});
  std::fill(&heapAdditions_[first], &heapAdditions_[first] + count, uint64_t{0});
}

std::unique_ptr<NeighborsContainer> CreateNeighborsContainer(const std::vector<Point>& inputDataset, uint64_t k) {
  auto container = std::make_unique<NeighborsContainer>(inputDataset.size(), k);
  container->FillPlaceholders(0, container->size());
  return container;
}
