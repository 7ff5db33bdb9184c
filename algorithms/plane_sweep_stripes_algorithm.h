#pragma once

#include <memory>
#include <string>

#include "algorithms/abstract_all_knn_algorithm.h"
#include "algorithms/parallel_runtime.h"

// Plane sweep inside horizontal stripes: each input point is swept through the
// training points of its own stripe, then through neighbouring stripes while
// their y gap can still hold a nearer neighbour. The parallel forms hand out
// whole stripes to threads; the search of one point is the same in all three.

class PlaneSweepStripesAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  // numStripes 0: the default count.
  explicit PlaneSweepStripesAlgorithm(int numStripes) : numStripes(numStripes) {}
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override { return "Plane sweep stripes"; }

  int numStripes;
};

// The parallel forms, one template over the runtime (algorithms/
// parallel_runtime.h), which sets the threads for the whole Process and runs
// the loop over the stripes; the forms differ in nothing else but their titles
// and result names. numStripes is the requested count before Process (0: the
// default) and the number of stripes made after it. parallelSort: y-sorts
// (and the serial split's x-sorts) with tbb::parallel_sort; parallelSplit:
// build the stripes in parallel, with the runtime's loop; splitByTraining: cut
// the training set and assign the input points.
template <class Runtime>
class PlaneSweepStripesParallelWith : public AbstractAllKnnAlgorithm {
 public:
  PlaneSweepStripesParallelWith(int numStripes, int numThreads, bool parallelSort, bool parallelSplit,
                                bool splitByTraining)
      : numStripes(numStripes),
        numThreads(numThreads),
        parallelSort(parallelSort),
        parallelSplit(parallelSplit),
        splitByTraining(splitByTraining) {}
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override;
  std::string GetResultName() const;

  int numStripes;
  int numThreads;
  bool parallelSort;
  bool parallelSplit;
  bool splitByTraining;
};

extern template class PlaneSweepStripesParallelWith<OpenMpRuntime>;
extern template class PlaneSweepStripesParallelWith<TbbRuntime>;

// OpenMP form: the team size rule, one dynamically scheduled region per loop.
using PlaneSweepStripesParallelAlgorithm = PlaneSweepStripesParallelWith<OpenMpRuntime>;

// TBB form: a TBB thread limit is in force for the whole Process.
using PlaneSweepStripesParallelTBBAlgorithm = PlaneSweepStripesParallelWith<TbbRuntime>;
