#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "knn/all_knn_result.h"
#include "knn/stripe_data.h"

// The result of the striped variants: besides the neighbour heaps it owns the
// stripes of both datasets and builds them. The cut set (the input dataset,
// or the training dataset when splitByTraining is set) is cut into runs of
// consecutive y; the other set's points go to the stripes by their y.
class AllKnnResultStripes : public AllKnnResult {
 public:
  // parallelSort: sort with tbb::parallel_sort instead of std::sort.
  AllKnnResultStripes(AllKnnProblem& problem, const std::string& name, bool parallelSort, bool splitByTraining);

  // Copies both datasets, sorts the copies by y, cuts them into `numStripes`
  // stripes (0: the default count, llround(sqrt(T) / sqrt(k)), at least 1)
  // and sorts every stripe by x. Every point of both datasets ends up in
  // exactly one stripe. The number of stripes made is the containers' length.
  StripeData GetStripeData(unsigned long long numStripes);

  // Entries of inputDatasetStripes; 0 before GetStripeData.
  uint64_t GetNumberOfStripes() override;

  // Runs create_fixed_stripes_training when splitByTraining is set, else
  // create_fixed_stripes_input.
  virtual void create_fixed_stripes(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                    const std::vector<Point>& trainingSortedByY);
  // Cut the input copy and assign the training points, or the reverse. This
  // class appends the stripes of the serial split.
  // REQUIRES: the three containers exist; numStripes >= 1; both copies
  // ascending by y.
  virtual void create_fixed_stripes_input(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                          const std::vector<Point>& trainingSortedByY);
  virtual void create_fixed_stripes_training(unsigned long long numStripes, const std::vector<Point>& inputSortedByY,
                                             const std::vector<Point>& trainingSortedByY);

  // Declared in this order so that they are released boundaries first.
  std::unique_ptr<std::vector<std::vector<Point>>> inputDatasetStripes;
  std::unique_ptr<std::vector<std::vector<Point>>> trainingDatasetStripes;
  std::unique_ptr<std::vector<StripeBoundary>> stripeBoundaries;
  bool parallelSort;
  bool splitByTraining;
};
