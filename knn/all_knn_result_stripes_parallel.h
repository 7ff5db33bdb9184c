#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "knn/all_knn_result_stripes.h"
#include "knn/parallel_loops.h"

// The striped result of a parallel form whose split is serial: its
// independent preparation steps (the key blocks, the two y-sorts) run on
// `Loop` (knn/parallel_loops.h), so with the form's threads.
template <class Loop>
class AllKnnResultStripesOn : public AllKnnResultStripes {
 public:
  using AllKnnResultStripes::AllKnnResultStripes;

  void ForEachStep(uint64_t count, const std::function<void(uint64_t)>& body) override { Loop::For(count, body); }
};

// Striped results whose split builds every stripe in its own task: stripes
// have equal nominal sizes, the moves over runs of equal y are rules that
// neighbouring stripes evaluate alike, and each stripe finds its share of the
// other set by bisection. The stripes are half-open y intervals that follow
// each other without gaps; each is sorted by x inside its task.
//
// `Loop` runs the preparation steps and the stripe loop; it is all that the
// OpenMP and the TBB form differ in.
template <class Loop>
class AllKnnResultStripesParallelWith : public AllKnnResultStripesOn<Loop> {
 public:
  using AllKnnResultStripesOn<Loop>::AllKnnResultStripesOn;

  // Keys: the stripes fetch their points in parallel.
  bool SortsKeys() const override { return true; }

  void create_fixed_stripes_input(unsigned long long numStripes, const YSortedDataset& inputSortedByY,
                                  const YSortedDataset& trainingSortedByY) override;
  void create_fixed_stripes_training(unsigned long long numStripes, const YSortedDataset& inputSortedByY,
                                     const YSortedDataset& trainingSortedByY) override;
};

extern template class AllKnnResultStripesParallelWith<OmpDynamicLoop>;
extern template class AllKnnResultStripesParallelWith<TbbLoop>;

// The split's stripe loop runs as one OpenMP region with dynamic scheduling.
using AllKnnResultStripesParallel = AllKnnResultStripesParallelWith<OmpDynamicLoop>;

// The split's stripe loop runs as one tbb::parallel_for.
using AllKnnResultStripesParallelTBB = AllKnnResultStripesParallelWith<TbbLoop>;
