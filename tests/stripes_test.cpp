// The stripe builders (serial and parallel splits, both cut sets) and the
// striped variants' shared behaviour.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/variant_factory.h"
#include "knn/all_knn_result_stripes.h"
#include "knn/all_knn_result_stripes_parallel.h"
#include "knn/point_sort.h"
#include "knn/stripe_cut_rules.h"
#include "test_datasets.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Selects the result class in MakeResult. The split tables tell only serial from parallel, so
// kOpenMp and kTbb have to produce identical stripes.
enum class Form { kSerial, kOpenMp, kTbb };

// The returned text becomes part of gtest parameter names, so it may hold only letters, digits and
// underscores, and it must differ between forms.
const char* FormName(Form form) {
  switch (form) {
    case Form::kSerial:
      return "Serial";
    case Form::kOpenMp:
      return "OpenMp";
    case Form::kTbb:
      return "Tbb";
  }
  // Reached only by a value that is no enumerator. With no default label above, a compiler can
  // warn when a new form lacks its case.
  return "";
}

// Passes the same arguments to each class, so tests that loop over the forms compare the classes
// alone.
std::unique_ptr<AllKnnResultStripes> MakeResult(Form form, AllKnnProblem& problem, bool splitByTraining) {
  switch (form) {
    case Form::kSerial:
      return std::make_unique<AllKnnResultStripes>(problem, "stripes", false, splitByTraining);
    case Form::kOpenMp:
      return std::make_unique<AllKnnResultStripesParallel>(problem, "stripes", false, splitByTraining);
    case Form::kTbb:
      return std::make_unique<AllKnnResultStripesParallelTBB>(problem, "stripes", false, splitByTraining);
  }
  // StripedRun dereferences the pointer at once, so a new Form needs its own case above.
  return nullptr;
}

// A problem over copies of two datasets, with one striped result built on it.
class StripedRun {
 public:
  // Fills the problem, builds the result on it and then makes the split, in that order. A
  // numStripes of 0 asks for the default count. The check inside is an EXPECT because gtest's
  // ASSERT macros return from the function, which a constructor does not allow.
  StripedRun(Form form, const std::vector<Point>& input, const std::vector<Point>& training, uint64_t k,
             bool splitByTraining, unsigned long long numStripes)
      : problem_("input", "training", k) {
    *problem_.inputDataset = input;
    *problem_.trainingDataset = training;
    result_ = MakeResult(form, problem_, splitByTraining);
    // The count stays 0 until GetStripeData has made the split; after that it equals the number of
    // boundaries.
    EXPECT_EQ(result_->GetNumberOfStripes(), 0u);
    data_ = result_->GetStripeData(numStripes);
  }

  // The struct holds pointers to the stripe vectors and not the vectors themselves, so keep the
  // StripedRun alive while reading through it.
  const StripeData& data() const { return data_; }
  AllKnnResultStripes& result() { return *result_; }

 private:
  // Declared before result_, which is built on a reference to it, so that it is destroyed after
  // the result.
  AllKnnProblem problem_;
  std::unique_ptr<AllKnnResultStripes> result_;
  StripeData data_{};
};

// Points with the given y values, identifiers 1..n, x falling as the index
// rises so that the x-sort of a stripe has work to do.
std::vector<Point> PointsWithY(const std::vector<double>& ys) {
  std::vector<Point> points;
  for (size_t i = 0; i < ys.size(); ++i) {
    // Identifiers start at 1. Three values get x = 1.0, 0.999 and 0.998, so no two points tie on x
    // and a stripe left in its filling order fails SortedByX.
    points.push_back(Point{static_cast<uint32_t>(i + 1), 1.0 - 0.001 * static_cast<double>(i), ys[i]});
  }
  return points;
}

// The y values of every stripe, ascending.
std::vector<std::vector<double>> YsPerStripe(const std::vector<std::vector<Point>>& stripes) {
  std::vector<std::vector<double>> ys;
  for (const auto& stripe : stripes) {
    std::vector<double> y;
    for (const Point& p : stripe) y.push_back(p.y);
    // Stripes are held in x order, which for PointsWithY runs against the index. Sorting the
    // values makes the comparison depend on membership alone.
    std::sort(y.begin(), y.end());
    // An empty stripe adds an empty list, so positions still match stripe indexes and an expected
    // {} is really compared.
    ys.push_back(y);
  }
  return ys;
}

