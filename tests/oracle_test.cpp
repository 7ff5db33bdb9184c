// Every variant against an independent exact oracle: all distances of a
// point, sorted, the k smallest kept. The external variants run with the
// default budget (one window) and with 427 MiB, the smallest budget in which
// a window fits, on thousands of points (many windows and a second pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <tuple>
#include <vector>

#include "app/variant_factory.h"
#include "external/all_knn_result_stripes_parallel_external.h"
#include "external_test_util.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

// One thread and stripe setting. The name ends up as the tail of a generated test name, so it must
// be unique within its table and hold just letters, digits and underscores.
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

// Built on first call rather than as a global, because the name generators index it while gtest is
// still registering tests. The suites take their index range from a separate OracleDatasetCases()
// call, so that function must return the same number of cases every time.
const std::vector<DatasetCase>& Datasets() {
  static const std::vector<DatasetCase> cases = OracleDatasetCases();
  return cases;
}

// Bits for which CreateVariant returns null are left out here, so the tests can treat a null
// variant as a failure.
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
    // Distances stay squared and use the same expression as the check in ExpectOracleList, since
    // the doubles are later compared for exact equality, without a tolerance.
    all.push_back(dx * dx + dy * dy);
  }
  std::sort(all.begin(), all.end());
  // With 7 training points and k = 12, all 7 distances stay and the loop below appends 5 times
  // DBL_MAX. With more than k points, the tail is cut off.
  all.resize(std::min<size_t>(all.size(), k));
  while (all.size() < k) all.push_back(DBL_MAX);
  return all;
}

// Checks one point's kept neighbours, farthest first, against the oracle:
// every kept identifier lies at its kept distance, placeholders are
// {0, DBL_MAX}, and the distances are the k smallest.
void ExpectOracleList(const Point& p, const std::vector<Neighbor>& taken, const DatasetCase& dataset) {
  std::vector<double> kept;
  for (const Neighbor& n : taken) {
    // Placeholders are recorded too, before the checks below, because the oracle list is padded
    // with DBL_MAX to the same length.
    kept.push_back(n.distance);
    if (n.id == 0) {
      EXPECT_EQ(n.distance, DBL_MAX) << "point " << p.id;
      continue;
    }
    // Training identifiers are 1..M: the kept id must lie at the kept distance.
    ASSERT_LE(n.id, dataset.training.size()) << "point " << p.id;
    // Relies on the training points being stored in identifier order, so that identifier 1 is at
    // index 0.
    const Point& q = dataset.training[n.id - 1];
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    EXPECT_EQ(n.distance, dx * dx + dy * dy) << "point " << p.id << " neighbour " << n.id;
  }
  // Sorting drops the order in which the entries were taken. As distances and not identifiers are
  // compared, either of two equally distant training points is accepted at the k-th place.
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept, OracleDistances(p, dataset.training, dataset.k)) << "point " << p.id;
}

using OracleParam = std::tuple<int, size_t, size_t>;

class OracleTest : public testing::TestWithParam<OracleParam> {};

// Runs one in-memory variant on one dataset with one setting, then checks each point's heap and
// the counters of the result.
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
    // Heaps are indexed by input identifier minus 1, so the input identifiers must run from 1 to
    // the dataset size.
    const std::vector<Neighbor> taken = PoppedEntries(*result->neighborsContainer, p.id - 1);
    total += result->neighborsContainer->HeapAdditions(p.id - 1);
    ExpectOracleList(p, taken, dataset);
    // A failed ASSERT in ExpectOracleList returns from that helper alone; this check ends the test
    // at the first bad point.
    if (testing::Test::HasFatalFailure()) return;
  }
  // The run's total must equal the sum of the per-point counts, which catches additions lost when
  // several threads' counts are combined.
  EXPECT_EQ(result->totalHeapAdditions, total);
  EXPECT_GE(result->totalDuration, result->sortingDuration);
}

std::string OracleName(const testing::TestParamInfo<OracleParam>& info) {
  const auto [bit, datasetIndex, runIndex] = info.param;
  return "Bit" + std::to_string(bit) + "_" + Datasets()[datasetIndex].name + "_" + kRunCases[runIndex].name;
}

