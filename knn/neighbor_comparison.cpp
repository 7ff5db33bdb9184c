/*
 * Compares two sources of neighbour lists block by block and collects the identifiers of the
 * points that differ. Both sources fill the same range of points into reused buffers, parallel
 * tasks set one flag per point, and a serial pass turns the flags into identifiers. The list
 * lengths are checked first because both buffers are indexed with the same stride k.
 */
#include "knn/neighbor_comparison.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "knn/application_exception.h"

namespace {

// Points per comparison task.
constexpr uint64_t kTaskPoints = 4096;

bool ListsDiffer(const Neighbor* a, const Neighbor* b, uint64_t k, double accuracy) {
  for (uint64_t i = 0; i < k; ++i) {
    if (std::fabs(a[i].distance - b[i].distance) > accuracy) return true;
  }
  return false;
}

}  // namespace

std::vector<unsigned long> FindDifferingPoints(NeighborListSource& lists, NeighborListSource& reference,
                                               double accuracy, uint64_t blockEntries) {
  const uint64_t n = lists.NumPoints();
  if (reference.NumPoints() < n) {
    throw ApplicationException("The reference holds " + std::to_string(reference.NumPoints()) +
                               " neighbour lists, fewer than the " + std::to_string(n) + " to compare.");
  }
  std::vector<unsigned long> differences;
  const uint64_t k = lists.K();
  if (reference.K() != k) {
    for (uint64_t i = 1; i <= n; ++i) differences.push_back(i);
    return differences;
  }

  // With 4194304 entries and k = 10 a block holds 419430 points. The inner max avoids dividing by
  // zero when k is 0; the outer one keeps the loop advancing when k exceeds blockEntries.
  const uint64_t blockPoints = std::max<uint64_t>(1, blockEntries / std::max<uint64_t>(k, 1));
  const uint64_t bufferPoints = std::min(blockPoints, n);
  std::vector<Neighbor> a(bufferPoints * k);
  std::vector<Neighbor> b(bufferPoints * k);
  // Not std::vector<bool>: its packed bits would make tasks writing neighbouring flags race.
  std::vector<unsigned char> differs(bufferPoints);
  for (uint64_t first = 0; first < n; first += blockPoints) {
    const uint64_t count = std::min(blockPoints, n - first);
    lists.Fill(first, count, a.data());
    reference.Fill(first, count, b.data());
    using Range = tbb::blocked_range<uint64_t>;
    tbb::parallel_for(Range(0, count, kTaskPoints), [&](const Range& range) {
      for (uint64_t j = range.begin(); j != range.end(); ++j) {
        differs[j] = ListsDiffer(a.data() + j * k, b.data() + j * k, k, accuracy);
      }
    });
    // Runs serially so that identifiers stay ascending whatever order the tasks finished in.
    for (uint64_t j = 0; j < count; ++j) {
      if (differs[j]) differences.push_back(first + j + 1);
    }
  }
  return differences;
}
