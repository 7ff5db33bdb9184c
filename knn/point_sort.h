#pragma once

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "knn/memory_block.h"
#include "knn/point.h"

// Sorts by one coordinate with a plain less-than and no second key, so points
// of equal coordinate end up in no defined order; with tbb::parallel_sort when
// `inParallel`, otherwise with std::sort.

inline void SortPointsByX(std::vector<Point>& points, bool inParallel) {
  const auto lessX = [](const Point& a, const Point& b) { return a.x < b.x; };
  if (inParallel) {
    tbb::parallel_sort(points.begin(), points.end(), lessX);
  } else {
    std::sort(points.begin(), points.end(), lessX);
  }
}

inline void SortPointsByY(std::vector<Point>& points, bool inParallel) {
  const auto lessY = [](const Point& a, const Point& b) { return a.y < b.y; };
  if (inParallel) {
    tbb::parallel_sort(points.begin(), points.end(), lessY);
  } else {
    std::sort(points.begin(), points.end(), lessY);
  }
}

// A point's y and its position in its dataset: 16 bytes for the y-sort and the
// cut to move instead of a 24-byte point.
struct YKey {
  double y;
  uint32_t position;
};

// A dataset in ascending y, in one of two forms with the same order:
// - a sorted copy of its points, SortPointsByY's order;
// - y keys (YKey) sorted instead, the points not moved.
//   Both sorts decide only by comparing y, and std::sort and
//   tbb::parallel_sort move elements as a function of the comparisons alone,
//   so the keys come out in the order of the copy, ties included.
// The keys save moving points in the sort, but a stripe's points must then be
// fetched from all over the dataset, which pays off only when the stripes are
// gathered in parallel.
class YSortedDataset {
 public:
  // Storage for `dataset`'s copy or keys, not yet written: FillBlock writes
  // it, so that in a parallel form each block is first touched by its thread.
  YSortedDataset(const std::vector<Point>& dataset, bool byKeys)
      : points_(&dataset),
        count_(dataset.size()),
        keys_(byKeys ? AllocateArray<YKey>(dataset.size()) : nullptr),
        sorted_(byKeys ? nullptr : AllocateArray<Point>(dataset.size())) {}

  uint64_t size() const { return count_; }

  // Copies points [begin, end) of the dataset, or writes their keys.
  void FillBlock(uint64_t begin, uint64_t end) {
    const std::vector<Point>& points = *points_;
    if (keys_) {
      for (uint64_t i = begin; i < end; ++i) keys_[i] = YKey{points[i].y, static_cast<uint32_t>(i)};
    } else {
      std::copy(points.begin() + static_cast<ptrdiff_t>(begin), points.begin() + static_cast<ptrdiff_t>(end),
                sorted_.get() + begin);
    }
  }

  // Sorts the filled copy or keys by y, with tbb::parallel_sort when
  // `inParallel`, otherwise with std::sort.
  void Sort(bool inParallel) {
    if (keys_) {
      SortByY(keys_.get(), keys_.get() + count_, inParallel);
    } else {
      SortByY(sorted_.get(), sorted_.get() + count_, inParallel);
    }
  }

  // Calls f(ranks) with a pointer to the sorted elements (YKey or Point,
  // each with its y), for the cut rules of knn/stripe_cut_rules.h.
  template <class F>
  decltype(auto) WithRanks(F&& f) const {
    if (keys_) return f(static_cast<const YKey*>(keys_.get()));
    return f(static_cast<const Point*>(sorted_.get()));
  }

  // Appends the points of ranks [begin, end) to `out`, in rank order.
  // REQUIRES: sorted; begin <= end <= size().
  void AppendRanks(uint64_t begin, uint64_t end, std::vector<Point>& out) const {
    if (!keys_) {
      out.insert(out.end(), sorted_.get() + begin, sorted_.get() + end);
      return;
    }
    const std::vector<Point>& points = *points_;
    out.reserve(out.size() + (end - begin));
    for (uint64_t r = begin; r < end; ++r) out.push_back(points[keys_[r].position]);
  }

 private:
  template <class Element>
  static void SortByY(Element* first, Element* last, bool inParallel) {
    const auto lessY = [](const Element& a, const Element& b) { return a.y < b.y; };
    if (inParallel) {
      tbb::parallel_sort(first, last, lessY);
    } else {
      std::sort(first, last, lessY);
    }
  }

  const std::vector<Point>* points_;
  uint64_t count_;
  MemoryBlock<YKey> keys_;
  MemoryBlock<Point> sorted_;
};
