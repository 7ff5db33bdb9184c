#include "knn/all_knn_result_stripes.h"

#include <algorithm>
#include <cstddef>

#include "knn/point_sort.h"
#include "knn/stripe_cut_rules.h"

AllKnnResultStripes::AllKnnResultStripes(AllKnnProblem& problem, const std::string& name, bool parallelSort,
                                         bool splitByTraining)
    : AllKnnResult(problem, name), parallelSort(parallelSort), splitByTraining(splitByTraining) {}

StripeData AllKnnResultStripes::GetStripeData(unsigned long long numStripes) {
  if (!inputDatasetStripes) inputDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>();
  if (!trainingDatasetStripes) trainingDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>();
  if (!stripeBoundaries) stripeBoundaries = std::make_unique<std::vector<StripeBoundary>>();

  std::vector<Point> inputSortedByY(problem->GetInputDataset());
  std::vector<Point> trainingSortedByY(problem->GetTrainingDataset());
  SortPointsByY(inputSortedByY, parallelSort);
  SortPointsByY(trainingSortedByY, parallelSort);

  numStripes = ResolveStripeCount(numStripes, trainingSortedByY.size(), problem->GetK());
  create_fixed_stripes(numStripes, inputSortedByY, trainingSortedByY);
  return {inputDatasetStripes.get(), trainingDatasetStripes.get(), stripeBoundaries.get()};
}

uint64_t AllKnnResultStripes::GetNumberOfStripes() { return inputDatasetStripes ? inputDatasetStripes->size() : 0; }

void AllKnnResultStripes::create_fixed_stripes(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                               const std::vector<Point>& trainingSortedByY) {
  if (splitByTraining) {
    create_fixed_stripes_training(numStripes, inputSortedByY, trainingSortedByY);
  } else {
    create_fixed_stripes_input(numStripes, inputSortedByY, trainingSortedByY);
  }
}

namespace {

// The serial split of `cutSet`: its runs go to `cutStripes`, each run's share
// of `otherSet` to `otherStripes`; appends to all three containers.
void SplitSerially(uint64_t numStripes, const std::vector<Point>& cutSet, const std::vector<Point>& otherSet,
                   std::vector<std::vector<Point>>& cutStripes, std::vector<std::vector<Point>>& otherStripes,
                   std::vector<StripeBoundary>& boundaries, bool parallelSort) {
  // Never more stripes than cut points, or one for an empty cut set.
  const size_t expected = static_cast<size_t>(std::min<uint64_t>(numStripes, std::max<size_t>(cutSet.size(), 1)));
  cutStripes.reserve(cutStripes.size() + expected);
  otherStripes.reserve(otherStripes.size() + expected);
  boundaries.reserve(boundaries.size() + expected);
  const auto cut = cutSet.begin();
  const auto other = otherSet.begin();
  SerialStripeSplit(
      cut, cutSet.size(), other, otherSet.size(), numStripes,
      [&](uint64_t cutBegin, uint64_t cutEnd, uint64_t otherBegin, uint64_t otherEnd, const StripeBoundary& boundary) {
        cutStripes.emplace_back(cut + static_cast<ptrdiff_t>(cutBegin), cut + static_cast<ptrdiff_t>(cutEnd));
        SortPointsByX(cutStripes.back(), parallelSort);
        otherStripes.emplace_back(other + static_cast<ptrdiff_t>(otherBegin), other + static_cast<ptrdiff_t>(otherEnd));
        SortPointsByX(otherStripes.back(), parallelSort);
        boundaries.push_back(boundary);
      });
}

}  // namespace

void AllKnnResultStripes::create_fixed_stripes_input(unsigned long long numStripes,
                                                     const std::vector<Point>& inputSortedByY,
                                                     const std::vector<Point>& trainingSortedByY) {
  SplitSerially(numStripes, inputSortedByY, trainingSortedByY, *inputDatasetStripes, *trainingDatasetStripes,
                *stripeBoundaries, parallelSort);
}

void AllKnnResultStripes::create_fixed_stripes_training(unsigned long long numStripes,
                                                        const std::vector<Point>& inputSortedByY,
                                                        const std::vector<Point>& trainingSortedByY) {
  SplitSerially(numStripes, trainingSortedByY, inputSortedByY, *trainingDatasetStripes, *inputDatasetStripes,
                *stripeBoundaries, parallelSort);
}
