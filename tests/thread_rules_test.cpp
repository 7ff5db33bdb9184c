// The thread-count rules of the parallel variants.
#include <gtest/gtest.h>
#include <omp.h>

#include <thread>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "algorithms/openmp_threads.h"
#include "algorithms/tbb_thread_scope.h"

namespace {

TEST(TbbThreadScopeTest, RunsWorkWithTheRequestedConcurrency) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // With 8 cores the last case asks for 17, more than the hardware has, so a count capped at the
  // core count would fail.
  for (const int requested : {1, 3, 2 * cores + 1}) {
    TbbThreadScope scope(requested);
    EXPECT_EQ(scope.Run([] { return tbb::this_task_arena::max_concurrency(); }), requested) << requested;
  }
}

TEST(TbbThreadScopeTest, ZeroOrNegativeKeepsTheAutomaticCount) {
  for (const int requested : {0, -4}) {
    TbbThreadScope scope(requested);
    EXPECT_EQ(scope.Run([] { return tbb::this_task_arena::max_concurrency(); }), tbb::info::default_concurrency());
  }
}

TEST(TbbThreadScopeTest, ExceptionsPassThrough) {
  TbbThreadScope scope(2);
  // The lambda only throws, so without the explicit int its return type would be deduced as void.
  EXPECT_THROW(scope.Run([]() -> int { throw std::out_of_range("x"); }), std::out_of_range);
}

TEST(OpenMpThreadsTest, PositiveCountSetsLaterRegionsAndZeroKeepsIt) {
  SetOpenMpThreads(3);
  EXPECT_EQ(omp_get_max_threads(), 3);
  // Relies on the 3 set above: zero must leave that value, not restore a default.
  SetOpenMpThreads(0);
  EXPECT_EQ(omp_get_max_threads(), 3);
  int teamSize = 0;
#pragma omp parallel
  {
#pragma omp single
    // One thread writes the shared variable, so the team does not race on it.
    teamSize = omp_get_num_threads();
  }
  EXPECT_EQ(teamSize, 3);
}

}  // namespace
