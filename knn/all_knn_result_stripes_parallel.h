#pragma once

#include <vector>

#include "knn/all_knn_result_stripes.h"

// Striped results whose split builds every stripe in its own task: stripes
// have equal nominal sizes, the moves over runs of equal y are rules that
// neighbouring stripes evaluate alike, and each stripe finds its share of the
// other set by bisection. The stripes are half-open y intervals that follow
// each other without gaps; each is sorted by x inside its task.

// The split's stripe loop runs as one OpenMP region with dynamic scheduling.
class AllKnnResultStripesParallel : public AllKnnResultStripes {
 public:
  using AllKnnResultStripes::AllKnnResultStripes;

  void create_fixed_stripes_input(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                  const std::vector<Point>& trainingSortedByY) override;
  void create_fixed_stripes_training(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                     const std::vector<Point>& trainingSortedByY) override;
};

// The split's stripe loop runs as one tbb::parallel_for.
class AllKnnResultStripesParallelTBB : public AllKnnResultStripes {
 public:
  using AllKnnResultStripes::AllKnnResultStripes;

  void create_fixed_stripes_input(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                  const std::vector<Point>& trainingSortedByY) override;
  void create_fixed_stripes_training(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                     const std::vector<Point>& trainingSortedByY) override;
};
