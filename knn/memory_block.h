#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Large arrays of trivial elements that the variants fill once and then
// reach all over: aligned to a cache line, or to a huge page with the kernel
// asked to back them by huge pages when they span several, since a page
// fault costs microseconds on small pages and the random accesses of a
// search miss the TLB less on large ones. The memory is not touched here.

// Memory for `bytes` bytes. Throws std::bad_alloc.
void* AllocateMemoryBlock(size_t bytes);

struct FreeMemoryBlock {
  void operator()(void* block) const;
};

template <class T>
using MemoryBlock = std::unique_ptr<T[], FreeMemoryBlock>;

// Uninitialised room for `count` elements of the trivial type T.
// Throws std::bad_alloc, also when count * sizeof(T) does not fit a size_t.
template <class T>
MemoryBlock<T> AllocateArray(size_t count) {
  if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  return MemoryBlock<T>(static_cast<T*>(AllocateMemoryBlock(count * sizeof(T))));
}