// Combine makes the full cross product, so each in-memory bit runs every dataset three times, once
// per run case.
INSTANTIATE_TEST_SUITE_P(AllVariants, OracleTest,
                         testing::Combine(testing::ValuesIn(InMemoryBits()),
                                          testing::Range<size_t>(0, OracleDatasetCases().size()),
                                          testing::Range<size_t>(0, std::size(kRunCases))),
                         OracleName);

// --- External variants ---------------------------------------------------

struct ExternalRunCase {
  const char* name;
  int numThreads;
  int numStripes;
  uint64_t memoryMegabytes;
};

// At 1024 MiB the window budget of 966,367,641 bytes leaves 563,714,457 beside the fixed reserve
// of 402,653,184, enough for these datasets to fit in one window. At 427 MiB just 314,572 bytes
// are left.
constexpr ExternalRunCase kExternalRunCases[] = {
    {"M1024T1DefaultStripes", 1, 0, 1024},
    {"M1024T3TwoStripes", 3, 2, 1024},
    {"M1024T4ManyStripes", 4, 1000, 1024},
};

// Thousands of points, so that 427 MiB makes many windows.
const std::vector<DatasetCase>& ManyWindowDatasets() {
  // The last case builds input and training from the same count and seed, so each point has itself
  // as a neighbour at distance 0.
  static const std::vector<DatasetCase> cases = {
      {"Uniform5000", 5, UniformPoints(5000, 31), UniformPoints(5000, 32)},
      {"Grid3000", 6, GridPoints(3000, 33, 300), GridPoints(3000, 34, 300)},
      {"InputIsTraining2500K10", 10, UniformPoints(2500, 35), UniformPoints(2500, 35)},
  };
  return cases;
}

// Thin stripes keep the pending points of a window few enough for the next
// window to fit.
constexpr ExternalRunCase kManyWindowRunCases[] = {
    {"M427T1Stripes400", 1, 400, 427},
    {"M427T4Stripes150", 4, 150, 427},
    {"M427TAllStripes400", 0, 400, 427},
};

std::vector<int> ExternalBits() {
  std::vector<int> bits;
  RunSettings settings;
  for (int bit = kFirstExternalBit; bit < kNumAlgorithmBits; ++bit) {
    if (CreateVariant(bit, settings)) bits.push_back(bit);
  }
  return bits;
}

struct ExternalRun {
  // Must stay declared before result: members are destroyed in reverse order, so the result goes
  // before the problem it refers to.
  std::unique_ptr<AllKnnProblemExternal> problem;
  std::unique_ptr<AllKnnResult> result;  // refers to problem
};

// Runs an external bit and checks its lists, read as the neighbour file and
// the comparison read them, against the oracle. The result is null after a
// failure.
ExternalRun RunExternalAgainstOracle(int bit, const DatasetCase& dataset, const ExternalRunCase& run) {
  RunSettings settings;
  settings.numThreads = run.numThreads;
  settings.numStripes = run.numStripes;
  auto variant = CreateVariant(bit, settings);
  EXPECT_NE(variant, nullptr);
  // gtest's ASSERT macros need a function returning void, so here an EXPECT is followed by an
  // explicit return of an empty run.
  if (!variant) return {};
  EXPECT_TRUE(variant->UsesExternalMemory());
  auto problem = ExternalProblemOf(dataset.input, dataset.training, dataset.k, run.memoryMegabytes);
  std::unique_ptr<AllKnnResult> result;
  {
    CoutCapture phaseMessages;
    result = variant->Process(*problem);
  }
  EXPECT_FALSE(result->HasAllocationError());
  EXPECT_EQ(result->GetNumPendingPoints(), 0u);
  // Unlike the in-memory variants, these leave no heaps behind; the neighbours are reached through
  // GetNeighborLists.
  EXPECT_EQ(result->neighborsContainer, nullptr);
  std::unique_ptr<NeighborListSource> lists = result->GetNeighborLists();
  EXPECT_NE(lists, nullptr);
  if (!lists) return {};
  EXPECT_EQ(lists->NumPoints(), dataset.input.size());
  EXPECT_EQ(lists->K(), dataset.k);
  // One flat array, k entries per point. With k = 5, the point with identifier 3 owns entries 10
  // to 14.
  std::vector<Neighbor> all(dataset.input.size() * dataset.k);
  lists->Fill(0, dataset.input.size(), all.data());
  for (const Point& p : dataset.input) {
    const auto first = all.begin() + static_cast<ptrdiff_t>((p.id - 1) * dataset.k);
    ExpectOracleList(p, std::vector<Neighbor>(first, first + static_cast<ptrdiff_t>(dataset.k)), dataset);
    if (testing::Test::HasFatalFailure()) return {};
  }
  EXPECT_GE(result->totalDuration, result->sortingDuration);
  // Moving the owners leaves the problem object at its address, so the result's reference to it
  // stays valid.
  return {std::move(problem), std::move(result)};
}

