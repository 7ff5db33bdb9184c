// The two loop helpers every parallel form runs on, and the runtimes that put
// a form's thread rule around them.
#include <gtest/gtest.h>
#include <omp.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "algorithms/parallel_runtime.h"
#include "knn/application_exception.h"
#include "test_util.h"

namespace {

template <class Runtime>
class ParallelLoopTest : public ::testing::Test {};

struct RuntimeNames {
  template <class Runtime>
  static std::string GetName(int) {
    return std::is_same_v<Runtime, OpenMpRuntime> ? "OpenMp" : "Tbb";
  }
};

using Runtimes = ::testing::Types<OpenMpRuntime, TbbRuntime>;
TYPED_TEST_SUITE(ParallelLoopTest, Runtimes, RuntimeNames);

TYPED_TEST(ParallelLoopTest, CallsTheBodyOnceForEveryIndex) {
  for (const uint64_t count : {0u, 1u, 7u, 5000u}) {
    std::vector<std::atomic<int>> calls(count);
    TypeParam::WithThreads(4, [&] { TypeParam::Loop::For(count, [&](uint64_t i) { ++calls.at(i); }); });
    for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << "count " << count << ", index " << i;
  }
}

TYPED_TEST(ParallelLoopTest, CarriesABodyExceptionToTheCaller) {
  const auto run = [] {
    TypeParam::WithThreads(4, [] {
      TypeParam::Loop::For(1000, [](uint64_t i) {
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
    return omp_get_max_threads();
  });
  EXPECT_EQ(inWork, 3);
  EXPECT_EQ(wrongTeams.load(), 0);
}

TEST(ParallelRuntimeTest, TbbLimitHoldsForTheWholeWork) {
  std::atomic<int> wrongLimits{0};
  const int after = TbbRuntime::WithThreads(3, [&] {
    TbbRuntime::Loop::For(100, [&](uint64_t) {
      if (tbb::this_task_arena::max_concurrency() != 3) ++wrongLimits;
    });
    return tbb::this_task_arena::max_concurrency();
  });
  EXPECT_EQ(after, 3);
  EXPECT_EQ(wrongLimits.load(), 0);
}

}  // namespace
