// Every in-memory variant against an independent exact oracle: all distances
// of a point, sorted, the k smallest kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <tuple>
#include <vector>

#include "app/variant_factory.h"
#include "test_datasets.h"

namespace {

struct RunCase {
  const char* name;
  int numThreads;
  int numStripes;
};

constexpr RunCase kRunCases[] = {
    {"T1DefaultStripes", 1, 0},
    {"T3TwoStripes", 3, 2},
    {"T4ManyStripes", 4, 1000},
};

const std::vector<DatasetCase>& Datasets() {
  static const std::vector<DatasetCase> cases = OracleDatasetCases();
  return cases;
}

std::vector<int> InMemoryBits() {
  std::vector<int> bits;
  RunSettings settings;
  for (int bit = 0; bit < kFirstExternalBit; ++bit) {
    if (CreateVariant(bit, settings)) bits.push_back(bit);
  }
  return bits;
}

// The k smallest squared distances from p to the training set, ascending;
// DBL_MAX fills up to k.
std::vector<double> OracleDistances(const Point& p, const std::vector<Point>& training, uint64_t k) {
  std::vector<double> all;
  for (const Point& q : training) {
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    all.push_back(dx * dx + dy * dy);
  }
  std::sort(all.begin(), all.end());
  all.resize(std::min<size_t>(all.size(), k));
  while (all.size() < k) all.push_back(DBL_MAX);
  return all;
}

using OracleParam = std::tuple<int, size_t, size_t>;

class OracleTest : public testing::TestWithParam<OracleParam> {};

TEST_P(OracleTest, KeepsTheKNearestDistances) {
  const auto [bit, datasetIndex, runIndex] = GetParam();
  const DatasetCase& dataset = Datasets()[datasetIndex];
  RunSettings settings;
  settings.numThreads = kRunCases[runIndex].numThreads;
  settings.numStripes = kRunCases[runIndex].numStripes;
  auto variant = CreateVariant(bit, settings);
  ASSERT_NE(variant, nullptr);

  AllKnnProblem problem("input", "training", dataset.k);
  *problem.inputDataset = dataset.input;
  *problem.trainingDataset = dataset.training;
  std::unique_ptr<AllKnnResult> result = variant->Process(problem);
  ASSERT_NE(result->neighborsContainer, nullptr);
  ASSERT_EQ(result->neighborsContainer->size(), dataset.input.size());

  uint64_t total = 0;
  for (const Point& p : dataset.input) {
    KnnPointNeighbors& heap = result->neighborsContainer->at(p.id - 1);
    std::vector<Neighbor> taken;
    while (heap.HasNext()) taken.push_back(heap.Next());
    heap.Restore(taken);
    total += heap.GetHeapAdditions();

    std::vector<double> kept;
    for (const Neighbor& n : taken) {
      kept.push_back(n.distance);
      if (n.id == 0) {
        EXPECT_EQ(n.distance, DBL_MAX) << "point " << p.id;
        continue;
      }
      // Training identifiers are 1..M: the kept id must lie at the kept distance.
      ASSERT_LE(n.id, dataset.training.size()) << "point " << p.id;
      const Point& q = dataset.training[n.id - 1];
      const double dx = q.x - p.x;
      const double dy = q.y - p.y;
      EXPECT_EQ(n.distance, dx * dx + dy * dy) << "point " << p.id << " neighbour " << n.id;
    }
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept, OracleDistances(p, dataset.training, dataset.k)) << "point " << p.id;
  }
  EXPECT_EQ(result->totalHeapAdditions, total);
  EXPECT_GE(result->totalDuration, result->sortingDuration);
}

std::string OracleName(const testing::TestParamInfo<OracleParam>& info) {
  const auto [bit, datasetIndex, runIndex] = info.param;
  return "Bit" + std::to_string(bit) + "_" + Datasets()[datasetIndex].name + "_" + kRunCases[runIndex].name;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, OracleTest,
                         testing::Combine(testing::ValuesIn(InMemoryBits()),
                                          testing::Range<size_t>(0, OracleDatasetCases().size()),
                                          testing::Range<size_t>(0, std::size(kRunCases))),
                         OracleName);

}  // namespace
