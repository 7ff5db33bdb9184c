#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "knn/all_knn_result.h"
#include "knn/point_sort.h"
#include "knn/stripe_data.h"

// The result of the striped variants: besides the neighbour heaps it owns the
// stripes of both datasets and builds them. The cut set (the input dataset,
// or the training dataset when splitByTraining is set) is cut into runs of
// consecutive y; the other set's points go to the stripes by their y.
class AllKnnResultStripes : public AllKnnResult {
 public:
  // parallelSort: sort with tbb::parallel_sort instead of std::sort.
  AllKnnResultStripes(AllKnnProblem& problem, const std::string& name, bool parallelSort, bool splitByTraining);

  // Sorts both datasets by y (copies, or y keys in the copies' order, see
  // SortsKeys), cuts them into `numStripes` stripes (0: the default
  // count, llround(sqrt(T) / sqrt(k)), at least 1), copies each stripe's
  // points into it and sorts every stripe by x. Every point of both datasets
  // ends up in exactly one stripe. The number of stripes made is the
  // containers' length.
  StripeData GetStripeData(unsigned long long numStripes);

  // Entries of inputDatasetStripes; 0 before GetStripeData.
  uint64_t GetNumberOfStripes() override;

  // Runs create_fixed_stripes_training when splitByTraining is set, else
  // create_fixed_stripes_input.
  virtual void create_fixed_stripes(unsigned long long numStripes, const YSortedDataset& inputSortedByY,
                                    const YSortedDataset& trainingSortedByY);
  // Cut the input set and assign the training points, or the reverse. This
  // class appends the stripes of the serial split.
  // REQUIRES: the three containers exist; numStripes >= 1.
  virtual void create_fixed_stripes_input(unsigned long long numStripes, const YSortedDataset& inputSortedByY,
                                          const YSortedDataset& trainingSortedByY);
  virtual void create_fixed_stripes_training(unsigned long long numStripes, const YSortedDataset& inputSortedByY,
                                             const YSortedDataset& trainingSortedByY);

  // Whether the y-sorts sort keys rather than copies (knn/point_sort.h's
  // YSortedDataset): this class sorts copies.
  virtual bool SortsKeys() const;

  // Calls body(i) for every i in [0, count), each once, in any order and on
  // any thread: the independent preparation steps (key blocks, the two
  // y-sorts). This class calls them in order on the calling thread; a
  // parallel form spreads them on its loop.
  virtual void ForEachStep(uint64_t count, const std::function<void(uint64_t)>& body);

  // Declared in this order so that they are released boundaries first.
  std::unique_ptr<std::vector<std::vector<Point>>> inputDatasetStripes;
  std::unique_ptr<std::vector<std::vector<Point>>> trainingDatasetStripes;
  std::unique_ptr<std::vector<StripeBoundary>> stripeBoundaries;
  bool parallelSort;
  bool splitByTraining;
};
