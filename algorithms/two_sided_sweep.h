#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "knn/point.h"

// The two-sided plane sweep of one query point over an x-sorted training
// sequence, shared by the plane-sweep, sorted-copy, striped and external
// variants. Sequences hold points directly or pointers to them.

inline const Point& AsPoint(const Point& point) { return point; }
inline const Point& AsPoint(const Point* point) { return *point; }

// Index of the first element of T[0, n) whose x is not less than x: the
// position std::lower_bound finds, by a bisection whose halving step is a
// conditional move rather than a branch (the branch would mispredict about
// every other step; this runs a few times per query point).
template <class Element>
inline size_t LowerBoundByX(const Element* T, size_t n, double x) {
  if (n == 0) return 0;
  const Element* base = T;
  while (n > 1) {
    const size_t half = n / 2;
    base = AsPoint(base[half]).x < x ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - T) + (AsPoint(*base).x < x ? 1 : 0);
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

// One step on candidate c; returns whether its side stays open. `top` is the
// heap's top distance, kept in a register and read again after every
// addition (only an addition changes it).
template <class Heap>
inline bool Step(const Point& q, const Point& c, Heap& heap, double gap, double& top) {
  const double dx = c.x - q.x;
  const double dy = c.y - q.y;
  const double d = dx * dx + dy * dy;
  if (top > d) {
    heap.ReplaceTop(c.id, d);
    top = heap.TopDistance();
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
// `heap` is a KnnPointNeighbors or a PointHeap of a NeighborsContainer.
// REQUIRES: T ascending by x; the heap holds at least one entry.
template <class Element, class Heap>
inline void SweepTwoSided(const Point& q, const Element* T, size_t n, size_t s, Heap& heap, double gap) {
  double top = heap.TopDistance();
  // The next left candidate is T[left - 1], the next right one T[right].
  size_t left = s;
  size_t right = s;
  bool leftOpen = s > 0;
  bool rightOpen = s < n;
  // Turns while both sides are open, then whichever side is left on its own:
  // the same order of steps as one loop testing both flags every turn.
  while (leftOpen && rightOpen) {
    leftOpen = sweep_detail::Step(q, AsPoint(T[left - 1]), heap, gap, top) && --left > 0;
    rightOpen = sweep_detail::Step(q, AsPoint(T[right]), heap, gap, top) && ++right < n;
  }
  while (leftOpen) leftOpen = sweep_detail::Step(q, AsPoint(T[left - 1]), heap, gap, top) && --left > 0;
  while (rightOpen) rightOpen = sweep_detail::Step(q, AsPoint(T[right]), heap, gap, top) && ++right < n;
}
