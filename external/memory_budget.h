#pragma once

// The shares of the external variants' memory budget, in bytes, as unsigned
// 64-bit arithmetic. `memoryMegabytes` is at most 2^44 - 1 (the command line
// refuses more), so memoryMegabytes << 20 never wraps.

#include <cstdint>

namespace memory_budget {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
// Kept back from every window for the process, STXXL's caches and the
// external vectors' pages.
inline constexpr uint64_t kFixedReserve = 384 * kMiB;
// Kept back from the two y-sorts of the stripe split.
inline constexpr uint64_t kSplitReserve = 256 * kMiB;

// Main memory per stripe: its start and size in both datasets and its boundary.
inline constexpr uint64_t kBytesPerStripe = 48;
// A pending point's heap and its map entry.
inline constexpr uint64_t PendingHeapBytes(uint64_t k) { return 16 * k + 76; }
// A pending point and its map entry.
inline constexpr uint64_t kPendingPointBytes = 92;

// Nine tenths of the budget, the fraction of a byte dropped:
// floor(memoryMegabytes * 9 * 2^20 / 10), computed so that it cannot wrap.
inline constexpr uint64_t WindowBudget(uint64_t memoryMegabytes) {
  const uint64_t bytes = memoryMegabytes << 20;
  return bytes / 10 * 9 + bytes % 10 * 9 / 10;
}

// What stays in memory beside a window: the per-stripe vectors, the pending
// maps and the fixed reserve.
inline constexpr uint64_t WindowReserve(uint64_t numStripes, uint64_t k, uint64_t pendingHeaps,
                                        uint64_t pendingPoints) {
  return kBytesPerStripe * numStripes + PendingHeapBytes(k) * pendingHeaps + kPendingPointBytes * pendingPoints +
         kFixedReserve;
}

// A first-pass window stripe: a heap and a copy per input point, a copy per
// training point.
inline constexpr uint64_t FirstPassStripeCost(uint64_t k, uint64_t inputPoints, uint64_t trainingPoints) {
  return inputPoints * (16 * k + 72) + (inputPoints + trainingPoints) * 24;
}

// A second-pass window stripe: a copy per training point.
inline constexpr uint64_t SecondPassStripeCost(uint64_t trainingPoints) { return trainingPoints * 24; }

// The budget of each y-sort of the stripe split: the budget less 256 MiB, 0
// for a budget of 256 MiB or less (which stxxl::sort refuses).
inline constexpr uint64_t SplitSortBudget(uint64_t memoryMegabytes) {
  const uint64_t bytes = memoryMegabytes << 20;
  return bytes > kSplitReserve ? bytes - kSplitReserve : 0;
}

// The budget of the final sort of the neighbour records: the budget less the
// fixed reserve and the per-stripe vectors.
// REQUIRES: a first-pass window fitted, so the subtraction does not wrap.
inline constexpr uint64_t FinalSortBudget(uint64_t memoryMegabytes, uint64_t numStripes) {
  return (memoryMegabytes << 20) - kFixedReserve - kBytesPerStripe * numStripes;
}

}  // namespace memory_budget
