#pragma once

#include <memory>
#include <string>

#include "algorithms/abstract_all_knn_algorithm.h"

// Plane sweep over x-sorted copies of both datasets that the result
// (AllKnnResultSorted) owns. The three forms differ only in the loop over the
// input points and in how the copies are sorted.

// Serial: the sorted input points in order, one monotone start cursor.
class PlaneSweepCopyAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override { return "Plane sweep copy"; }
};

// OpenMP: one dynamically scheduled loop over the sorted input points, each
// finding its own start by binary search. A positive `numThreads` becomes the
// OpenMP team size; `parallelSort` sorts the copies with TBB.
class PlaneSweepCopyParallelAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  PlaneSweepCopyParallelAlgorithm(int numThreads, bool parallelSort)
      : numThreads(numThreads), parallelSort(parallelSort) {}
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override {
    return parallelSort ? "Plane sweep copy parallel (parallel sorting)" : "Plane sweep copy parallel";
  }

  int numThreads;
  bool parallelSort;
};

// TBB: tbb::parallel_for over the sorted input points, each finding its own
// start by binary search; a positive `numThreads` limits TBB for the run.
class PlaneSweepCopyParallelTBBAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  PlaneSweepCopyParallelTBBAlgorithm(int numThreads, bool parallelSort)
      : numThreads(numThreads), parallelSort(parallelSort) {}
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override {
    return parallelSort ? "Plane sweep copy parallel TBB (parallel sorting)" : "Plane sweep copy parallel TBB";
  }

  int numThreads;
  bool parallelSort;
};
