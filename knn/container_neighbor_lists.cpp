#include "knn/container_neighbor_lists.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool SameEntry(const Neighbor& a, const Neighbor& b) {
  return a.id == b.id && std::memcmp(&a.distance, &b.distance, sizeof a.distance) == 0;
}

// Writes the k entries of `heap` to `list` in the order of its pops.
void PopOrder(const Neighbor* heap, uint64_t k, Neighbor* list) {
  std::copy(heap, heap + k, list);
  bool comparable = true;
  for (uint64_t i = 0; i < k; ++i) comparable &= !std::isnan(list[i].distance);
  // Pops hand out a largest remaining entry each time, so when no two
  // different entries share a distance, the order is that of a descending
  // sort, which is much cheaper than k pops.
  if (comparable) {
    std::sort(list, list + k, [](const Neighbor& a, const Neighbor& b) { return a.distance > b.distance; });
    bool distinct = true;
    for (uint64_t i = 1; i < k; ++i) {
      distinct &= list[i].distance != list[i - 1].distance || SameEntry(list[i], list[i - 1]);
    }
    if (distinct) return;
    std::copy(heap, heap + k, list);
  }
  // Ties: the heap algorithm decides their order, so replay the pops. Each
  // moves the current top behind the shrinking heap; the array ends nearest
  // first and, reversed, is the pop order.
  for (uint64_t size = k; size > 1; --size) std::pop_heap(list, list + size, NeighborComparer());
  std::reverse(list, list + k);
}

}  // namespace

void ContainerNeighborLists::Fill(uint64_t first, uint64_t count, Neighbor* out) {
  const uint64_t k = container_.K();
  using Range = tbb::blocked_range<uint64_t>;
  tbb::parallel_for(Range(0, count, 1024), [&](const Range& range) {
    for (uint64_t j = range.begin(); j != range.end(); ++j) PopOrder(container_.Entries(first + j), k, out + j * k);
  });
}
