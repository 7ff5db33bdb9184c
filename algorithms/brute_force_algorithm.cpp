#include "algorithms/brute_force_algorithm.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "algorithms/complete_run.h"
#include "algorithms/openmp_threads.h"
#include "algorithms/tbb_thread_scope.h"
#include "knn/omp_exception_guard.h"
#include "knn/stopwatch.h"

namespace {

void SearchPoint(const Point& p, const std::vector<Point>& training, NeighborsContainer& container) {
  KnnPointNeighbors& heap = container.at(p.id - 1u);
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
  CompleteRun(*result, std::move(container), t0, t0, t2);
  return result;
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
  const auto& input = problem.GetInputDataset();
  const auto& training = problem.GetTrainingDataset();
  auto container = CreateNeighborsContainer(input, problem.GetK());
  SetOpenMpThreads(numThreads);
  return RunBruteForce(problem, "bruteforce_parallel", std::move(container), [&](NeighborsContainer& heaps) {
    OmpExceptionGuard guard;
    const long n = static_cast<long>(input.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (long i = 0; i < n; ++i) guard.Run([&] { SearchPoint(input[i], training, heaps); });
    guard.Rethrow();
  });
}

std::unique_ptr<AllKnnResult> BruteForceParallelTBBAlgorithm::Process(AllKnnProblem& problem) {
  const auto& input = problem.GetInputDataset();
  const auto& training = problem.GetTrainingDataset();
  auto container = CreateNeighborsContainer(input, problem.GetK());
  TbbThreadScope threads(numThreads);
  return RunBruteForce(problem, "bruteforce_parallel_tbb", std::move(container), [&](NeighborsContainer& heaps) {
    using Range = tbb::blocked_range<std::vector<Point>::const_iterator>;
    threads.Run([&] {
      tbb::parallel_for(
          Range(input.begin(), input.end(), 1),
          [&](const Range& range) {
            for (auto it = range.begin(); it != range.end(); ++it) SearchPoint(*it, training, heaps);
          },
          tbb::auto_partitioner());
    });
  });
}
