// ReplaceHeapTop against the library's pop_heap, store and push_heap on a copy:
// the arrangement decides which identifier is kept among equal distances and
// the order of later pops, so whole arrays must match entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <vector>

#include "knn/neighbor.h"

namespace {

void ReferenceReplace(std::vector<Neighbor>& heap, const Neighbor& neighbor) {
  std::pop_heap(heap.begin(), heap.end(), NeighborComparer());
  heap.back() = neighbor;
  std::push_heap(heap.begin(), heap.end(), NeighborComparer());
}

// Where the distances of heap entries and new entries come from: a few values
// (many ties), placeholders among them, or nearly all distinct.
struct DistancePool {
  const char* name;
  std::vector<double> values;  // empty: uniform in [0, 1)
  double placeholderShare;     // share of DBL_MAX among heap entries
};

const DistancePool kPools[] = {
    {"one value", {2.0}, 0.0},
    {"three values", {0.0, 1.0, 2.0}, 0.0},
    {"three values and placeholders", {0.0, 1.0, 2.0}, 0.3},
    {"placeholders mostly", {1.0, 5.0}, 0.8},
    {"distinct", {}, 0.0},
    {"distinct and placeholders", {}, 0.5},
};

class Draw {
 public:
  Draw(const DistancePool& pool, uint64_t seed) : pool_(pool), rng_(seed) {}

  double Distance() {
    if (pool_.values.empty()) return std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    return pool_.values[std::uniform_int_distribution<size_t>(0, pool_.values.size() - 1)(rng_)];
  }

  double HeapDistance() { return std::bernoulli_distribution(pool_.placeholderShare)(rng_) ? DBL_MAX : Distance(); }

  // Ids from a small range, so equal distances come with equal and with
  // different ids; 0 as for placeholders.
  uint32_t Id() { return std::uniform_int_distribution<uint32_t>(0, 20)(rng_); }

  std::mt19937_64& Rng() { return rng_; }

 private:
  const DistancePool& pool_;
  std::mt19937_64 rng_;
};

void ExpectSameHeap(const std::vector<Neighbor>& got, const std::vector<Neighbor>& want, const char* pool,
                    size_t size, int round) {
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].id, want[i].id) << pool << " size=" << size << " round=" << round << " slot " << i;
    ASSERT_EQ(got[i].distance, want[i].distance) << pool << " size=" << size << " round=" << round << " slot " << i;
  }
}

// Random heaps of every size, each given a run of replacements: new entries
// nearer than the top (as the sweeps give them), equal to it, placeholders
// and unfiltered ones, the heap carried from one replacement to the next.
TEST(ReplaceHeapTopTest, ArrangesLikePopStorePush) {
  for (const DistancePool& pool : kPools) {
    for (size_t size = 1; size <= 130; ++size) {
      Draw draw(pool, 1000 * size + 7);
      for (int heapRound = 0; heapRound < 12; ++heapRound) {
        std::vector<Neighbor> want(size);
        for (Neighbor& n : want) n = Neighbor{draw.Id(), draw.HeapDistance()};
        std::make_heap(want.begin(), want.end(), NeighborComparer());
        std::vector<Neighbor> got = want;
        for (int round = 0; round < 3 * static_cast<int>(size) + 8; ++round) {
          Neighbor entry{draw.Id(), draw.Distance()};
          const int kind = std::uniform_int_distribution<int>(0, 5)(draw.Rng());
          if (kind == 0) entry.distance = want.front().distance;
          if (kind == 1) entry.distance = DBL_MAX;
          if (kind >= 3 && !(entry.distance < want.front().distance)) continue;
          ReferenceReplace(want, entry);
          ReplaceHeapTop(got.data(), size, entry);
          ExpectSameHeap(got, want, pool.name, size, round);
        }
      }
    }
  }
}

// Heaps grown from placeholders by replacements alone, as every search's heap
// is: k placeholders, then only entries nearer than the top.
TEST(ReplaceHeapTopTest, ArrangesLikePopStorePushFromPlaceholders) {
  for (const DistancePool& pool : kPools) {
    for (size_t size = 1; size <= 130; ++size) {
      Draw draw(pool, 77 * size + 3);
      std::vector<Neighbor> want(size, Neighbor{0, DBL_MAX});
      std::vector<Neighbor> got = want;
      uint32_t id = 0;
      for (int round = 0; round < 8 * static_cast<int>(size) + 8; ++round) {
        const Neighbor entry{++id, draw.Distance()};
        if (!(want.front().distance > entry.distance)) continue;
        ReferenceReplace(want, entry);
        ReplaceHeapTop(got.data(), size, entry);
        ExpectSameHeap(got, want, pool.name, size, round);
      }
    }
  }
}

}  // namespace
