#include "algorithms/plane_sweep_stripes_algorithm.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <sstream>

#include "algorithms/complete_run.h"
#include "algorithms/openmp_threads.h"
#include "algorithms/stripe_point_search.h"
#include "algorithms/tbb_thread_scope.h"
#include "knn/all_knn_result_stripes.h"
#include "knn/all_knn_result_stripes_parallel.h"
#include "knn/omp_exception_guard.h"
#include "knn/stopwatch.h"

namespace {

unsigned long long RequestedStripes(int numStripes) {
  return numStripes > 0 ? static_cast<unsigned long long>(numStripes) : 0;
}

// "<prefix>P<between1>S<between2>T": each flag as the digit 0 or 1.
std::string WithFlags(const char* prefix, const char* between1, const char* between2, bool parallelSort,
                      bool parallelSplit, bool splitByTraining) {
  std::ostringstream text;
  text << prefix << parallelSort << between1 << parallelSplit << between2 << splitByTraining;
  return text.str();
}

// The result with the split its flags ask for.
template <class ParallelResult>
std::unique_ptr<AllKnnResultStripes> MakeStripesResult(AllKnnProblem& problem, const std::string& name,
                                                       bool parallelSort, bool parallelSplit, bool splitByTraining) {
  if (parallelSplit) return std::make_unique<ParallelResult>(problem, name, parallelSort, splitByTraining);
  return std::make_unique<AllKnnResultStripes>(problem, name, parallelSort, splitByTraining);
}

// The timing frame shared by the three forms: creating the result and
// building its stripes are the preparation, `searchStripes(stripes, count,
// heaps)` over the `count` stripes made is the search.
template <class MakeResult, class SearchStripes>
std::unique_ptr<AllKnnResult> RunStriped(std::unique_ptr<NeighborsContainer> container,
                                         unsigned long long requestedStripes, MakeResult makeResult,
                                         SearchStripes searchStripes) {
  const auto t0 = Clock::now();
  std::unique_ptr<AllKnnResultStripes> result = makeResult();
  const StripeData stripes = result->GetStripeData(requestedStripes);
  const int count = static_cast<int>(stripes.inputDatasetStripes->size());
  const auto t1 = Clock::now();
  searchStripes(stripes, count, *container);
  const auto t2 = Clock::now();
  CompleteRun(*result, std::move(container), t0, t1, t2);
  return result;
}

}  // namespace

std::unique_ptr<AllKnnResult> PlaneSweepStripesAlgorithm::Process(AllKnnProblem& problem) {
  auto container = CreateNeighborsContainer(problem.GetInputDataset(), problem.GetK());
  return RunStriped(
      std::move(container), RequestedStripes(numStripes),
      [&] { return std::make_unique<AllKnnResultStripes>(problem, "planesweep_stripes", false, false); },
      [](const StripeData& stripes, int count, NeighborsContainer& heaps) {
        for (int i = 0; i < count; ++i) SearchStripe(stripes, static_cast<size_t>(i), heaps);
      });
}

std::string PlaneSweepStripesParallelAlgorithm::GetTitle() const {
  return WithFlags("Plane sweep stripes parallel, parallelSort=", ", parallelSplit=", ", splitByTraining=",
                   parallelSort, parallelSplit, splitByTraining);
}

std::string PlaneSweepStripesParallelAlgorithm::GetResultName() const {
  return WithFlags("planesweep_stripes_parallel_psort_", "_psplit_", "_splitByT_", parallelSort, parallelSplit,
                   splitByTraining);
}

std::unique_ptr<AllKnnResult> PlaneSweepStripesParallelAlgorithm::Process(AllKnnProblem& problem) {
  auto container = CreateNeighborsContainer(problem.GetInputDataset(), problem.GetK());
  SetOpenMpThreads(numThreads);
  return RunStriped(
      std::move(container), RequestedStripes(numStripes),
      [&] {
        return MakeStripesResult<AllKnnResultStripesParallel>(problem, GetResultName(), parallelSort, parallelSplit,
                                                              splitByTraining);
      },
      [this](const StripeData& stripes, int count, NeighborsContainer& heaps) {
        numStripes = count;
        OmpExceptionGuard guard;
#pragma omp parallel for schedule(dynamic, 1)
        for (int i = 0; i < numStripes; ++i) {
          guard.Run([&] { SearchStripe(stripes, static_cast<size_t>(i), heaps); });
        }
        guard.Rethrow();
      });
}

std::string PlaneSweepStripesParallelTBBAlgorithm::GetTitle() const {
  return WithFlags("Plane sweep stripes parallel TBB, parallelSort=", ", parallelSplit=", ", splitByTraining=",
                   parallelSort, parallelSplit, splitByTraining);
}

std::string PlaneSweepStripesParallelTBBAlgorithm::GetResultName() const {
  return WithFlags("planesweep_stripes_parallel_TBB_psort_", "_psplit_", "_splitByT_", parallelSort, parallelSplit,
                   splitByTraining);
}

std::unique_ptr<AllKnnResult> PlaneSweepStripesParallelTBBAlgorithm::Process(AllKnnProblem& problem) {
  auto container = CreateNeighborsContainer(problem.GetInputDataset(), problem.GetK());
  TbbThreadScope threads(numThreads);
  // The stripe split, the sorts and the loop all run under the thread count.
  return threads.Run([&] {
    return RunStriped(
        std::move(container), RequestedStripes(numStripes),
        [&] {
          return MakeStripesResult<AllKnnResultStripesParallelTBB>(problem, GetResultName(), parallelSort,
                                                                   parallelSplit, splitByTraining);
        },
        [this](const StripeData& stripes, int count, NeighborsContainer& heaps) {
          numStripes = count;
          if (numStripes <= 0) return;
          using Range = tbb::blocked_range<int>;
          tbb::parallel_for(
              Range(0, numStripes, 1),
              [&](const Range& range) {
                for (int i = range.begin(); i != range.end(); ++i) SearchStripe(stripes, static_cast<size_t>(i), heaps);
              },
              tbb::auto_partitioner());
        });
  });
}
