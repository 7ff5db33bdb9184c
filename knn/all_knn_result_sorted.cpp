#include "knn/all_knn_result_sorted.h"

#include <tbb/parallel_sort.h>

#include <algorithm>

namespace {

// Ascending x with no second key.
struct LessByX {
  bool operator()(const Point& a, const Point& b) const { return a.x < b.x; }
};

// Sorted before it is handed out, so a failed sort leaves no half-sorted copy
// behind for a later call.
std::unique_ptr<std::vector<Point>> SortedCopy(const std::vector<Point>& dataset, bool parallelSort) {
  auto copy = std::make_unique<std::vector<Point>>(dataset);
  if (parallelSort) {
    tbb::parallel_sort(copy->begin(), copy->end(), LessByX());
  } else {
    std::sort(copy->begin(), copy->end(), LessByX());
  }
  return copy;
}

}  // namespace

AllKnnResultSorted::AllKnnResultSorted(AllKnnProblem& problem, const std::string& name, bool parallelSort)
    : AllKnnResult(problem, name), parallelSort(parallelSort) {}

std::vector<Point>* AllKnnResultSorted::GetInputDatasetSorted() {
  if (!inputDatasetSorted) inputDatasetSorted = SortedCopy(problem->GetInputDataset(), parallelSort);
  return inputDatasetSorted.get();
}

std::vector<Point>* AllKnnResultSorted::GetTrainingDatasetSorted() {
  if (!trainingDatasetSorted) trainingDatasetSorted = SortedCopy(problem->GetTrainingDataset(), parallelSort);
  return trainingDatasetSorted.get();
}
