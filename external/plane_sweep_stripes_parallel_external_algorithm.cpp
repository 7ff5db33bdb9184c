#include "external/plane_sweep_stripes_parallel_external_algorithm.h"

#include <omp.h>

#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "algorithms/stripe_point_search.h"
#include "external/all_knn_problem_external.h"
#include "external/all_knn_result_stripes_parallel_external.h"
#include "knn/parallel_loops.h"
#include "knn/stopwatch.h"

namespace {

std::string TitleOf(const std::string& base, bool parallelSort, bool splitByTraining) {
  if (parallelSort && splitByTraining) return base + " (parallel sorting, split by training)";
  if (splitByTraining) return base + " (split by training)";
  if (parallelSort) return base + " (parallel sorting)";
  return base;
}

std::string ResultNameOf(const std::string& base, bool parallelSort, bool splitByTraining) {
  return base + (parallelSort ? "_psort" : "") + (splitByTraining ? "_splitByT" : "");
}

// The loops of the OpenMP form. Pending(count, body) calls body(n) for every
// entry n of the pending list; OwnPoints(stripes, threads, body) calls
// body(i, j) for point j of every window stripe i.
struct OpenMpWindowLoops {
  template <class Body>
  static void Pending(uint64_t count, Body&& body) {
    // A pending search ends anywhere from the first stripe to the window's
    // last: small dynamic chunks balance that.
    OmpDynamicFor(count, body, 10);
  }

  // Exactly one of the two levels forks: the stripes when there are at least
  // as many as threads, else the points of each stripe in static blocks.
  template <class Body>
  static void OwnPoints(const std::vector<std::vector<Point>>& stripes, unsigned threads, Body&& body) {
    const uint64_t count = stripes.size();
    const bool overStripes = count >= threads;
    OmpDynamicFor(
        count,
        [&](uint64_t i) {
          OmpStaticFor(
              stripes[i].size(), [&](uint64_t j) { body(i, j); }, !overStripes);
        },
        1, overStripes);
  }
};

// The loops of the TBB form, with the same contract.
struct TbbWindowLoops {
  template <class Body>
  static void Pending(uint64_t count, Body&& body) {
    TbbFor(count, body);
  }

  template <class Body>
  static void OwnPoints(const std::vector<std::vector<Point>>& stripes, unsigned threads, Body&& body) {
    const uint64_t count = stripes.size();
    if (threads > count) {
      for (uint64_t i = 0; i < count; ++i) TbbFor(stripes[i].size(), [&](uint64_t j) { body(i, j); });
    } else {
      TbbFor(count, [&](uint64_t i) {
        for (uint64_t j = 0; j < stripes[i].size(); ++j) body(i, j);
      });
    }
  }
};

// The window sweep of both forms. Every loop body writes only its own
// point's heap; the pending map's structure, the training stripes and the
// boundaries are only read until CommitWindow, which runs on this thread.
template <class Loops>
void SweepWindow(StripesWindow& window, AllKnnResultStripesParallelExternal& result, uint64_t numStripes,
                 unsigned threads) {
  const StripeData stripes = window.AsStripeData();
  const StripeWindowBounds bounds{window.firstStripe, window.lastStripe, numStripes};
  const std::unique_ptr<std::vector<Point>> pendingList = result.GetPendingPoints(window);
  const std::vector<Point>& pending = *pendingList;
  std::unordered_map<uint32_t, KnnPointNeighbors>& pendingNeighbors = *result.pendingNeighbors;
  const bool downward = window.secondPass;
  Loops::Pending(pending.size(), [&](uint64_t n) {
    const Point& p = pending[n];
    ContinuePointInWindow(p, downward, stripes, bounds, pendingNeighbors.at(p.id));
  });
  if (!window.secondPass) {
    const std::vector<std::vector<Point>>& input = *window.inputDatasetStripes;
    std::vector<std::vector<KnnPointNeighbors>>& heaps = *window.stripeNeighbors;
    Loops::OwnPoints(input, threads, [&](uint64_t i, uint64_t j) {
      SearchPointInWindow(input[i][j], i, stripes, bounds, heaps[i].at(j));
    });
  }
  std::cout << "commit window started" << std::endl;
  result.CommitWindow(window, pending);
  std::cout << "commit window ended" << std::endl;
}

// The two-pass pipeline of both forms; sweepWindow(window, result, threads)
// is the form's PlaneSweepWindow.
template <class SweepWindowFn>
std::unique_ptr<AllKnnResult> RunPipeline(AllKnnProblem& problem, uint64_t& numStripes, int numThreads,
                                          const std::string& name, bool parallelSort, bool splitByTraining,
                                          SweepWindowFn sweepWindow) {
  AllKnnProblemExternal& external = dynamic_cast<AllKnnProblemExternal&>(problem);
  unsigned threads = static_cast<unsigned>(omp_get_max_threads());
  if (numThreads > 0) {
    omp_set_num_threads(numThreads);
    threads = static_cast<unsigned>(numThreads);
  }

  const auto t0 = Clock::now();
  auto result = std::make_unique<AllKnnResultStripesParallelExternal>(external, name, parallelSort, splitByTraining);
  std::cout << "split stripes start" << std::endl;
  numStripes = result->SplitStripes(numStripes);
  std::cout << "split stripes end" << std::endl;
  const auto t1 = Clock::now();

  auto process = [&](std::unique_ptr<StripesWindow>& window) {
    std::cout << "got window " << window->firstStripe << " " << window->lastStripe << std::endl;
    sweepWindow(window, result, threads);
    std::cout << "processed window" << std::endl;
    window.reset();
  };

  // Upwards from stripe 0 until a window reaches the top stripe.
  std::cout << "first pass started" << std::endl;
  uint64_t start = 0;
  uint64_t lastFirst = 0;
  for (;;) {
    std::unique_ptr<StripesWindow> window = result->GetWindow(start, false);
    if (!window) break;
    lastFirst = window->firstStripe;
    const uint64_t last = window->lastStripe;
    start = last + 1;
    process(window);
    if (last >= numStripes - 1) break;
  }
  std::cout << "first pass ended" << std::endl;

  // Downwards from below the last first-pass window, training stripes only.
  if (!result->HasAllocationError()) {
    std::cout << "second pass started" << std::endl;
    for (uint64_t s = lastFirst; s != 0;) {
      std::unique_ptr<StripesWindow> window = result->GetWindow(s - 1, true);
      if (!window) break;
      s = window->firstStripe;
      process(window);
    }
    std::cout << "second pass ended" << std::endl;
    std::cout << "neighbors sort start" << std::endl;
    result->SortNeighbors();
    std::cout << "neighbors sort end" << std::endl;
  }
  const auto t2 = Clock::now();

  result->sortingDuration = SecondsBetween(t0, t1);
  result->totalDuration = SecondsBetween(t0, t2);
  result->CalcHeapStatistics();
  return result;
}

}  // namespace