using ExternalParam = std::tuple<int, size_t, size_t>;

class ExternalOracleTest : public testing::TestWithParam<ExternalParam> {};

// The window counts are checked as well as the distances, so a change in the budget shares that
// splits these runs shows up here.
TEST_P(ExternalOracleTest, KeepsTheKNearestDistancesInOneWindow) {
  const auto [bit, datasetIndex, runIndex] = GetParam();
  const ExternalRun run = RunExternalAgainstOracle(bit, Datasets()[datasetIndex], kExternalRunCases[runIndex]);
  const std::unique_ptr<AllKnnResult>& result = run.result;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetNumFirstPassWindows(), 1u);
  EXPECT_EQ(result->GetNumSecondPassWindows(), 0u);
}

std::string ExternalOracleName(const testing::TestParamInfo<ExternalParam>& info) {
  const auto [bit, datasetIndex, runIndex] = info.param;
  return "Bit" + std::to_string(bit) + "_" + Datasets()[datasetIndex].name + "_" + kExternalRunCases[runIndex].name;
}

INSTANTIATE_TEST_SUITE_P(ExternalVariants, ExternalOracleTest,
                         testing::Combine(testing::ValuesIn(ExternalBits()),
                                          testing::Range<size_t>(0, OracleDatasetCases().size()),
                                          testing::Range<size_t>(0, std::size(kExternalRunCases))),
                         ExternalOracleName);

// A fixture of its own, because an instantiation applies to every TEST_P of its suite and these
// tables must not reach the one-window test.
class ManyWindowOracleTest : public testing::TestWithParam<ExternalParam> {};

TEST_P(ManyWindowOracleTest, KeepsTheKNearestDistancesOverManyWindows) {
  const auto [bit, datasetIndex, runIndex] = GetParam();
  const ExternalRun run =
      RunExternalAgainstOracle(bit, ManyWindowDatasets()[datasetIndex], kManyWindowRunCases[runIndex]);
  const std::unique_ptr<AllKnnResult>& result = run.result;
  ASSERT_NE(result, nullptr);
  // At least three first-pass windows and one second-pass window are required; otherwise correct
  // distances could come from a run that never carried pending points between windows.
  EXPECT_GT(result->GetNumFirstPassWindows(), 2u);
  EXPECT_GE(result->GetNumSecondPassWindows(), 1u);
}

std::string ManyWindowOracleName(const testing::TestParamInfo<ExternalParam>& info) {
  const auto [bit, datasetIndex, runIndex] = info.param;
  return "Bit" + std::to_string(bit) + "_" + ManyWindowDatasets()[datasetIndex].name + "_" +
         kManyWindowRunCases[runIndex].name;
}

// Three datasets and three run cases give nine tests for each external bit.
INSTANTIATE_TEST_SUITE_P(ExternalVariants, ManyWindowOracleTest,
                         testing::Combine(testing::ValuesIn(ExternalBits()),
                                          testing::Range<size_t>(0, ManyWindowDatasets().size()),
                                          testing::Range<size_t>(0, std::size(kManyWindowRunCases))),
                         ManyWindowOracleName);

}  // namespace
