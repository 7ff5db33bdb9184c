#pragma once

#include <memory>

#include "knn/all_knn_result.h"
#include "knn/neighbors_container.h"
#include "knn/stopwatch.h"

// The last steps of every in-memory run, after its last clock reading: the
// result takes the filled heaps and the durations (the preparation from t0 to
// t1, the whole run from t0 to t2; t1 = t0 for a run without preparation),
// then computes its heap statistics.
inline void CompleteRun(AllKnnResult& result, std::unique_ptr<NeighborsContainer> container, Clock::time_point t0,
                        Clock::time_point t1, Clock::time_point t2) {
  result.neighborsContainer = std::move(container);
  result.totalDuration = SecondsBetween(t0, t2);
  result.sortingDuration = SecondsBetween(t0, t1);
  result.CalcHeapStatistics();
}
