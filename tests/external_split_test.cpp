// The external stripe split: the same stripes, sizes and boundaries as the
// in-memory parallel split on the same data, the stripe-ordered external
// vectors, and the budget of its two y-sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "external/all_knn_result_stripes_parallel_external.h"
#include "external_test_util.h"
#include "knn/all_knn_result_stripes_parallel.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

// Points with the given y values, identifiers 1..n, x falling as the index
// rises so that the x-sort of a stripe has work to do.
std::vector<Point> PointsWithY(const std::vector<double>& ys) {
  std::vector<Point> points;
  for (size_t i = 0; i < ys.size(); ++i) {
    points.push_back(Point{static_cast<uint32_t>(i + 1), 1.0 - 0.001 * static_cast<double>(i), ys[i]});
  }
  return points;
}

struct SplitCase {
  std::string name;
  std::vector<Point> input;
  std::vector<Point> training;
  uint64_t k;
  uint64_t numStripes;
};

std::vector<SplitCase> SplitCases() {
  const std::vector<double> tenY = {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  return {
      {"DefaultCount", UniformPoints(200, 1), UniformPoints(300, 2), 3, 0},
      {"SevenStripes", UniformPoints(200, 3), UniformPoints(150, 4), 3, 7},
      {"TiesInY", HorizontalLinePoints(300, 5, 3), HorizontalLinePoints(300, 6, 3), 2, 10},
      {"GridTies", GridPoints(250, 7, 4), GridPoints(250, 8, 4), 2, 6},
      {"RunOfEqualYAcrossStripes", OneLinePoints(300, 9), OneLinePoints(300, 10), 3, 8},
      {"RunOfEqualYEmptiesAStripe", PointsWithY({0.1, 0.2, 0.2, 0.2, 0.5, 0.6}),
       PointsWithY({0.1, 0.2, 0.2, 0.2, 0.5, 0.6}), 1, 3},
      // 10 cut points and 4 stripes: size 2, the sixth stripe empty.
      {"EmptyLastStripe", PointsWithY(tenY), PointsWithY(tenY), 1, 4},
      {"EmptyInput", {}, UniformPoints(50, 11), 2, 3},
      {"EmptyTraining", UniformPoints(50, 12), {}, 2, 3},
      {"BothEmpty", {}, {}, 2, 0},
      {"FewerPointsThanStripes", UniformPoints(3, 13), UniformPoints(4, 14), 1, 10},
      {"YOutsideUnitRange", WideYPoints(200, 15), WideYPoints(200, 16), 3, 5},
      {"YAtAndAboveTheTop", PointsWithY({-0.5, 0.0, 0.5, 1.0, 1.0001, 2.0}), PointsWithY({-1.0, 0.3, 1.0001, 1.5}), 1,
       2},
  };
}

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

using SplitParam = std::tuple<SplitCase, bool /*splitByTraining*/, bool /*parallelSort*/>;

std::string SplitName(const testing::TestParamInfo<SplitParam>& info) {
  return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_SplitByTraining" : "_SplitByInput") +
         (std::get<2>(info.param) ? "_ParallelSort" : "_SerialSort");
}

// The stripes of one dataset, read back from a stripe-ordered external
// vector by the stripes' starts and sizes.
std::vector<std::vector<Point>> ExternalStripes(const ExternalPointVector& stripes, const std::vector<uint64_t>& starts,
                                                const std::vector<uint64_t>& sizes) {
  const std::vector<Point> all = Contents(stripes);
  std::vector<std::vector<Point>> result;
  for (size_t j = 0; j < starts.size(); ++j) {
    result.emplace_back(all.begin() + static_cast<ptrdiff_t>(starts[j]),
                        all.begin() + static_cast<ptrdiff_t>(starts[j] + sizes[j]));
  }
  return result;
}

bool SortedByX(const std::vector<Point>& stripe) {
  return std::is_sorted(stripe.begin(), stripe.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
}

std::vector<double> SortedYs(const std::vector<Point>& stripe) {
  std::vector<double> ys;
  for (const Point& p : stripe) ys.push_back(p.y);
  std::sort(ys.begin(), ys.end());
  return ys;
}

// Same stripes as sets of points: same sizes, same y values per stripe, every
// point of `dataset` exactly once, and in the in-memory split's stripe unless
// its y is split between stripes (a run of equal y longer than a stripe,
// whose order the two y-sorts leave open).
void ExpectSameStripes(const std::string& side, const std::vector<Point>& dataset,
                       const std::vector<std::vector<Point>>& expected, const std::vector<std::vector<Point>>& actual) {
  SCOPED_TRACE(side);
  ASSERT_EQ(actual.size(), expected.size());
  std::map<uint32_t, size_t> expectedStripe;
  for (size_t j = 0; j < expected.size(); ++j) {
    for (const Point& p : expected[j]) expectedStripe[p.id] = j;
  }
  std::map<uint32_t, Point> original;
  for (const Point& p : dataset) original[p.id] = p;
  std::map<uint32_t, int> seen;
  for (size_t j = 0; j < actual.size(); ++j) {
    EXPECT_EQ(actual[j].size(), expected[j].size()) << "stripe " << j;
    EXPECT_TRUE(SortedByX(actual[j])) << "stripe " << j;
    EXPECT_EQ(SortedYs(actual[j]), SortedYs(expected[j])) << "stripe " << j;
    for (const Point& p : actual[j]) {
      ++seen[p.id];
      ASSERT_EQ(original.count(p.id), 1u) << "stripe " << j << " holds a point of no dataset: " << p;
      EXPECT_EQ(p, original[p.id]);
      if (expectedStripe[p.id] != j) {
        const std::vector<double> ys = SortedYs(expected[j]);
        EXPECT_TRUE(std::binary_search(ys.begin(), ys.end(), p.y))
            << p << " in stripe " << j << " instead of " << expectedStripe[p.id];
      }
    }
  }
  EXPECT_EQ(seen.size(), dataset.size());
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << "point " << id;
}

// Starts are the running sums of the sizes, so each stripe is one
// contiguous range and the stripes follow each other.
void ExpectContiguous(const std::string& side, const std::vector<uint64_t>& starts, const std::vector<uint64_t>& sizes,
                      uint64_t total) {
  SCOPED_TRACE(side);
  uint64_t next = 0;
  for (size_t j = 0; j < starts.size(); ++j) {
    EXPECT_EQ(starts[j], next) << "stripe " << j;
    next += sizes[j];
  }
  EXPECT_EQ(next, total);
}

class ExternalSplitTest : public testing::TestWithParam<SplitParam> {};

TEST_P(ExternalSplitTest, SameStripesAsTheInMemoryParallelSplit) {
  const auto& [c, splitByTraining, parallelSort] = GetParam();

  AllKnnProblem memoryProblem("input", "training", c.k);
  *memoryProblem.inputDataset = c.input;
  *memoryProblem.trainingDataset = c.training;
  AllKnnResultStripesParallel memory(memoryProblem, "stripes", false, splitByTraining);
  const StripeData expected = memory.GetStripeData(c.numStripes);

  const auto problem = ExternalProblemOf(c.input, c.training, c.k, 1024);
  AllKnnResultStripesParallelExternal result(*problem, "external", parallelSort, splitByTraining);
  EXPECT_EQ(result.GetNumberOfStripes(), 0u);
  const uint64_t made = result.SplitStripes(c.numStripes);

  const size_t count = expected.stripeBoundaries->size();
  ASSERT_EQ(made, count);
  EXPECT_EQ(result.GetNumberOfStripes(), count);
  for (const auto* perStripe : {result.inputStripeStarts.get(), result.inputStripeSizes.get(),
                                result.trainingStripeStarts.get(), result.trainingStripeSizes.get()}) {
    ASSERT_EQ(perStripe->size(), count);
  }
  for (size_t j = 0; j < count; ++j) {
    EXPECT_EQ((*result.stripeBoundaries)[j].minY, (*expected.stripeBoundaries)[j].minY) << "stripe " << j;
    EXPECT_EQ((*result.stripeBoundaries)[j].maxY, (*expected.stripeBoundaries)[j].maxY) << "stripe " << j;
  }
  ExpectContiguous("input", *result.inputStripeStarts, *result.inputStripeSizes, result.inputDatasetStripes->size());
  ExpectContiguous("training", *result.trainingStripeStarts, *result.trainingStripeSizes,
                   result.trainingDatasetStripes->size());
  ExpectSameStripes("input", c.input, *expected.inputDatasetStripes,
                    ExternalStripes(*result.inputDatasetStripes, *result.inputStripeStarts, *result.inputStripeSizes));
  ExpectSameStripes(
      "training", c.training, *expected.trainingDatasetStripes,
      ExternalStripes(*result.trainingDatasetStripes, *result.trainingStripeStarts, *result.trainingStripeSizes));

  ASSERT_TRUE(result.pendingPoints && result.pendingNeighbors);
  EXPECT_TRUE(result.pendingPoints->empty());
  EXPECT_TRUE(result.pendingNeighbors->empty());
  EXPECT_EQ(result.GetNumPendingPoints(), 0u);
  // The problem's vectors are only copied.
  EXPECT_EQ(Contents(*problem->inputDatasetExternal), c.input);
  EXPECT_EQ(Contents(*problem->trainingDatasetExternal), c.training);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExternalSplitTest,
                         testing::Combine(testing::ValuesIn(SplitCases()), testing::Bool(), testing::Bool()),
                         SplitName);

// A second split replaces every container of the first.
TEST(ExternalSplitRepeatTest, ASecondSplitReplacesTheFirst) {
  const auto problem = ExternalProblemOf(UniformPoints(100, 21), UniformPoints(100, 22), 2, 1024);
  AllKnnResultStripesParallelExternal result(*problem, "external", true, false);
  EXPECT_EQ(result.SplitStripes(10), 10u);
  EXPECT_EQ(result.SplitStripes(4), 4u);
  EXPECT_EQ(result.inputStripeSizes->size(), 4u);
  EXPECT_EQ(result.inputDatasetStripes->size(), 100u);
  EXPECT_EQ(result.trainingDatasetStripes->size(), 100u);
}

// Each y-sort gets the budget less 256 MiB; 256 MiB or less leaves it
// nothing, which STXXL refuses even for empty data, instead of wrapping to an
// unlimited in-memory sort.
TEST(ExternalSplitBudgetTest, BudgetOf256MiBOrLessIsRefused) {
  const std::string insufficient = "<no exception>";
  for (const uint64_t megabytes : {uint64_t{256}, uint64_t{255}, uint64_t{100}, uint64_t{1}}) {
    for (const bool empty : {false, true}) {
      SCOPED_TRACE(std::to_string(megabytes) + (empty ? " MiB, empty datasets" : " MiB"));
      const auto problem =
          empty ? ExternalProblemOf({}, {}, 2, megabytes) : ExternalProblemOf(UniformPoints(50, 23), {}, 2, megabytes);
      AllKnnResultStripesParallelExternal result(*problem, "external", true, false);
      EXPECT_EQ(ErrorText([&] { result.SplitStripes(0); }),
                "stxxl::sort(): INSUFFICIENT MEMORY provided, please increase parameter 'M'");
    }
  }
}

// A y-sort that does not fit its budget merges on disk, where STXXL's
// sentinels must lie outside every key: y far outside [0, 1] must come
// through with every point intact.
TEST(ExternalSplitBudgetTest, ExternalMergeKeepsYFarOutsideTheUnitRange) {
  std::mt19937_64 rng(24);
  std::uniform_real_distribution<double> wide(-3.0, 4.0);
  std::vector<Point> input;
  for (uint32_t i = 1; i <= 500000; ++i) input.push_back(Point{i, wide(rng), wide(rng)});
  // 265 MiB gives each y-sort 9 MiB, less than the 12 MB of points.
  const auto problem = ExternalProblemOf(input, UniformPoints(10, 25), 1, 265);
  AllKnnResultStripesParallelExternal result(*problem, "external", true, false);
  const uint64_t made = result.SplitStripes(4);
  ASSERT_EQ(made, 4u);
  std::vector<Point> stripes = Contents(*result.inputDatasetStripes);
  std::sort(stripes.begin(), stripes.end(), [](const Point& a, const Point& b) { return a.id < b.id; });
  ASSERT_EQ(stripes.size(), input.size());
  EXPECT_TRUE(stripes == input);
  for (size_t j = 0; j < made; ++j) {
    const StripeBoundary& boundary = (*result.stripeBoundaries)[j];
    const uint64_t start = (*result.inputStripeStarts)[j];
    for (uint64_t i = start; i < start + (*result.inputStripeSizes)[j]; ++i) {
      const double y = (*result.inputDatasetStripes)[i].y;
      ASSERT_TRUE(boundary.minY <= y && y < boundary.maxY) << "stripe " << j << " y " << y;
    }
  }
}

}  // namespace
