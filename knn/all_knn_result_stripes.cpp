/*
 * Builds the stripes of both datasets: each dataset is put in y order, one of them is cut into
 * runs, the other's points are shared out by y, and the stripes are then sorted by x.
 * GetStripeData drives this and calls virtual steps for the key choice, the loop and the split, so
 * a parallel form replaces those and keeps the sequence. The three containers run in parallel:
 * entry i of each describes the same stripe.
 */
#include "knn/all_knn_result_stripes.h"

#include <algorithm>
#include <cstddef>

#include "knn/stripe_cut_rules.h"

AllKnnResultStripes::AllKnnResultStripes(AllKnnProblem& problem, const std::string& name, bool parallelSort,
                                         bool splitByTraining)
    : AllKnnResult(problem, name), parallelSort(parallelSort), splitByTraining(splitByTraining) {}

StripeData AllKnnResultStripes::GetStripeData(unsigned long long numStripes) {
  if (!inputDatasetStripes) inputDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>();
  if (!trainingDatasetStripes) trainingDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>();
  if (!stripeBoundaries) stripeBoundaries = std::make_unique<std::vector<StripeBoundary>>();

  // The y orders live only for this call; the stripes stay valid afterwards because they hold
  // their points by value.
  YSortedDataset inputSortedByY(problem->GetInputDataset(), SortsKeys());
  YSortedDataset trainingSortedByY(problem->GetTrainingDataset(), SortsKeys());
  YSortedDataset* const sets[2] = {&inputSortedByY, &trainingSortedByY};
  // Copies or keys in blocks over both datasets (the input's blocks first),
  // each written by the thread that fills it; then the two sorts side by side.
  constexpr uint64_t kBlock = uint64_t{1} << 16;
  // Rounds up: 65537 points make two blocks, the second with one point, and an empty dataset makes
  // none.
  const uint64_t blocks[2] = {(sets[0]->size() + kBlock - 1) / kBlock, (sets[1]->size() + kBlock - 1) / kBlock};
  ForEachStep(blocks[0] + blocks[1], [&](uint64_t b) {
    // With two input blocks, b = 2 is the training dataset's block 0 and starts at point 0 again.
    const int s = b < blocks[0] ? 0 : 1;
    const uint64_t begin = (s == 0 ? b : b - blocks[0]) * kBlock;
    sets[s]->FillBlock(begin, std::min<uint64_t>(begin + kBlock, sets[s]->size()));
  });
  // The sorts need every block filled, so they form a second round that starts after the first has
  // returned.
  ForEachStep(2, [&](uint64_t s) { sets[s]->Sort(parallelSort); });

  // Must come before the split, which needs at least one stripe; for 0, 10000 training points and
  // k = 4 the default is 100 / 2 = 50.
  numStripes = ResolveStripeCount(numStripes, trainingSortedByY.size(), problem->GetK());
  create_fixed_stripes(numStripes, inputSortedByY, trainingSortedByY);
  return {inputDatasetStripes.get(), trainingDatasetStripes.get(), stripeBoundaries.get()};
}

uint64_t AllKnnResultStripes::GetNumberOfStripes() { return inputDatasetStripes ? inputDatasetStripes->size() : 0; }

bool AllKnnResultStripes::SortsKeys() const { return false; }

void AllKnnResultStripes::ForEachStep(uint64_t count, const std::function<void(uint64_t)>& body) {
  for (uint64_t i = 0; i < count; ++i) body(i);
}

void AllKnnResultStripes::create_fixed_stripes(unsigned long long numStripes, const YSortedDataset& inputSortedByY,
                                               const YSortedDataset& trainingSortedByY) {
  if (splitByTraining) {
    create_fixed_stripes_training(numStripes, inputSortedByY, trainingSortedByY);
  } else {
    create_fixed_stripes_input(numStripes, inputSortedByY, trainingSortedByY);
  }
}

namespace {

// The serial split of `cutSet`: its runs go to `cutStripes`, each run's share
// of `otherSet` to `otherStripes`; appends to all three containers.
void SplitSerially(uint64_t numStripes, const YSortedDataset& cutSet, const YSortedDataset& otherSet,
                   std::vector<std::vector<Point>>& cutStripes, std::vector<std::vector<Point>>& otherStripes,
                   std::vector<StripeBoundary>& boundaries, bool parallelSort) {
  // Never more stripes than cut points, or one for an empty cut set.
  const size_t expected = static_cast<size_t>(std::min<uint64_t>(numStripes, std::max<uint64_t>(cutSet.size(), 1)));
  cutStripes.reserve(cutStripes.size() + expected);
  otherStripes.reserve(otherStripes.size() + expected);
  boundaries.reserve(boundaries.size() + expected);
  // Each call adds one entry to all three containers, which keeps their indices in step.
  const auto emit = [&](uint64_t cutBegin, uint64_t cutEnd, uint64_t otherBegin, uint64_t otherEnd,
                        const StripeBoundary& boundary) {
    cutStripes.emplace_back();
    cutSet.AppendRanks(cutBegin, cutEnd, cutStripes.back());
    // Ranks arrive in y order, so the x order has to be made anew for each stripe.
    SortPointsByX(cutStripes.back(), parallelSort);
    otherStripes.emplace_back();
    otherSet.AppendRanks(otherBegin, otherEnd, otherStripes.back());
    SortPointsByX(otherStripes.back(), parallelSort);
    boundaries.push_back(boundary);
  };
  // Nested because the split reads both y orders at once, each in whichever form its dataset
  // holds.
  cutSet.WithRanks([&](auto cut) {
    otherSet.WithRanks(
        [&](auto other) { SerialStripeSplit(cut, cutSet.size(), other, otherSet.size(), numStripes, emit); });
  });
}

}  // namespace

void AllKnnResultStripes::create_fixed_stripes_input(unsigned long long numStripes,
                                                     const YSortedDataset& inputSortedByY,
                                                     const YSortedDataset& trainingSortedByY) {
  SplitSerially(numStripes, inputSortedByY, trainingSortedByY, *inputDatasetStripes, *trainingDatasetStripes,
                *stripeBoundaries, parallelSort);
}

void AllKnnResultStripes::create_fixed_stripes_training(unsigned long long numStripes,
                                                        const YSortedDataset& inputSortedByY,
                                                        const YSortedDataset& trainingSortedByY) {
  // Datasets and containers swap places together, so training points still land in
  // trainingDatasetStripes and readers need not know which set was cut.
  SplitSerially(numStripes, trainingSortedByY, inputSortedByY, *trainingDatasetStripes, *inputDatasetStripes,
                *stripeBoundaries, parallelSort);
}
