/*
 * Runs the striped plane sweep: a result object splits the datasets into stripes, then
 * SearchStripe fills the heaps for one input stripe at a time. RunStriped fixes the order for all
 * forms, with the split timed as preparation and the search timed after it. The serial form walks
 * the stripes in a plain loop, while the parallel template takes its threads and loop from the
 * runtime and its kind of split from the flags. The heap container is made before the clock starts
 * and ends up in the result.
 */
#include "algorithms/plane_sweep_stripes_algorithm.h"

#include <sstream>

#include "algorithms/complete_run.h"
#include "algorithms/stripe_point_search.h"
#include "knn/all_knn_result_stripes.h"
#include "knn/all_knn_result_stripes_parallel.h"
#include "knn/stopwatch.h"

namespace {

// Zero and negative counts both become 0, the request for the default; a bare cast would turn -1
// into a huge stripe count.
unsigned long long RequestedStripes(int numStripes) {
  return numStripes > 0 ? static_cast<unsigned long long>(numStripes) : 0;
}

// The names of the two parallel forms; the title and the result name add the
// three flags to them.
template <class Runtime>
struct FormNames;

// The primary template is only declared, so a runtime without its own specialization fails to
// compile.
template <>
struct FormNames<OpenMpRuntime> {
  static constexpr const char* title = "Plane sweep stripes parallel";
  static constexpr const char* result = "planesweep_stripes_parallel";
};

template <>
struct FormNames<TbbRuntime> {
  static constexpr const char* title = "Plane sweep stripes parallel TBB";
  static constexpr const char* result = "planesweep_stripes_parallel_TBB";
};

// "<stem><label1>P<label2>S<label3>T": each flag as the digit 0 or 1.
std::string WithFlags(const char* stem, const char* label1, const char* label2, const char* label3, bool parallelSort,
                      bool parallelSplit, bool splitByTraining) {
  // For example, the OpenMP result name with parallelSort and splitByTraining set but not
  // parallelSplit is planesweep_stripes_parallel_psort_1_psplit_0_splitByT_1.
  std::ostringstream text;
  text << stem << label1 << parallelSort << label2 << parallelSplit << label3 << splitByTraining;
  return text.str();
}

// The result with the split its flags ask for; either runs its independent
// preparation steps on `Loop`.
template <class Loop>
std::unique_ptr<AllKnnResultStripes> MakeStripesResult(AllKnnProblem& problem, const std::string& name,
                                                       bool parallelSort, bool parallelSplit, bool splitByTraining) {
  if (parallelSplit) {
    return std::make_unique<AllKnnResultStripesParallelWith<Loop>>(problem, name, parallelSort, splitByTraining);
  }
  return std::make_unique<AllKnnResultStripesOn<Loop>>(problem, name, parallelSort, splitByTraining);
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
  // Counted from the stripes made, not from the request, which may be 0.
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

template <class Runtime>
std::string PlaneSweepStripesParallelWith<Runtime>::GetTitle() const {
  return WithFlags(FormNames<Runtime>::title, ", parallelSort=", ", parallelSplit=", ", splitByTraining=", parallelSort,
                   parallelSplit, splitByTraining);
}

template <class Runtime>
std::string PlaneSweepStripesParallelWith<Runtime>::GetResultName() const {
  return WithFlags(FormNames<Runtime>::result, "_psort_", "_psplit_", "_splitByT_", parallelSort, parallelSplit,
                   splitByTraining);
}

template <class Runtime>
std::unique_ptr<AllKnnResult> PlaneSweepStripesParallelWith<Runtime>::Process(AllKnnProblem& problem) {
  using Loop = typename Runtime::Loop;
  return Runtime::WithThreads(numThreads, [&] {
    // The container, the split and the search all run inside WithThreads, so one thread rule
    // covers them.
    auto container = CreateNeighborsContainerWith<Loop>(problem.GetInputDataset(), problem.GetK());
    return RunStriped(
        std::move(container), RequestedStripes(numStripes),
        [&] { return MakeStripesResult<Loop>(problem, GetResultName(), parallelSort, parallelSplit, splitByTraining); },
        [this](const StripeData& stripes, int count, NeighborsContainer& heaps) {
          // The request was already read when RunStriped was called, so this run is unaffected. A
          // later Process on the same object requests this count: after a start with 0 that made
          // 40 stripes, it asks for 40.
          numStripes = count;
          const uint64_t stripeCount = count > 0 ? static_cast<uint64_t>(count) : 0;
          // A whole stripe is the unit of work because SearchStripe's start positions only move
          // forward and need its points in ascending x on one thread. Those positions are local to
          // the call, so stripes can be taken in any order.
          Loop::For(stripeCount, [&](uint64_t i) { SearchStripe(stripes, static_cast<size_t>(i), heaps); });
        });
  });
}

// The member definitions are visible only here and the header declares these instantiations
// extern, so another runtime needs a line in both places as well as its FormNames.
template class PlaneSweepStripesParallelWith<OpenMpRuntime>;
template class PlaneSweepStripesParallelWith<TbbRuntime>;