// The comparison is strict, so points with equal x pass in either order, and a stripe of no or one
// point counts as sorted.
bool SortedByX(const std::vector<Point>& stripe) {
  return std::is_sorted(stripe.begin(), stripe.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
}

// ---------------------------------------------------------------------------

struct CountCase {
  uint64_t trainingSize;
  uint64_t k;
  uint64_t expected;
};

// The quotient is sqrt(T) / sqrt(k). For T = 100 and k = 8 it is 10 / 2.83 = 3.54, which rounds to
// 4; for T = 9 and k = 4 it is exactly 1.5, which rounds up to 2. The first argument of
// ResolveStripeCount is the requested count, and 0 means that none was requested.
TEST(StripeCountTest, DefaultIsTheRoundedQuotientOfTheRootsAndAtLeastOne) {
  constexpr CountCase kCases[] = {
      {10000, 1, 100},
      {100, 8, 4},
      {9, 4, 2},
      {18, 8, 1},
      {2, 8, 1},
      // The formula gives 0 here; one stripe is made instead.
      {1, 8, 1},
      {0, 3, 1},
  };
  for (const CountCase& c : kCases) {
    EXPECT_EQ(ResolveStripeCount(0, c.trainingSize, c.k), c.expected) << "T=" << c.trainingSize << " k=" << c.k;
  }
  // This pins the order of the operations: the root of the quotient, sqrt(18 / 8) = sqrt(2.25), is
  // exactly 1.5 and would round to 2, as 3 / 2 does for T = 9 and k = 4.
  EXPECT_EQ(DefaultStripeCount(18, 8), 1u) << "sqrt(18)/sqrt(8) is just below 1.5";
  // 1 / 2.83 = 0.35 rounds to 0. The raise to one stripe belongs to ResolveStripeCount, not to
  // this function.
  EXPECT_EQ(DefaultStripeCount(1, 8), 0u);
  EXPECT_EQ(ResolveStripeCount(7, 10000, 1), 7u) << "a requested count is kept";
}

TEST(StripeCountTest, GetStripeDataAppliesTheDefault) {
  // 100 training points and k = 8 ask for 4 stripes; 100 input points cut
  // serially (runs of 26) and in parallel (size 25) give 4 either way.
  const std::vector<Point> input = UniformPoints(100, 31);
  const std::vector<Point> training = UniformPoints(100, 32);
  for (Form form : {Form::kSerial, Form::kOpenMp, Form::kTbb}) {
    // The default comes from the training size and k even though the input is the set being cut
    // here.
    StripedRun run(form, input, training, 8, false, 0);
    EXPECT_EQ(run.result().GetNumberOfStripes(), 4u) << FormName(form);
  }
  // An empty training set (default count 0) still gets one stripe, which
  // holds every input point.
  for (Form form : {Form::kSerial, Form::kOpenMp, Form::kTbb}) {
    // With true the empty training set is itself the cut set; with false the input is cut with a
    // count that was raised from 0 to 1. Both paths must end in a single stripe.
    for (bool splitByTraining : {false, true}) {
      StripedRun run(form, input, {}, 3, splitByTraining, 0);
      // Fatal, because the next line indexes stripe 0.
      ASSERT_EQ(run.result().GetNumberOfStripes(), 1u) << FormName(form) << " splitByTraining=" << splitByTraining;
      EXPECT_EQ((*run.data().inputDatasetStripes)[0].size(), input.size()) << FormName(form);
    }
  }
}

// ---------------------------------------------------------------------------

struct SplitCase {
  // Forms the first part of the test name, so it must be unique and contain only letters, digits
  // and underscores.
  const char* name;
  bool parallel;  // the parallel split (both schedules), else the serial one
  // Values of the set whose order decides the cuts. Each case runs once with this set as the input
  // and once as the training set.
  std::vector<double> cutY;
  std::vector<double> otherY;
  // The requested count, which the split may miss either way: 8 points by 4 make three serial
  // stripes, and 10 points by 4 make six parallel ones. In the parallel cases with enough points,
  // the table's count is the request plus the remainder of the division, here 4 + 2, and surplus
  // stripes can be empty.
  unsigned long long numStripes;
  std::vector<std::vector<double>> cutStripes;    // y values per stripe, ascending
  std::vector<std::vector<double>> otherStripes;  // y values per stripe, ascending
  // One entry per stripe, also for empty ones. Serial bounds are the lowest and highest y found in
  // either set's part of the stripe, while inner parallel bounds are shared by the two neighbours.
  std::vector<StripeBoundary> boundaries;
};

// The table is a local static built on the first call, so test registration and the test bodies
// read the same rows and no order of initialization between globals matters.
const std::vector<SplitCase>& SplitCases() {
  // A serial run takes n / numStripes + 1 cut points, in whole numbers, and then goes on while y
  // stays the same. Ten points by 3 give runs of 4, 4 and 2. Seven points by 3 start with 0.1,
  // 0.2, 0.2 and are drawn out to five points, because the two other 0.2 values must not open a
  // new stripe; that leaves two stripes instead of three.
  static const std::vector<SplitCase> cases = {
      // Serial split: closed ranges of the stripe's own points.
      {"Serial10By3",
       false,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
       {0.05, 0.4, 0.45, 0.85, 1.05},
       3,
       {{0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9, 1.0}},
       // Below the first cut point: stripe 0; on a last cut y: that stripe;
       // between stripes: the upper one; above everything: the last one.
       {{0.05, 0.4}, {0.45}, {0.85, 1.05}},
       {{0.05, 0.4}, {0.45, 0.8}, {0.85, 1.05}}},
      {"Serial8By4MakesThree",
       false,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8},
       {},
       4,
       {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8}},
       {{}, {}, {}},
       {{0.1, 0.3}, {0.4, 0.6}, {0.7, 0.8}}},
      {"SerialOneStripe", false, {0.3, 0.5, 0.6}, {0.1, 0.9}, 1, {{0.3, 0.5, 0.6}}, {{0.1, 0.9}}, {{0.1, 0.9}}},
      {"SerialOneStripePerDistinctY",
       false,
       {0.1, 0.2, 0.2, 0.3},
       {0.2},
       10,
       {{0.1}, {0.2, 0.2}, {0.3}},
       {{}, {0.2}, {}},
       {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}}},
      {"SerialRunOfEqualYLongerThanAStripe",
       false,
       {0.1, 0.2, 0.2, 0.2, 0.2, 0.3, 0.4},
       {0.2, 0.25},
       3,
       {{0.1, 0.2, 0.2, 0.2, 0.2}, {0.3, 0.4}},
       {{0.2}, {0.25}},
       {{0.1, 0.2}, {0.25, 0.4}}},
      {"SerialOtherSetUsedUp",
       false,
       {0.5, 0.6, 0.7, 0.8},
       {0.1},
       4,
       {{0.5, 0.6}, {0.7, 0.8}},
       {{0.1}, {}},
       {{0.1, 0.6}, {0.7, 0.8}}},
      {"SerialEmptyCutSet", false, {}, {0.3, 0.7}, 3, {{}}, {{0.3, 0.7}}, {{0.3, 0.7}}},

      // Parallel split: half-open intervals from 0 to 1.0001.
      {"Parallel12By4",
       true,
       {0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65},
       {0.0, 0.25, 0.99},
       4,
       {{0.1, 0.15, 0.2}, {0.25, 0.3, 0.35}, {0.4, 0.45, 0.5}, {0.55, 0.6, 0.65}},
       // A point on a boundary belongs to the upper stripe.
       {{0.0}, {0.25}, {}, {0.99}},
       {{0.0, 0.25}, {0.25, 0.4}, {0.4, 0.55}, {0.55, 1.0001}}},
      {"Parallel10By3",
       true,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95},
       {},
       3,
       {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}, {0.95}},
       {{}, {}, {}, {}},
       {{0.0, 0.4}, {0.4, 0.7}, {0.7, 0.95}, {0.95, 1.0001}}},
      {"Parallel10By4SixthEmpty",
       true,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95},
       {0.92},
       4,
       {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}, {0.9, 0.95}, {}},
       {{}, {}, {}, {}, {0.92}, {}},
       {{0.0, 0.3}, {0.3, 0.5}, {0.5, 0.7}, {0.7, 0.9}, {0.9, 1.0001}, {1.0001, 1.0001}}},
      {"Parallel9By2",
       true,
       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9},
       {},
       2,
       {{0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9}},
       {{}, {}, {}},
       {{0.0, 0.5}, {0.5, 0.9}, {0.9, 1.0001}}},
      {"ParallelRunOfEqualYEmptiesAStripe",
       true,
       {0.1, 0.2, 0.2, 0.2, 0.5, 0.6},
       {0.2, 0.5},
       3,
       {{0.1, 0.2, 0.2, 0.2}, {}, {0.5, 0.6}},
       {{0.2}, {}, {0.5}},
       {{0.0, 0.5}, {0.5, 0.5}, {0.5, 1.0001}}},
      {"ParallelRunOfEqualYAcrossStripes",
       true,
       {0.1, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.9},
       {0.3},
       4,
       {{0.1, 0.3, 0.3, 0.3}, {0.3, 0.3}, {0.3}, {0.9}},
       {{}, {}, {0.3}, {}},
       {{0.0, 0.3}, {0.3, 0.3}, {0.3, 0.9}, {0.9, 1.0001}}},
      {"ParallelFewerPointsThanStripes",
       true,
       {0.2, 0.4, 0.6},
       {0.5},
       5,
       {{0.2}, {0.4}, {0.6}},
       {{}, {0.5}, {}},
       {{0.0, 0.4}, {0.4, 0.6}, {0.6, 1.0001}}},
      {"ParallelEmptyCutSet", true, {}, {0.3, 0.7}, 4, {{}}, {{0.3, 0.7}}, {{0.0, 1.0001}}},
      // Outside [0, 1.0001) the outer bounds move to infinity.
      {"ParallelYOutsideUnitRange",
       true,
       {-0.5, 0.5, 1.5, 2.0},
       {-1.0, 1.2, 3.0},
       2,
       {{-0.5, 0.5}, {1.5, 2.0}},
       {{-1.0, 1.2}, {3.0}},
       {{-kInf, 1.5}, {1.5, kInf}}},
  };
  return cases;
}

