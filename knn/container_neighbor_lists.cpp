#include "knn/container_neighbor_lists.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string>

#include "knn/application_exception.h"

void ContainerNeighborLists::Fill(uint64_t first, uint64_t count, Neighbor* out) {
  const uint64_t k = k_;
  using Range = tbb::blocked_range<uint64_t>;
  tbb::parallel_for(Range(0, count, 1024), [&](const Range& range) {
    for (uint64_t j = range.begin(); j != range.end(); ++j) {
      const std::vector<Neighbor>& entries = container_.at(first + j).heap.Entries();
      if (entries.size() != k) {
        throw ApplicationException("The neighbour list of input point " + std::to_string(first + j + 1) + " holds " +
                                   std::to_string(entries.size()) + " entries instead of " + std::to_string(k) + ".");
      }
      Neighbor* list = out + j * k;
      std::copy(entries.begin(), entries.end(), list);
      // Each pop moves the current top behind the shrinking heap, so the
      // array ends nearest first; reversed, it is the pop order.
      for (uint64_t size = k; size > 1; --size) std::pop_heap(list, list + size, NeighborComparer());
      std::reverse(list, list + k);
    }
  });
}
