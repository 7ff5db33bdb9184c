// The OpenMP loop helpers' nesting: of an outer dynamic loop and an inner
// static loop, exactly the one asked to fork does.
#include "knn/parallel_loops.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <vector>

namespace {

TEST(ParallelLoopsTest, ExactlyTheLevelAskedForForks) {
  omp_set_num_threads(4);
  for (const bool outerForks : {true, false}) {
    SCOPED_TRACE(outerForks ? "outer level forks" : "inner level forks");
    const uint64_t outer = 3;
    const uint64_t inner = 10;
    std::vector<int> outerTeam(outer), innerTeam(outer * inner), innerThread(outer * inner);
    OmpDynamicFor(
        outer,
        [&](uint64_t i) {
          outerTeam[i] = omp_get_num_threads();
          OmpStaticFor(
              inner,
              [&](uint64_t j) {
                innerTeam[i * inner + j] = omp_get_num_threads();
                innerThread[i * inner + j] = omp_get_thread_num();
              },
              !outerForks);
        },
        1, outerForks);
    for (uint64_t i = 0; i < outer; ++i) {
      EXPECT_EQ(outerTeam[i], outerForks ? 4 : 1) << "stripe " << i;
      for (uint64_t j = 0; j < inner; ++j) {
        EXPECT_EQ(innerTeam[i * inner + j], outerForks ? 1 : 4) << "stripe " << i << " point " << j;
        // The static schedule's blocks: 3, 3, 2, 2 points in thread order.
        const int expectedThread = j < 3 ? 0 : j < 6 ? 1 : j < 8 ? 2 : 3;
        EXPECT_EQ(innerThread[i * inner + j], outerForks ? 0 : expectedThread) << "stripe " << i << " point " << j;
      }
    }
  }
}

TEST(ParallelLoopsTest, TheFirstErrorOfANestedLoopReachesTheCaller) {
  omp_set_num_threads(4);
  for (const bool outerForks : {true, false}) {
    std::atomic<int> ran{0};
    EXPECT_THROW(OmpDynamicFor(
                     8,
                     [&](uint64_t i) {
                       OmpStaticFor(
                           8,
                           [&](uint64_t j) {
                             ++ran;
                             if (i == 2 && j == 5) throw std::out_of_range("point 5 of stripe 2");
                           },
                           !outerForks);
                     },
                     1, outerForks),
                 std::out_of_range);
    EXPECT_GT(ran.load(), 0);
  }
}

}  // namespace