std::string PlaneSweepStripesParallelExternalAlgorithm::GetTitle() const {
  return TitleOf("Plane sweep stripes parallel external", parallelSort, splitByTraining);
}

std::string PlaneSweepStripesParallelExternalAlgorithm::GetResultName() const {
  return ResultNameOf("planesweep_stripes_parallel_external", parallelSort, splitByTraining);
}

std::unique_ptr<AllKnnResult> PlaneSweepStripesParallelExternalAlgorithm::Process(AllKnnProblem& problem) {
  return RunPipeline(
      problem, numStripes, numThreads, GetResultName(), parallelSort, splitByTraining,
      [this](auto& window, auto& result, unsigned threads) { PlaneSweepWindow(window, result, threads); });
}

void PlaneSweepStripesParallelExternalAlgorithm::PlaneSweepWindow(
    std::unique_ptr<StripesWindow>& window, std::unique_ptr<AllKnnResultStripesParallelExternal>& result,
    unsigned threads) {
  SweepWindow<OpenMpWindowLoops>(*window, *result, numStripes, threads);
}

std::string PlaneSweepStripesParallelExternalTBBAlgorithm::GetTitle() const {
  return TitleOf("Plane sweep stripes parallel external TBB", parallelSort, splitByTraining);
}

std::string PlaneSweepStripesParallelExternalTBBAlgorithm::GetResultName() const {
  return ResultNameOf("planesweep_stripes_parallel_external_TBB", parallelSort, splitByTraining);
}

std::unique_ptr<AllKnnResult> PlaneSweepStripesParallelExternalTBBAlgorithm::Process(AllKnnProblem& problem) {
  return RunPipeline(
      problem, numStripes, numThreads, GetResultName(), parallelSort, splitByTraining,
      [this](auto& window, auto& result, unsigned threads) { PlaneSweepWindow(window, result, threads); });
}

void PlaneSweepStripesParallelExternalTBBAlgorithm::PlaneSweepWindow(
    std::unique_ptr<StripesWindow>& window, std::unique_ptr<AllKnnResultStripesParallelExternal>& result,
    unsigned threads) {
  SweepWindow<TbbWindowLoops>(*window, *result, numStripes, threads);
}
