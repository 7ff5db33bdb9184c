#pragma once

#include <utility>

#include "algorithms/openmp_threads.h"
#include "algorithms/tbb_thread_scope.h"
#include "knn/parallel_loops.h"

// The two runtimes of the in-memory parallel forms. A form runs the whole of
// its Process after the container is made inside
// Runtime::WithThreads(numThreads, work), which applies the runtime's thread
// rule, and spreads its loops with Runtime::Loop::For (knn/parallel_loops.h).
// An OpenMP form and its TBB twin are then one template over the runtime.

// A positive numThreads becomes the OpenMP team size of this and every later
// region; TBB work inside (the parallel sorts) keeps TBB's automatic count.
struct OpenMpRuntime {
  using Loop = OmpDynamicLoop;

  template <class Work>
  static decltype(auto) WithThreads(int numThreads, Work&& work) {
    SetOpenMpThreads(numThreads);
    return std::forward<Work>(work)();
  }
};

// The TbbThreadScope of numThreads covers all of `work`: the split, the sorts,
// the loop and the statistics.
struct TbbRuntime {
  using Loop = TbbLoop;

  template <class Work>
  static decltype(auto) WithThreads(int numThreads, Work&& work) {
    TbbThreadScope threads(numThreads);
    return threads.Run(std::forward<Work>(work));
  }
};