using SplitParam = std::tuple<size_t, Form, bool>;

// The parameter is an index into SplitCases(), the form, and whether the training set is the one
// cut.
class StripeSplitTest : public testing::TestWithParam<SplitParam> {};

TEST_P(StripeSplitTest, BuildsTheExpectedStripes) {
  const auto [caseIndex, form, splitByTraining] = GetParam();
  const SplitCase& c = SplitCases()[caseIndex];
  const std::vector<Point> cut = PointsWithY(c.cutY);
  const std::vector<Point> other = PointsWithY(c.otherY);
  // The cut set takes the place of the input or of the training set, so one table row checks both
  // directions against the same expected stripes.
  StripedRun run(form, splitByTraining ? other : cut, splitByTraining ? cut : other, 1, splitByTraining, c.numStripes);
  const StripeData& data = run.data();
  // Undoes the swap made when the run was built, so that the comparisons below need not know which
  // set was cut.
  const auto& cutStripes = splitByTraining ? *data.trainingDatasetStripes : *data.inputDatasetStripes;
  const auto& otherStripes = splitByTraining ? *data.inputDatasetStripes : *data.trainingDatasetStripes;

  EXPECT_EQ(YsPerStripe(cutStripes), c.cutStripes);
  EXPECT_EQ(YsPerStripe(otherStripes), c.otherStripes);
  // Fatal, because the loop below indexes both boundary lists by the same i.
  ASSERT_EQ(data.stripeBoundaries->size(), c.boundaries.size());
  for (size_t i = 0; i < c.boundaries.size(); ++i) {
    // Exact comparison is sound here: the expected bounds are the y values of points or fixed
    // limits, written with the same literals, and no arithmetic is involved.
    EXPECT_EQ((*data.stripeBoundaries)[i].minY, c.boundaries[i].minY) << "stripe " << i;
    EXPECT_EQ((*data.stripeBoundaries)[i].maxY, c.boundaries[i].maxY) << "stripe " << i;
  }
  for (size_t i = 0; i < cutStripes.size(); ++i) {
    EXPECT_TRUE(SortedByX(cutStripes[i])) << "cut stripe " << i;
    EXPECT_TRUE(SortedByX(otherStripes[i])) << "other stripe " << i;
  }
  EXPECT_EQ(run.result().GetNumberOfStripes(), c.boundaries.size());
}

