#pragma once

#include <omp.h>

// The OpenMP variants' thread rule: a positive count becomes the team size of
// every later region; otherwise the runtime's setting stays.
inline void SetOpenMpThreads(int numThreads) {
  if (numThreads > 0) omp_set_num_threads(numThreads);
}
