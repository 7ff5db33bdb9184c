#pragma once

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

// A dataset in ascending y without its points moved: keys[r] is the point of
// rank r. Both sorts decide only by comparing y, and std::sort and
// tbb::parallel_sort move elements as a function of the comparisons alone, so
// sorting the keys of a dataset puts its points in exactly the order
// SortPointsByY gives a copy of it, ties included.
struct YSortedDataset {
  const std::vector<Point>* points = nullptr;
  std::vector<YKey> keys;

  // The point of rank r. REQUIRES: r < keys.size().
  const Point& At(uint64_t rank) const { return (*points)[keys[rank].position]; }

  // Appends the points of ranks [begin, end) to `out`, in rank order: the
  // points of copy[begin, end) of a copy sorted by SortPointsByY.
  void AppendRanks(uint64_t begin, uint64_t end, std::vector<Point>& out) const {
    out.reserve(out.size() + (end - begin));
    for (uint64_t r = begin; r < end; ++r) out.push_back(At(r));
  }
};

// Writes the keys of points[begin, end) of `dataset` (sized beforehand).
inline void FillYKeys(YSortedDataset& dataset, uint64_t begin, uint64_t end) {
  const std::vector<Point>& points = *dataset.points;
  for (uint64_t i = begin; i < end; ++i) dataset.keys[i] = YKey{points[i].y, static_cast<uint32_t>(i)};
}

// Sorts filled keys by y, with the algorithm SortPointsByY would use.
inline void SortYKeys(YSortedDataset& dataset, bool inParallel) {
  const auto lessY = [](const YKey& a, const YKey& b) { return a.y < b.y; };
  if (inParallel) {
    tbb::parallel_sort(dataset.keys.begin(), dataset.keys.end(), lessY);
  } else {
    std::sort(dataset.keys.begin(), dataset.keys.end(), lessY);
  }
}