// Lists the tuples by hand: a parallel case yields four (two schedules, two cut sets) and a serial
// case two.
std::vector<SplitParam> SplitParams() {
  std::vector<SplitParam> params;
  for (size_t i = 0; i < SplitCases().size(); ++i) {
    for (bool splitByTraining : {false, true}) {
      // The forms depend on the case, since the two splits cut differently: ten points by 3 make
      // three serial stripes but four parallel ones. A plain Combine over all forms would pair
      // cases with the wrong split.
      if (SplitCases()[i].parallel) {
        params.emplace_back(i, Form::kOpenMp, splitByTraining);
        params.emplace_back(i, Form::kTbb, splitByTraining);
      } else {
        params.emplace_back(i, Form::kSerial, splitByTraining);
      }
    }
  }
  return params;
}

// Builds names such as Parallel12By4_Tbb_CutTraining. gtest requires them to be unique within the
// suite.
std::string SplitName(const testing::TestParamInfo<SplitParam>& info) {
  const auto [caseIndex, form, splitByTraining] = info.param;
  return std::string(SplitCases()[caseIndex].name) + "_" + FormName(form) +
         (splitByTraining ? "_CutTraining" : "_CutInput");
}

INSTANTIATE_TEST_SUITE_P(Cases, StripeSplitTest, testing::ValuesIn(SplitParams()), SplitName);

// ---------------------------------------------------------------------------
// Every point of both sets lies in exactly one stripe, inside its bounds.

std::vector<Point> SamePoints(size_t n) {
  // The generator leaves the identifier at 0, while ExpectEachPointOnce needs 1 to n, so this
  // relies on MakePoints to number the points. With every y equal, no cut value can separate two
  // points.
  return MakePoints(n, 0, [](size_t, std::mt19937_64&) { return Point{0, 0.5, 0.5}; });
}

// Identifiers must be 1 to n in vector order in both sets, because the check looks up a point's
// original at index id - 1.
struct PropertyDataset {
  const char* name;
  std::vector<Point> input;
  std::vector<Point> training;
};

