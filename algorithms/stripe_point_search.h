#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/two_sided_sweep.h"
#include "knn/neighbors_container.h"
#include "knn/point_neighbors.h"
#include "knn/stripe_data.h"

// The search of one query point over the stripes, shared by the in-memory and
// the external striped variants: the home stripe first, then alternately one
// stripe down and one stripe up for as long as the y gap to that stripe is
// below the heap's top distance. A direction ends at its first stripe whose
// gap is too wide, since the stripes beyond it lie further away still, or at
// the end of the stripes it is given. The in-memory variants walk all stripes;
// the external ones walk the stripes of one window and record where each
// direction ended, so that a later window can continue it.

// Where the sweep of a training stripe starts: its first point whose x is not
// below the query's (the lower bound). Both finders give the same position.

// By bisection, for queries in any order.
struct BisectedStarts {
  size_t Find(size_t /*stripe*/, const Point* points, size_t n, double x) const { return LowerBoundByX(points, n, x); }
};

// For the queries of one input stripe, taken in ascending x: a training
// stripe's lower bound then never moves back, so it is found by galloping
// forward from where the last query of this stripe left it (bisection on a
// stripe's first use).
// REQUIRES: for every stripe, Find is called with non-decreasing x.
class AscendingStarts {
 public:
  explicit AscendingStarts(size_t numStripes) : positions_(numStripes, kUnset) {}

  size_t Find(size_t stripe, const Point* points, size_t n, double x) {
    size_t& position = positions_[stripe];
    if (position == kUnset) return position = LowerBoundByX(points, n, x);
    size_t below = position;  // the bound lies above it once points[below].x < x
    if (below == n || !(points[below].x < x)) return below;
    size_t next = below + 1;
    for (size_t step = 1; next < n && points[next].x < x; step *= 2) {
      below = next;
      next = below + step;
    }
    const size_t end = next < n ? next : n;
    return position = below + 1 + LowerBoundByX(points + below + 1, end - below - 1, x);
  }

 private:
  static constexpr size_t kUnset = SIZE_MAX;
  std::vector<size_t> positions_;
};

// Sweeps training stripe t, x-sorted, from its start with gap term `gap` (the
// squared y gap; 0 in the home stripe).
template <class Heap, class Starts = BisectedStarts>
inline void SweepStripe(const Point& p, size_t t, const std::vector<Point>& stripe, Heap& heap, double gap,
                        Starts&& starts = Starts()) {
  const size_t n = stripe.size();
  if (n == 0) return;
  const Point* points = stripe.data();
  SweepTwoSided(p, points, n, starts.Find(t, points, n, p.x), heap, gap);
}

// How one direction of a walk ended: past the last stripe it was given, or
// at a stripe whose gap is not below the top distance (nothing further in
// that direction can be nearer, whatever lies beyond the given stripes).
enum class WalkEnd { kEdge, kGap };

struct WalkEnds {
  WalkEnd down;
  WalkEnd up;
};

// The outward walk over stripes [0, boundaries.size()): downward from stripe
// `down` and upward from stripe `up`, one step down then one step up in
// turns. A step enters stripe t when heap's top distance exceeds the squared
// gap g between p.y and the stripe and then calls sweep(t, g); a direction
// whose first stripe lies outside the range is closed from the start (kEdge).
// REQUIRES: every training point of stripe j has a y within stripe j's
// bounds, and the bounds rise with j; sweep only adds to heap.
template <class Heap, class Sweep>
inline WalkEnds WalkStripes(const Point& p, const std::vector<StripeBoundary>& boundaries, ptrdiff_t down, ptrdiff_t up,
                            const Heap& heap, Sweep&& sweep) {
  const ptrdiff_t count = static_cast<ptrdiff_t>(boundaries.size());
  WalkEnds ends{WalkEnd::kEdge, WalkEnd::kEdge};
  bool downOpen = down >= 0 && down < count;
  bool upOpen = up >= 0 && up < count;
  while (downOpen || upOpen) {
    if (downOpen) {
      const double gap = p.y - boundaries[static_cast<size_t>(down)].maxY;
      const double gap2 = gap * gap;
      if (heap.TopDistance() > gap2) {
        sweep(static_cast<size_t>(down), gap2);
        --down;
        downOpen = down >= 0;
      } else {
        downOpen = false;
        ends.down = WalkEnd::kGap;
      }
    }
    if (upOpen) {
      const double gap = boundaries[static_cast<size_t>(up)].minY - p.y;
      const double gap2 = gap * gap;
      if (heap.TopDistance() > gap2) {
        sweep(static_cast<size_t>(up), gap2);
        ++up;
        upOpen = up < count;
      } else {
        upOpen = false;
        ends.up = WalkEnd::kGap;
      }
    }
  }
  return ends;
}

