#include "algorithms/plane_sweep_copy_algorithm.h"

#include <vector>

#include "algorithms/complete_run.h"
#include "algorithms/parallel_runtime.h"
#include "algorithms/plane_sweep_algorithm.h"
#include "knn/all_knn_result_sorted.h"
#include "knn/stopwatch.h"

namespace {

// The work for one input point when points are taken in any order: its start
// comes from its own binary search rather than a shared cursor.
void SweepFromLowerBound(const Point& p, const std::vector<Point>& training, NeighborsContainer& container) {
  const Point* T = training.data();
  const size_t n = training.size();
  SweepInputPoint(p, T, n, LowerBoundByX(T, n, p.x), container);
}

// The frame shared by the three forms. The result is made inside the timed
// span, since sorting its copies is the preparation;
// search(sortedInput, sortedTraining, container) fills the heaps.
template <class Search>
std::unique_ptr<AllKnnResult> RunPlaneSweepCopy(AllKnnProblem& problem, const std::string& name, bool parallelSort,
                                                std::unique_ptr<NeighborsContainer> container, Search&& search) {
  const auto t0 = Clock::now();
  auto result = std::make_unique<AllKnnResultSorted>(problem, name, parallelSort);
  const std::vector<Point>& input = *result->GetInputDatasetSorted();
  const std::vector<Point>& training = *result->GetTrainingDatasetSorted();
  const auto t1 = Clock::now();
  search(input, training, *container);
  const auto t2 = Clock::now();

  CompleteRun(*result, std::move(container), t0, t1, t2);
  return result;
}

// The parallel forms: the runtime's thread rule for the whole run (the
// parallel sort included), the sorted input points spread by its loop.
template <class Runtime>
std::unique_ptr<AllKnnResult> RunPlaneSweepCopyParallel(AllKnnProblem& problem, const char* name, bool parallelSort,
                                                        int numThreads) {
  return Runtime::WithThreads(numThreads, [&] {
    auto container = CreateNeighborsContainerWith<typename Runtime::Loop>(problem.GetInputDataset(), problem.GetK());
    return RunPlaneSweepCopy(
        problem, name, parallelSort, std::move(container),
        [](const std::vector<Point>& input, const std::vector<Point>& training, NeighborsContainer& heaps) {
          Runtime::Loop::For(input.size(), [&](uint64_t i) { SweepFromLowerBound(input[i], training, heaps); });
        });
  });
}

}  // namespace

std::unique_ptr<AllKnnResult> PlaneSweepCopyAlgorithm::Process(AllKnnProblem& problem) {
  auto container = CreateNeighborsContainer(problem.GetInputDataset(), problem.GetK());
  return RunPlaneSweepCopy(
      problem, "planesweep_copy_serial", false, std::move(container),
      [](const std::vector<Point>& input, const std::vector<Point>& training, NeighborsContainer& heaps) {
        SweepInXOrder(input.data(), input.size(), training.data(), training.size(), heaps);
      });
}

std::unique_ptr<AllKnnResult> PlaneSweepCopyParallelAlgorithm::Process(AllKnnProblem& problem) {
  const char* name = parallelSort ? "planesweep_copy_parallel_psort" : "planesweep_copy_parallel";
  return RunPlaneSweepCopyParallel<OpenMpRuntime>(problem, name, parallelSort, numThreads);
}

std::unique_ptr<AllKnnResult> PlaneSweepCopyParallelTBBAlgorithm::Process(AllKnnProblem& problem) {
  const char* name = parallelSort ? "planesweep_copy_parallel_TBB_psort" : "planesweep_copy_parallel_TBB";
  return RunPlaneSweepCopyParallel<TbbRuntime>(problem, name, parallelSort, numThreads);
}
