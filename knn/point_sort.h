#pragma once

#include <tbb/parallel_sort.h>

#include <algorithm>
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
