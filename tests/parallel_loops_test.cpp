// The two loop helpers every parallel form runs on, the runtimes that put a
// form's thread rule around them, and the nesting of the OpenMP loops: of an
// outer dynamic loop and an inner static loop, exactly the one asked to fork
// does.
#include <gtest/gtest.h>
#include <omp.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "algorithms/parallel_runtime.h"
#include "knn/application_exception.h"
#include "test_util.h"

namespace {

// Checks that the loop helpers visit each index once, carry exceptions out of worker threads and
// respect the thread count set around them. Typed tests run the same body for both runtimes:
// WithThreads sets the limit and executes the work, and Loop::For inside it spreads the indexes.
// Loop bodies only record what they see, in atomics or in a slot of their own, and the calling
// thread compares after the loop has returned. The last tests call the OpenMP loops directly, one
// inside the other, with the fork flag given to one level at a time.
template <class Runtime>
class ParallelLoopTest : public ::testing::Test {};

// GoogleTest calls GetName for each type in the list; without it the suites would be told apart
// only by an index.
struct RuntimeNames {
  template <class Runtime>
  static std::string GetName(int) {
    return std::is_same_v<Runtime, OpenMpRuntime> ? "OpenMp" : "Tbb";
  }
};

using Runtimes = ::testing::Types<OpenMpRuntime, TbbRuntime>;
TYPED_TEST_SUITE(ParallelLoopTest, Runtimes, RuntimeNames);

TYPED_TEST(ParallelLoopTest, CallsTheBodyOnceForEveryIndex) {
  // No iterations, fewer than the 4 threads, a count that 4 does not divide, and many.
  for (const uint64_t count : {0u, 1u, 7u, 5000u}) {
    std::vector<std::atomic<int>> calls(count);
    // Atomic counters keep a repeated index visible even when two threads hit it at once, and at()
    // turns an index past the end into an exception.
    TypeParam::WithThreads(4, [&] { TypeParam::Loop::For(count, [&](uint64_t i) { ++calls.at(i); }); });
    for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << "count " << count << ", index " << i;
  }
}

TYPED_TEST(ParallelLoopTest, CarriesABodyExceptionToTheCaller) {
  const auto run = [] {
    TypeParam::WithThreads(4, [] {
      TypeParam::Loop::For(1000, [](uint64_t i) {
        // An exception that leaves an OpenMP region ends the program, so the loop has to catch it
        // on the worker thread and rethrow it on the caller's.
        if (i == 617) throw ApplicationException("iteration 617 failed");
      });
    });
  };
  EXPECT_EQ(ErrorText(run), "iteration 617 failed");
  EXPECT_THROW(run(), ApplicationException) << "the type is kept";
}

// The thread count is in force for the whole work, before, in and after the
// loop, and the work's value is returned.
TEST(ParallelRuntimeTest, OpenMpTeamSizeHoldsForTheWholeWork) {
  std::atomic<int> wrongTeams{0};
  const int inWork = OpenMpRuntime::WithThreads(3, [&] {
    OpenMpRuntime::Loop::For(100, [&](uint64_t) {
      if (omp_get_num_threads() != 3) ++wrongTeams;
    });
    // Outside a parallel region omp_get_num_threads returns 1, so the setting itself is read here.
    return omp_get_max_threads();
  });
  EXPECT_EQ(inWork, 3);
  EXPECT_EQ(wrongTeams.load(), 0);
}

TEST(ParallelRuntimeTest, TbbLimitHoldsForTheWholeWork) {
  std::atomic<int> wrongLimits{0};
  const int after = TbbRuntime::WithThreads(3, [&] {
    TbbRuntime::Loop::For(100, [&](uint64_t) {
      // TBB does not promise that 3 threads take part, so the arena's limit is tested and not the
      // number of threads seen.
      if (tbb::this_task_arena::max_concurrency() != 3) ++wrongLimits;
    });
    return tbb::this_task_arena::max_concurrency();
  });
  EXPECT_EQ(after, 3);
  EXPECT_EQ(wrongLimits.load(), 0);
}

TEST(ParallelLoopsTest, ExactlyTheLevelAskedForForks) {
  omp_set_num_threads(4);
  for (const bool outerForks : {true, false}) {
    SCOPED_TRACE(outerForks ? "outer level forks" : "inner level forks");
    const uint64_t outer = 3;
    const uint64_t inner = 10;
    // Each pair of indexes has its own slot, i * inner + j, so plain ints suffice: stripe 2, point
    // 5 writes slot 25.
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
        // When the outer level forks, each inner loop runs in a team of one, where the thread
        // number is 0 whichever outer thread runs it.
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
                             // One of the 64 pairs throws, and the exception must pass through
                             // both loops, whichever of them forked.
                             if (i == 2 && j == 5) throw std::out_of_range("point 5 of stripe 2");
                           },
                           !outerForks);
                     },
                     1, outerForks),
                 std::out_of_range);
    // How many bodies run besides the failing one depends on scheduling, so no exact count is
    // expected.
    EXPECT_GT(ran.load(), 0);
  }
}

}  // namespace
