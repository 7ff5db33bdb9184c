#pragma once

#include <algorithm>
#include <cstddef>

#include "knn/point.h"
#include "knn/point_neighbors.h"

// The two-sided plane sweep of one query point over an x-sorted training
// sequence, shared by the plane-sweep, sorted-copy, striped and external
// variants. Sequences hold points directly or pointers to them.

inline const Point& AsPoint(const Point& point) { return point; }
inline const Point& AsPoint(const Point* point) { return *point; }

// Index of the first element of T[0, n) whose x is not less than x.
template <class Element>
inline size_t LowerBoundByX(const Element* T, size_t n, double x) {
  return static_cast<size_t>(
      std::lower_bound(T, T + n, x, [](const Element& e, double value) { return AsPoint(e).x < value; }) - T);
}

// Start positions for query points taken in ascending x: one forward pass over
// the training sequence for the whole run.
class MonotoneStartCursor {
 public:
  template <class Element>
  size_t Advance(const Element* T, size_t n, double x) {
    while (position_ < n && AsPoint(T[position_]).x < x) ++position_;
    return position_;
  }

 private:
  size_t position_ = 0;
};

namespace sweep_detail {

// One step on candidate c; returns whether its side stays open.
inline bool Step(const Point& q, const Point& c, KnnPointNeighbors& heap, double gap) {
  const double top = heap.TopDistance();
  const double dx = c.x - q.x;
  const double dy = c.y - q.y;
  const double d = dx * dx + dy * dy;
  if (top > d) {
    heap.Add(c.id, d);
    return true;
  }
  // Everything further out on this side is at least dx away in x.
  return dx * dx + gap < top;
}

}  // namespace sweep_detail

// Sweeps q over T[0, n) from start position s (the first index whose x is not
// below q.x), one step left then one step right in turns, until neither side
// can hold a point nearer than the heap's top. `gap` is 0 in q's own sequence
// or stripe and the squared y gap to a neighbouring stripe otherwise.
// REQUIRES: T ascending by x; the heap holds at least one entry.
template <class Element>
inline void SweepTwoSided(const Point& q, const Element* T, size_t n, size_t s, KnnPointNeighbors& heap,
                          double gap) {
  bool leftOpen = s > 0;
  bool rightOpen = s < n;
  size_t left = leftOpen ? s - 1 : 0;
  size_t right = s;
  while (leftOpen || rightOpen) {
    if (leftOpen) {
      leftOpen = sweep_detail::Step(q, AsPoint(T[left]), heap, gap);
      if (leftOpen) {
        if (left == 0) {
          leftOpen = false;
        } else {
          --left;
        }
      }
    }
    if (rightOpen) {
      rightOpen = sweep_detail::Step(q, AsPoint(T[right]), heap, gap);
      if (rightOpen) {
        if (right + 1 == n) {
          rightOpen = false;
        } else {
          ++right;
        }
      }
    }
  }
}
