#pragma once

#include <vector>

#include "knn/point.h"

// The y interval of one stripe. The serial split stores the closed range of
// the stripe's own points; the parallel splits store half-open intervals that
// follow each other without gaps. Either way every training point of a stripe
// has a y in [minY, maxY] and the intervals rise with the stripe index, which
// is all the neighbour-stripe search relies on.
struct StripeBoundary {
  double minY;
  double maxY;
};

// The three stripe containers of a striped run, not owned. Element i of each
// belongs to stripe i (stripe 0 holds the smallest y); the point vectors are
// sorted by x ascending. All three have the same length.
struct StripeData {
  std::vector<std::vector<Point>>* inputDatasetStripes;
  std::vector<std::vector<Point>>* trainingDatasetStripes;
  std::vector<StripeBoundary>* stripeBoundaries;
};
