#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "knn/point.h"

// Exact answers computed without the benchmark's heaps, for comparing whole
// runs and neighbour files.

inline double OracleDistance(const Point& p, const Point& q) {
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  return dx * dx + dy * dy;
}

// The k nearest training points of p as (id, distance), farthest first, with
// (0, DBL_MAX) placeholders in front when there are fewer than k. Equal
// distances are ordered by training position, so only tie-free data gives the
// ids a bounded heap keeps.
inline std::vector<std::pair<uint32_t, double>> OracleNeighbors(const Point& p, const std::vector<Point>& training,
                                                                uint64_t k) {
  std::vector<std::pair<double, size_t>> all;
  for (size_t i = 0; i < training.size(); ++i) all.emplace_back(OracleDistance(p, training[i]), i);
  std::sort(all.begin(), all.end());
  all.resize(std::min<size_t>(all.size(), k));
  std::vector<std::pair<uint32_t, double>> farthestFirst(k - all.size(), {0u, DBL_MAX});
  for (auto it = all.rbegin(); it != all.rend(); ++it) farthestFirst.emplace_back(training[it->second].id, it->first);
  return farthestFirst;
}

// The replacements a bounded heap of k makes when offered the training points
// in order: every offer below the k-th smallest distance seen so far.
inline uint64_t OracleHeapAdditions(const Point& p, const std::vector<Point>& training, uint64_t k) {
  std::multiset<double> kept;
  for (uint64_t i = 0; i < k; ++i) kept.insert(DBL_MAX);
  uint64_t additions = 0;
  for (const Point& q : training) {
    const double d = OracleDistance(p, q);
    if (d < *kept.rbegin()) {
      kept.erase(std::prev(kept.end()));
      kept.insert(d);
      ++additions;
    }
  }
  return additions;
}
