/*
 * Finds each input point's nearest neighbours by computing the squared distance to every training
 * point, so the work grows with the product of the two dataset sizes. Each Process makes the heap
 * container, and the shared frame times the search that fills it and then moves it into the
 * result. The parallel forms do all of this inside the runtime's WithThreads and differ only in
 * the runtime they name.
 */
#include "algorithms/brute_force_algorithm.h"

#include "algorithms/complete_run.h"
#include "algorithms/parallel_runtime.h"
#include "knn/stopwatch.h"

namespace {

// Ids start at 1, so the point with id 1 fills heap 0. Calls for points with different ids touch
// different heaps, which lets the parallel loop run without locks.
void SearchPoint(const Point& p, const std::vector<Point>& training, NeighborsContainer& container) {
  PointHeap heap = container.at(p.id - 1u);
  for (const Point& q : training) heap.Add(q.id, SquaredDistance(p, q));
}

// The frame shared by the three forms: the container before the clock, the
// plain result after it.
template <class Search>
std::unique_ptr<AllKnnResult> RunBruteForce(AllKnnProblem& problem, const std::string& name,
                                            std::unique_ptr<NeighborsContainer> container, Search&& search) {
  const auto t0 = Clock::now();
  search(*container);
  const auto t2 = Clock::now();
  auto result = std::make_unique<AllKnnResult>(problem, name);
  // Passing t0 twice gives a sorting duration of zero, as there is no preparation.
  CompleteRun(*result, std::move(container), t0, t0, t2);
  return result;
}

// The parallel forms: the runtime's thread rule for the whole run, the input
// points spread by its loop.
template <class Runtime>
std::unique_ptr<AllKnnResult> RunBruteForceParallel(AllKnnProblem& problem, const char* name, int numThreads) {
  const auto& input = problem.GetInputDataset();
  const auto& training = problem.GetTrainingDataset();
  return Runtime::WithThreads(numThreads, [&] {
    // Made inside WithThreads so that its loop follows the same thread rule.
    auto container = CreateNeighborsContainerWith<typename Runtime::Loop>(input, problem.GetK());
    return RunBruteForce(problem, name, std::move(container), [&](NeighborsContainer& heaps) {
      Runtime::Loop::For(input.size(), [&](uint64_t i) { SearchPoint(input[i], training, heaps); });
    });
  });
}

}  // namespace

std::unique_ptr<AllKnnResult> BruteForceAlgorithm::Process(AllKnnProblem& problem) {
  const auto& input = problem.GetInputDataset();
  const auto& training = problem.GetTrainingDataset();
  auto container = CreateNeighborsContainer(input, problem.GetK());
  return RunBruteForce(problem, "bruteforce_serial", std::move(container), [&](NeighborsContainer& heaps) {
    for (const Point& p : input) SearchPoint(p, training, heaps);
  });
}

std::unique_ptr<AllKnnResult> BruteForceParallelAlgorithm::Process(AllKnnProblem& problem) {
  return RunBruteForceParallel<OpenMpRuntime>(problem, "bruteforce_parallel", numThreads);
}

std::unique_ptr<AllKnnResult> BruteForceParallelTBBAlgorithm::Process(AllKnnProblem& problem) {
  return RunBruteForceParallel<TbbRuntime>(problem, "bruteforce_parallel_tbb", numThreads);
}
