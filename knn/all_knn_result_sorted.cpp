#include "knn/all_knn_result_sorted.h"

#include "knn/point_sort.h"

namespace {

// Sorted before it is handed out, so a failed sort leaves no half-sorted copy
// behind for a later call.
std::unique_ptr<std::vector<Point>> SortedCopy(const std::vector<Point>& dataset, bool parallelSort) {
  auto copy = std::make_unique<std::vector<Point>>(dataset);
  SortPointsByX(*copy, parallelSort);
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
