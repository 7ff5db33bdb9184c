#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "algorithms/abstract_all_knn_algorithm.h"
#include "external/stripes_window.h"

// Declared only, so that this header (which the variant factory includes)
// brings in no STXXL header.
class AllKnnResultStripesParallelExternal;

// The external-memory striped variants: both datasets are sorted by y and cut
// into stripes on disk; a first pass loads windows of consecutive stripes
// upwards from stripe 0 under the memory budget, continues the unfinished
// ("pending") searches of earlier windows into each and searches the
// window's own input points; a second pass of training-only windows
// downwards finishes the pending searches; a final external sort orders the
// neighbour records. Phase messages go to std::cout. The OpenMP and the TBB
// form differ only in the loops of PlaneSweepWindow.
//
// Threads: numThreads > 0 becomes the OpenMP team size of this and later
// regions; the TBB form's TBB loops run on TBB's automatic thread count.

class PlaneSweepStripesParallelExternalAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  // numStripes 0: the default count. parallelSort: sort each stripe by x
  // with tbb::parallel_sort. splitByTraining: cut the training dataset into
  // stripes instead of the input dataset.
  PlaneSweepStripesParallelExternalAlgorithm(uint64_t numStripes, int numThreads, bool parallelSort,
                                             bool splitByTraining)
      : numStripes(numStripes), numThreads(numThreads), parallelSort(parallelSort), splitByTraining(splitByTraining) {}

  // REQUIRES: `problem` is an AllKnnProblemExternal. Returns an
  // AllKnnResultStripesParallelExternal; sets numStripes to the number of
  // stripes made. A window that does not fit the budget ends the run early
  // with the result's allocation-error flag set; errors of STXXL and of the
  // searches propagate.
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override;
  std::string GetResultName() const;
  bool UsesExternalMemory() override { return true; }

  // Searches one window: the pending points that continue into it, then (first
  // pass) its own input points, then commits it. `threads` chooses the loop
  // shape: a window of at least `threads` stripes runs its stripes in
  // parallel, a smaller one the points of each stripe.
  void PlaneSweepWindow(std::unique_ptr<StripesWindow>& window,
                        std::unique_ptr<AllKnnResultStripesParallelExternal>& result, unsigned threads);

  uint64_t numStripes;
  int numThreads;
  bool parallelSort;
  bool splitByTraining;
};

// TBB form, the same fields and pipeline.
class PlaneSweepStripesParallelExternalTBBAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  PlaneSweepStripesParallelExternalTBBAlgorithm(uint64_t numStripes, int numThreads, bool parallelSort,
                                                bool splitByTraining)
      : numStripes(numStripes), numThreads(numThreads), parallelSort(parallelSort), splitByTraining(splitByTraining) {}

  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override;
  std::string GetResultName() const;
  bool UsesExternalMemory() override { return true; }

  // As the OpenMP form's; a window of fewer stripes than `threads` runs the
  // points of each stripe in parallel, a larger one its stripes.
  void PlaneSweepWindow(std::unique_ptr<StripesWindow>& window,
                        std::unique_ptr<AllKnnResultStripesParallelExternal>& result, unsigned threads);

  uint64_t numStripes;
  int numThreads;
  bool parallelSort;
  bool splitByTraining;
};
