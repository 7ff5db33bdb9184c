#pragma once

#include <memory>
#include <string>
#include <vector>

#include "knn/all_knn_result.h"

// A result that owns copies of its problem's datasets sorted by x. The copies
// live as long as the result.
class AllKnnResultSorted : public AllKnnResult {
 public:
  // `parallelSort`: sort the copies with tbb::parallel_sort instead of
  // std::sort.
  AllKnnResultSorted(AllKnnProblem& problem, const std::string& name, bool parallelSort);
  ~AllKnnResultSorted() override = default;

  // The problem's input dataset, copied and sorted by ascending x (points of
  // equal x in no defined order) on the first call; later calls return the
  // same vector, untouched by later changes of the problem. Owned by the
  // result.
  std::vector<Point>* GetInputDatasetSorted();
  // The same for the training dataset.
  std::vector<Point>* GetTrainingDatasetSorted();

  // Null until the first call of the getter. Declared in this order so the
  // training copy is released before the input copy.
  std::unique_ptr<std::vector<Point>> inputDatasetSorted;
  std::unique_ptr<std::vector<Point>> trainingDatasetSorted;
  bool parallelSort;
};