// The walk over the training stripes of `stripes`, sweeping each stripe it
// enters.
template <class Heap, class Starts = BisectedStarts>
inline WalkEnds WalkTrainingStripes(const Point& p, const StripeData& stripes, ptrdiff_t down, ptrdiff_t up,
                                    Heap& heap, Starts&& starts = Starts()) {
  const std::vector<std::vector<Point>>& training = *stripes.trainingDatasetStripes;
  return WalkStripes(p, *stripes.stripeBoundaries, down, up, heap,
                     [&](size_t t, double gap2) { SweepStripe(p, t, training[t], heap, gap2, starts); });
}

// Searches p, a point of stripe `home`, over all training stripes.
// REQUIRES: home < the number of stripes.
template <class Heap, class Starts = BisectedStarts>
inline void SearchPointInStripes(const Point& p, size_t home, const StripeData& stripes, Heap& heap,
                                 Starts&& starts = Starts()) {
  SweepStripe(p, home, (*stripes.trainingDatasetStripes)[home], heap, 0.0, starts);
  const ptrdiff_t h = static_cast<ptrdiff_t>(home);
  WalkTrainingStripes(p, stripes, h - 1, h + 1, heap, starts);
}

// The stripe pass: every input point of stripe i, in the stripe's x order,
// searched with its own heap (element id - 1, range-checked).
inline void SearchStripe(const StripeData& stripes, size_t i, NeighborsContainer& container) {
  const std::vector<Point>& points = (*stripes.inputDatasetStripes)[i];
  const size_t n = points.size();
  const size_t heaps = container.size();
  // The points come in x order, their heaps in no order at all: request a
  // heap from memory a few points before its search.
  constexpr size_t kAhead = 8;
  AscendingStarts starts(stripes.trainingDatasetStripes->size());
  for (size_t j = 0; j < n; ++j) {
    if (j + kAhead < n) {
      const uint32_t index = points[j + kAhead].id - 1u;
      if (index < heaps) container.Prefetch(index);
    }
    const Point& p = points[j];
    PointHeap heap = container.at(p.id - 1u);
    SearchPointInStripes(p, i, stripes, heap, starts);
  }
}

// A window of stripes of an external run: its containers hold the run's
// stripes firstStripe to lastStripe (window-local indices 0 to lastStripe -
// firstStripe) of numStripes. A heap's lowestStripe and highestStripe are
// absolute stripe indices: the farthest stripe its search has swept in each
// direction, or 0 and numStripes - 1 once that direction is finished.
struct StripeWindowBounds {
  uint64_t firstStripe;
  uint64_t lastStripe;
  uint64_t numStripes;
};

namespace stripe_walk_detail {

inline uint64_t LowestMark(WalkEnd end, const StripeWindowBounds& bounds) {
  return end == WalkEnd::kEdge ? bounds.firstStripe : 0;
}

inline uint64_t HighestMark(WalkEnd end, const StripeWindowBounds& bounds) {
  return end == WalkEnd::kEdge ? bounds.lastStripe : bounds.numStripes - 1;
}

}  // namespace stripe_walk_detail

// Searches p, an input point of window-local stripe `home`, over the window's
// training stripes and sets both of heap's marks.
// REQUIRES: home < the window's stripe count.
inline void SearchPointInWindow(const Point& p, size_t home, const StripeData& window, const StripeWindowBounds& bounds,
                                KnnPointNeighbors& heap) {
  SweepStripe(p, home, (*window.trainingDatasetStripes)[home], heap, 0.0);
  const ptrdiff_t h = static_cast<ptrdiff_t>(home);
  const WalkEnds ends = WalkTrainingStripes(p, window, h - 1, h + 1, heap);
  heap.lowestStripe = stripe_walk_detail::LowestMark(ends.down, bounds);
  heap.highestStripe = stripe_walk_detail::HighestMark(ends.up, bounds);
}

// Continues the search of a pending point into the window in one direction:
// upward from stripe highestStripe + 1 (first pass), or downward from stripe
// lowestStripe - 1 (`downward`, second pass). Only that direction's mark
// changes.
// REQUIRES: that first stripe lies within the window.
inline void ContinuePointInWindow(const Point& p, bool downward, const StripeData& window,
                                  const StripeWindowBounds& bounds, KnnPointNeighbors& heap) {
  const ptrdiff_t closed = -1;
  if (downward) {
    const ptrdiff_t down = static_cast<ptrdiff_t>(heap.lowestStripe - 1 - bounds.firstStripe);
    heap.lowestStripe = stripe_walk_detail::LowestMark(WalkTrainingStripes(p, window, down, closed, heap).down, bounds);
  } else {
    const ptrdiff_t up = static_cast<ptrdiff_t>(heap.highestStripe + 1 - bounds.firstStripe);
    heap.highestStripe = stripe_walk_detail::HighestMark(WalkTrainingStripes(p, window, closed, up, heap).up, bounds);
  }
}