const std::vector<PropertyDataset>& PropertyDatasets() {
  static const std::vector<PropertyDataset> datasets = {
      {"Uniform", UniformPoints(200, 41), UniformPoints(150, 42)},
      {"GridTies", GridPoints(200, 43, 4), GridPoints(180, 44, 4)},
      {"HorizontalLines", HorizontalLinePoints(200, 45, 3), HorizontalLinePoints(200, 46, 2)},
      {"OneLongLine", OneLinePoints(220, 47), OneLinePoints(160, 48)},
      {"WideY", WideYPoints(200, 49), WideYPoints(170, 50)},
      {"AllOnOnePoint", SamePoints(50), SamePoints(60)},
      {"OnePointEach", UniformPoints(1, 53), UniformPoints(1, 54)},
      {"EmptyInput", {}, UniformPoints(30, 55)},
      {"EmptyTraining", UniformPoints(30, 56), {}},
      {"BothEmpty", {}, {}},
  };
  return datasets;
}

// 200 and 201 lie on either side of the 200-point sets: the first leaves one point per parallel
// stripe, the second asks for more stripes than there are points. 1000 does so for every dataset.
constexpr unsigned long long kPropertyStripes[] = {1, 2, 3, 7, 64, 150, 200, 201, 1000};

using PropertyParam = std::tuple<size_t, Form, bool, unsigned long long>;

// Checks rules that hold for each split instead of exact stripes, so datasets and counts can be
// combined freely without a table of results.
class StripePropertyTest : public testing::TestWithParam<PropertyParam> {};

