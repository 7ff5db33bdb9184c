#include "algorithms/plane_sweep_algorithm.h"

#include <algorithm>
#include <vector>

#include "algorithms/complete_run.h"
#include "knn/stopwatch.h"

namespace {

// One pointer per point, in dataset order.
std::vector<const Point*> PointersTo(const std::vector<Point>& dataset) {
  std::vector<const Point*> pointers;
  pointers.reserve(dataset.size());
  for (const Point& point : dataset) pointers.push_back(&point);
  return pointers;
}

// Ascending x, no second key: points of equal x end up in no defined order.
void SortByX(std::vector<const Point*>& pointers) {
  std::sort(pointers.begin(), pointers.end(), [](const Point* a, const Point* b) { return a->x < b->x; });
}

}  // namespace

std::unique_ptr<AllKnnResult> PlaneSweepAlgorithm::Process(AllKnnProblem& problem) {
  const std::vector<Point>& input = problem.GetInputDataset();
  const std::vector<Point>& training = problem.GetTrainingDataset();
  auto container = CreateNeighborsContainer(input, problem.GetK());

  const auto t0 = Clock::now();
  // Sorting 8-byte pointers instead of 24-byte points; the datasets stay put.
  std::vector<const Point*> inputOrder = PointersTo(input);
  std::vector<const Point*> trainingOrder = PointersTo(training);
  SortByX(inputOrder);
  SortByX(trainingOrder);
  const auto t1 = Clock::now();
  SweepInXOrder(inputOrder.data(), inputOrder.size(), trainingOrder.data(), trainingOrder.size(), *container);
  const auto t2 = Clock::now();

  auto result = std::make_unique<AllKnnResult>(problem, "planesweep_serial");
  CompleteRun(*result, std::move(container), t0, t1, t2);
  return result;
}
