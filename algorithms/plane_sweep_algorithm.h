#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "algorithms/abstract_all_knn_algorithm.h"
#include "algorithms/two_sided_sweep.h"
#include "knn/neighbors_container.h"

// Serial plane sweep: the points are put in x order through arrays of
// pointers into the problem's datasets, and each input point is swept
// outwards from its x position.
class PlaneSweepAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override { return "Plane sweep"; }
};

// The work for one input point p of the plane-sweep variants: p's own heap,
// swept over the x-sorted training sequence T[0, n) from start position s with
// no gap term. Sweeps of different points touch different heaps, so any
// thread may take any point.
// Throws std::out_of_range when p.id is not in 1..container.size().
template <class Element>
inline void SweepInputPoint(const Point& p, const Element* T, size_t n, size_t s, NeighborsContainer& container) {
  PointHeap heap = container.at(p.id - 1u);
  SweepTwoSided(p, T, n, s, heap, 0.0);
}

// Sweeps the points of Q[0, m) one after the other, each from the start
// position of one monotone cursor over T[0, n).
// REQUIRES: Q and T ascending by x.
template <class Element>
void SweepInXOrder(const Element* Q, size_t m, const Element* T, size_t n, NeighborsContainer& container) {
  MonotoneStartCursor cursor;
  for (size_t i = 0; i < m; ++i) {
    const Point& p = AsPoint(Q[i]);
    SweepInputPoint(p, T, n, cursor.Advance(T, n, p.x), container);
  }
}