// Checks that every point of `dataset` is in exactly one of `stripes`, with
// its own coordinates, and inside that stripe's bounds.
void ExpectEachPointOnce(const std::vector<Point>& dataset, const std::vector<std::vector<Point>>& stripes,
                         const std::vector<StripeBoundary>& boundaries, bool halfOpen, const char* set) {
  // Counts visits instead of setting flags, so a lost point shows as 0 and a duplicated one as 2.
  std::vector<int> seen(dataset.size(), 0);
  for (size_t i = 0; i < stripes.size(); ++i) {
    EXPECT_TRUE(SortedByX(stripes[i])) << set << " stripe " << i;
    for (const Point& p : stripes[i]) {
      // The two identifier checks are fatal because id - 1 is used as an index right after them.
      // They leave only this function; the calling test goes on.
      ASSERT_GE(p.id, 1u) << set;
      ASSERT_LE(p.id, dataset.size()) << set;
      const Point& original = dataset[p.id - 1];
      EXPECT_EQ(p.x, original.x) << set << " point " << p.id;
      EXPECT_EQ(p.y, original.y) << set << " point " << p.id;
      ++seen[p.id - 1];
      // The lower bound is inclusive in both splits; only the upper one differs.
      EXPECT_GE(p.y, boundaries[i].minY) << set << " point " << p.id << " stripe " << i;
      // Half-open means that a point on a shared bound belongs to the upper stripe: with stripes
      // [0, 0.25) and [0.25, 0.4), y = 0.25 must be in the second.
      if (halfOpen) {
        EXPECT_LT(p.y, boundaries[i].maxY) << set << " point " << p.id << " stripe " << i;
      } else {
        EXPECT_LE(p.y, boundaries[i].maxY) << set << " point " << p.id << " stripe " << i;
      }
    }
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << set << " point " << i + 1;
}

TEST_P(StripePropertyTest, EveryPointLiesInExactlyOneStripe) {
  const auto [datasetIndex, form, splitByTraining, numStripes] = GetParam();
  const PropertyDataset& dataset = PropertyDatasets()[datasetIndex];
  StripedRun run(form, dataset.input, dataset.training, 3, splitByTraining, numStripes);
  const StripeData& data = run.data();
  const auto& boundaries = *data.stripeBoundaries;
  // Holds for empty sets too: there is a stripe even when neither set has a point.
  ASSERT_GE(boundaries.size(), 1u);
  // Fatal like the next one, because stripes and boundaries are read with one common index from
  // here on.
  ASSERT_EQ(data.inputDatasetStripes->size(), boundaries.size());
  ASSERT_EQ(data.trainingDatasetStripes->size(), boundaries.size());

  const bool parallel = form != Form::kSerial;
  const size_t cutSize = splitByTraining ? dataset.training.size() : dataset.input.size();
  // The parallel split has an exact count only when it has fewer cut points than requested
  // stripes.
  if (!parallel || cutSize >= numStripes) {
    // Serial runs are longer than cutSize / numStripes, so they never exceed the request. A
    // parallel split may add stripes for the remainder of the division, which is smaller than
    // numStripes: 200 points by 150 leave 50.
    EXPECT_LE(boundaries.size(), std::max<unsigned long long>(numStripes, 1) + (parallel ? numStripes : 0));
  } else {
    // A request for 1000 stripes over 200 cut points gives 200, and an empty cut set gives 1.
    EXPECT_EQ(boundaries.size(), std::max<size_t>(cutSize, 1)) << "one stripe per cut point";
  }
  // Cut points may sit on their stripe's upper bound (runs of equal y longer
  // than a stripe); the other set's points never do in the parallel split.
  ExpectEachPointOnce(dataset.input, *data.inputDatasetStripes, boundaries, parallel && splitByTraining, "input");
  // The strict upper bound applies to the set that was not cut, so the flag is the opposite of the
  // one used for the input.
  ExpectEachPointOnce(dataset.training, *data.trainingDatasetStripes, boundaries, parallel && !splitByTraining,
                      "training");
  for (size_t i = 0; i < boundaries.size(); ++i) {
    // Equality is allowed: a serial stripe may hold a single y value, and an empty parallel stripe
    // can have zero height, such as 0.5 to 0.5.
    EXPECT_LE(boundaries[i].minY, boundaries[i].maxY) << "stripe " << i;
    if (i + 1 == boundaries.size()) continue;
    if (parallel) {
      // Exactly shared bounds leave no gap in which a y value would belong to no stripe.
      EXPECT_EQ(boundaries[i].maxY, boundaries[i + 1].minY) << "stripes " << i << " and " << i + 1 << " touch";
    } else {
      // Strict, because a serial run takes in all cut points of equal y before it ends, so the
      // next stripe starts at a greater y. The space between the two belongs to neither.
      EXPECT_LT(boundaries[i].maxY, boundaries[i + 1].minY) << "stripes " << i << " and " << i + 1;
    }
  }
}

// Gives names such as GridTies_OpenMP_CutInput_64; the count is needed to keep them unique.
std::string PropertyName(const testing::TestParamInfo<PropertyParam>& info) {
  const auto [datasetIndex, form, splitByTraining, numStripes] = info.param;
  return std::string(PropertyDatasets()[datasetIndex].name) + "_" + FormName(form) +
         (splitByTraining ? "_CutTraining_" : "_CutInput_") + std::to_string(numStripes);
}

// Ten datasets, three forms, two cut sets and nine counts make 540 tests.
INSTANTIATE_TEST_SUITE_P(Datasets, StripePropertyTest,
                         testing::Combine(testing::Range<size_t>(0, PropertyDatasets().size()),
                                          testing::Values(Form::kSerial, Form::kOpenMp, Form::kTbb), testing::Bool(),
                                          testing::ValuesIn(kPropertyStripes)),
                         PropertyName);

// ---------------------------------------------------------------------------
// The striped variants.

struct VariantName {
  // The number CreateVariant takes to choose the variant.
  int bit;
  const char* title;
  const char* resultName;
};

// From 10 on, bit - 10 read in binary gives the options: 1 is parallelSplit, 2 parallelSort, 4 TBB
// and 8 splitByTraining. Bit 23 gives 13 = 8 + 4 + 1, so it is the TBB variant with
// parallelSort=0, parallelSplit=1 and splitByTraining=1. Bit 9 stands outside this scheme.
constexpr VariantName kVariantNames[] = {
    {9, "Plane sweep stripes", "planesweep_stripes"},
    {10, "Plane sweep stripes parallel, parallelSort=0, parallelSplit=0, splitByTraining=0",
     "planesweep_stripes_parallel_psort_0_psplit_0_splitByT_0"},
    {11, "Plane sweep stripes parallel, parallelSort=0, parallelSplit=1, splitByTraining=0",
     "planesweep_stripes_parallel_psort_0_psplit_1_splitByT_0"},
    {12, "Plane sweep stripes parallel, parallelSort=1, parallelSplit=0, splitByTraining=0",
     "planesweep_stripes_parallel_psort_1_psplit_0_splitByT_0"},
    {13, "Plane sweep stripes parallel, parallelSort=1, parallelSplit=1, splitByTraining=0",
     "planesweep_stripes_parallel_psort_1_psplit_1_splitByT_0"},
    {14, "Plane sweep stripes parallel TBB, parallelSort=0, parallelSplit=0, splitByTraining=0",
     "planesweep_stripes_parallel_TBB_psort_0_psplit_0_splitByT_0"},
    {15, "Plane sweep stripes parallel TBB, parallelSort=0, parallelSplit=1, splitByTraining=0",
     "planesweep_stripes_parallel_TBB_psort_0_psplit_1_splitByT_0"},
    {16, "Plane sweep stripes parallel TBB, parallelSort=1, parallelSplit=0, splitByTraining=0",
     "planesweep_stripes_parallel_TBB_psort_1_psplit_0_splitByT_0"},
    {17, "Plane sweep stripes parallel TBB, parallelSort=1, parallelSplit=1, splitByTraining=0",
     "planesweep_stripes_parallel_TBB_psort_1_psplit_1_splitByT_0"},
    {18, "Plane sweep stripes parallel, parallelSort=0, parallelSplit=0, splitByTraining=1",
     "planesweep_stripes_parallel_psort_0_psplit_0_splitByT_1"},
    {19, "Plane sweep stripes parallel, parallelSort=0, parallelSplit=1, splitByTraining=1",
     "planesweep_stripes_parallel_psort_0_psplit_1_splitByT_1"},
    {20, "Plane sweep stripes parallel, parallelSort=1, parallelSplit=0, splitByTraining=1",
     "planesweep_stripes_parallel_psort_1_psplit_0_splitByT_1"},
    {21, "Plane sweep stripes parallel, parallelSort=1, parallelSplit=1, splitByTraining=1",
     "planesweep_stripes_parallel_psort_1_psplit_1_splitByT_1"},
    {22, "Plane sweep stripes parallel TBB, parallelSort=0, parallelSplit=0, splitByTraining=1",
     "planesweep_stripes_parallel_TBB_psort_0_psplit_0_splitByT_1"},
    {23, "Plane sweep stripes parallel TBB, parallelSort=0, parallelSplit=1, splitByTraining=1",
     "planesweep_stripes_parallel_TBB_psort_0_psplit_1_splitByT_1"},
    {24, "Plane sweep stripes parallel TBB, parallelSort=1, parallelSplit=0, splitByTraining=1",
     "planesweep_stripes_parallel_TBB_psort_1_psplit_0_splitByT_1"},
    {25, "Plane sweep stripes parallel TBB, parallelSort=1, parallelSplit=1, splitByTraining=1",
     "planesweep_stripes_parallel_TBB_psort_1_psplit_1_splitByT_1"},
};

// Creates the variant, runs it on the problem and returns its result, or null after a recorded
// failure, so callers check the pointer. The variant is destroyed on return, so the result must
// not depend on it. Exceptions from Process pass through, which the identifier test below needs.
std::unique_ptr<AllKnnResult> RunBit(int bit, AllKnnProblem& problem, int numThreads, int numStripes) {
  RunSettings settings;
  settings.numThreads = numThreads;
  settings.numStripes = numStripes;
  auto variant = CreateVariant(bit, settings);
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line keeps the null pointer from being dereferenced.
  EXPECT_NE(variant, nullptr) << "bit " << bit;
  if (!variant) return nullptr;
  EXPECT_FALSE(variant->UsesExternalMemory()) << "bit " << bit;
  return variant->Process(problem);
}

TEST(StripedVariantTest, TitlesAndResultNames) {
  AllKnnProblem problem("input", "training", 2);
  *problem.inputDataset = UniformPoints(20, 61);
  *problem.trainingDataset = UniformPoints(20, 62);
  for (const VariantName& v : kVariantNames) {
    RunSettings settings;
    // The title is read from a variant that has not run; the result name below needs a complete
    // run.
    EXPECT_EQ(CreateVariant(v.bit, settings)->GetTitle(), v.title) << "bit " << v.bit;
    auto result = RunBit(v.bit, problem, 2, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->name, v.resultName) << "bit " << v.bit;
  }
}

struct HeapFigures {
  std::vector<uint64_t> perPoint;
  uint64_t stripes;
  uint64_t total;
  uint64_t min;
  uint64_t max;

  // Compares the counts point by point as well, since total, minimum and maximum can agree while
  // single points differ.
  bool operator==(const HeapFigures& other) const {
    return perPoint == other.perPoint && stripes == other.stripes && total == other.total && min == other.min &&
           max == other.max;
  }
};

// Copies the figures out of the result, so a reference set of figures outlives the run it came
// from.
HeapFigures FiguresOf(AllKnnResult& result) {
  HeapFigures figures{
      {}, result.GetNumberOfStripes(), result.totalHeapAdditions, result.minHeapAdditions, result.maxHeapAdditions};
  const NeighborsContainer& heaps = *result.neighborsContainer;
  for (uint64_t i = 0; i < heaps.size(); ++i) figures.perPoint.push_back(heaps.HeapAdditions(i));
  return figures;
}

// Bits with the same split (parallelSplit, splitByTraining) search the same
// stripes in the same order per point, whatever the schedule, the sort and
// the thread count, when no two coordinates are equal.
TEST(StripedVariantTest, SameSplitGivesTheSameHeapAdditionsWhateverTheThreads) {
  AllKnnProblem problem("input", "training", 5);
  *problem.inputDataset = UniformPoints(1500, 63);
  *problem.trainingDataset = UniformPoints(1200, 64);
  // 0 takes the default, sqrt(1200) / sqrt(5) = 15.49, so 15 stripes are requested. References are
  // declared inside this loop because different counts give different stripes.
  for (int numStripes : {0, 9}) {
    // Index: parallelSplit * 2 + splitByTraining.
    std::unique_ptr<HeapFigures> reference[4];
    for (int bit = 9; bit <= 25; ++bit) {
      // Bit 9 is treated like flags 0, so it shares a group with the variants that split the input
      // serially.
      const int flags = bit == 9 ? 0 : bit - 10;
      // Only the split options choose the group; sort and schedule are left out. Bit 23 has flags
      // 13, which is odd and at least 8, so it falls in group 3 with bits 19, 21 and 25.
      const int group = ((flags & 1) ? 2 : 0) + (flags >= 8 ? 1 : 0);
      // One thread comes first, so the reference of each group is taken from a single-threaded
      // run.
      for (int threads : {1, 2, 7}) {
        auto result = RunBit(bit, problem, threads, numStripes);
        ASSERT_NE(result, nullptr);
        HeapFigures figures = FiguresOf(*result);
        // Without this, runs that add nothing would all agree with each other.
        EXPECT_GT(figures.total, 0u);
        if (!reference[group]) {
          reference[group] = std::make_unique<HeapFigures>(figures);
        } else {
          EXPECT_TRUE(figures == *reference[group])
              << "bit " << bit << " threads " << threads << " stripes " << numStripes << ": total " << figures.total
              << " vs " << reference[group]->total << ", stripes " << figures.stripes << " vs "
              << reference[group]->stripes;
        }
      }
    }
  }
}

// The y order of YSortedDataset, both forms, is the order SortPointsByY gives
// a copy with the same sort, ties included: the stripes, and so the
// identifiers kept among equal distances and the heap-addition counts, do not
// depend on which form a variant sorts. One TBB thread, so that
// tbb::parallel_sort splits its ranges the same way on every run.
TEST(YSortedDatasetTest, RanksFollowTheSortOfACopy) {
  struct Case {
    const char* name;
    std::vector<Point> points;
  };
  const Case cases[] = {
      {"grid of 300 (serial below TBB's cutoff)", GridPoints(300, 71, 6)},
      {"grid of 20000", GridPoints(20000, 72, 12)},
      {"horizontal lines of 20000", HorizontalLinePoints(20000, 73, 5)},
      {"uniform 5000", UniformPoints(5000, 74)},
      {"empty", {}},
  };
  tbb::task_arena oneThread(1);
  for (const Case& c : cases) {
    for (bool parallelSort : {false, true}) {
      std::vector<Point> copy = c.points;
      oneThread.execute([&] { SortPointsByY(copy, parallelSort); });
      // Both forms are compared with the same sorted copy, so they must also agree with each other
      // on the order of ties.
      for (bool byKeys : {false, true}) {
        YSortedDataset sorted(c.points, byKeys);
        const uint64_t half = c.points.size() / 2;
        // The upper block is filled first to show that blocks may come in either order. Together
        // they must cover the dataset before Sort; for an empty dataset both are the empty range 0
        // to 0.
        sorted.FillBlock(half, c.points.size());
        sorted.FillBlock(0, half);
        // Runs in the same one-thread arena as the sort of the copy; otherwise equal y values
        // could come out in a different order.
        oneThread.execute([&] { sorted.Sort(parallelSort); });
        std::vector<Point> ranks;
        // Each call appends to the vector, so the lower half of the ranks has to be fetched first.
        sorted.AppendRanks(0, half, ranks);
        sorted.AppendRanks(half, c.points.size(), ranks);
        // Fatal, because the search for a mismatch reads both vectors up to the size of the copy.
        ASSERT_EQ(ranks.size(), copy.size()) << c.name;
        // Finds the first differing rank and reports it once, instead of one failure for each of
        // up to 20000 points. Reaching the size of the copy means that the orders are equal.
        size_t mismatch = 0;
        while (mismatch < copy.size() && ranks[mismatch].id == copy[mismatch].id) ++mismatch;
        EXPECT_EQ(mismatch, copy.size()) << c.name << ", parallelSort " << parallelSort << ", byKeys " << byKeys
                                         << ": first different rank";
        // The lambda is generic so that it accepts whatever view of the ranks WithRanks passes. An
        // ASSERT in it ends only the lambda, and the test moves on to the next combination.
        sorted.WithRanks([&](auto ranked) {
          for (size_t r = 0; r < copy.size(); ++r) ASSERT_EQ(ranked[r].y, copy[r].y) << c.name << " rank " << r;
        });
      }
    }
  }
}

// The input holds a point with identifier 0 where numbering starts at 1. An exception that escaped
// an OpenMP region would end the program, so a parallel variant must carry it back to the thread
// that called Process.
TEST(StripedVariantTest, InputIdentifierOutOfRangeReachesTheCaller) {
  AllKnnProblem problem("input", "training", 2);
  *problem.inputDataset = UniformPoints(200, 65);
  *problem.trainingDataset = UniformPoints(200, 66);
  (*problem.inputDataset)[150].id = 0;
  for (const VariantName& v : kVariantNames) {
    // All 17 variants run on the one problem, so a run that throws has to leave it usable for the
    // next.
    EXPECT_THROW(RunBit(v.bit, problem, 4, 0), std::out_of_range) << "bit " << v.bit;
  }
}

}  // namespace
