/*
 * Takes blocks from std::aligned_alloc, with the alignment chosen by size, and releases them
 * through std::free, its matching call.
 */
#include "knn/memory_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void* AllocateMemoryBlock(size_t bytes) {
  constexpr size_t kCacheLine = 64;
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t alignment = bytes >= 2 * kHugePage ? kHugePage : kCacheLine;
  // Keeps the rounding sum below from wrapping to a tiny size.
  if (bytes > SIZE_MAX - alignment) throw std::bad_alloc();
  // A nonzero multiple of the alignment: 0 bytes become 64, 65 become 128.
  const size_t rounded = std::max(alignment, (bytes + alignment - 1) / alignment * alignment);
  void* block = std::aligned_alloc(alignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  if (alignment == kHugePage) madvise(block, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
  return block;
}

void FreeMemoryBlock::operator()(void* block) const { std::free(block); }
