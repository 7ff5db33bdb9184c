#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/two_sided_sweep.h"
#include "knn/neighbors_container.h"
#include "knn/stripe_data.h"

// The search of one query point over the stripes, shared by the in-memory and
// the external striped variants: the home stripe first, then alternately one
// stripe down and one stripe up for as long as the y gap to that stripe is
// below the heap's top distance. A direction ends at its first stripe whose
// gap is too wide: the stripes beyond it lie further away still.

// Sweeps one x-sorted training stripe from its lower-bound start with gap
// term `gap` (the squared y gap; 0 in the home stripe).
inline void SweepStripe(const Point& p, const std::vector<Point>& stripe, KnnPointNeighbors& heap, double gap) {
  const size_t n = stripe.size();
  if (n == 0) return;
  const Point* points = stripe.data();
  SweepTwoSided(p, points, n, LowerBoundByX(points, n, p.x), heap, gap);
}

// Searches p, a point of stripe `home`, over the training stripes.
// REQUIRES: home < the number of stripes; every training point of stripe j
// has a y within stripe j's bounds, and the bounds rise with j.
inline void SearchPointInStripes(const Point& p, size_t home, const std::vector<std::vector<Point>>& trainingStripes,
                                 const std::vector<StripeBoundary>& boundaries, KnnPointNeighbors& heap) {
  SweepStripe(p, trainingStripes[home], heap, 0.0);
  const int count = static_cast<int>(boundaries.size());
  int down = static_cast<int>(home) - 1;
  int up = static_cast<int>(home) + 1;
  bool downOpen = down >= 0;
  bool upOpen = up < count;
  while (downOpen || upOpen) {
    if (downOpen) {
      const double gap = p.y - boundaries[static_cast<size_t>(down)].maxY;
      const double gap2 = gap * gap;
      if (heap.TopDistance() > gap2) {
        SweepStripe(p, trainingStripes[static_cast<size_t>(down)], heap, gap2);
        --down;
        downOpen = down >= 0;
      } else {
        downOpen = false;
      }
    }
    if (upOpen) {
      const double gap = boundaries[static_cast<size_t>(up)].minY - p.y;
      const double gap2 = gap * gap;
      if (heap.TopDistance() > gap2) {
        SweepStripe(p, trainingStripes[static_cast<size_t>(up)], heap, gap2);
        ++up;
        upOpen = up < count;
      } else {
        upOpen = false;
      }
    }
  }
}

inline void SearchPointInStripes(const Point& p, size_t home, const StripeData& stripes, KnnPointNeighbors& heap) {
  SearchPointInStripes(p, home, *stripes.trainingDatasetStripes, *stripes.stripeBoundaries, heap);
}

// The stripe pass: every input point of stripe i, in the stripe's x order,
// searched with its own heap (element id - 1, range-checked).
inline void SearchStripe(const StripeData& stripes, size_t i, NeighborsContainer& container) {
  const std::vector<Point>& points = (*stripes.inputDatasetStripes)[i];
  const size_t n = points.size();
  const size_t heaps = container.size();
  // The points come in x order, their heaps in no order at all, and a heap is
  // two dependent fetches from main memory (the object, then its entries):
  // request the object kFar points ahead and the entries kNear points ahead.
  constexpr size_t kFar = 16;
  constexpr size_t kNear = 8;
  constexpr size_t kLine = 64;
  for (size_t j = 0; j < n; ++j) {
    if (j + kFar < n) {
      const uint32_t index = points[j + kFar].id - 1u;
      if (index < heaps) __builtin_prefetch(&container[index]);
    }
    if (j + kNear < n) {
      const uint32_t index = points[j + kNear].id - 1u;
      if (index < heaps) {
        const auto& entries = container[index].heap;
        const char* top = reinterpret_cast<const char*>(&entries.top());
        const size_t bytes = std::min<size_t>(entries.size() * sizeof(Neighbor), 16 * kLine);
        for (size_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(top + offset);
      }
    }
    const Point& p = points[j];
    SearchPointInStripes(p, i, stripes, container.at(p.id - 1u));
  }
}
