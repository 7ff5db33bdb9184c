// Windows under the memory budget, the pending list, the commit of finished
// points, the final sort of the neighbour records and the heap statistics of
// the external result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "external/all_knn_result_stripes_parallel_external.h"
#include "external/memory_budget.h"
#include "external_test_util.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

// A number in the console's format: digits grouped by threes with '.'.
std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  // The insertions run from right to left, so the positions still to come stay valid: 402653184
  // gets a '.' at 6, then at 3, and becomes 402.653.184. The signed index matters for fewer than
  // three digits, where an unsigned size less 3 would wrap; stopping above 0 keeps 123 from
  // gaining a leading '.'.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ".");
  return digits;
}

// The exact text one GetWindow call prints. Tests compare it with all that a CoutCapture took, so
// one extra line or a missing newline fails them.
std::string RequestLines(uint64_t pendingPoints, uint64_t pendingHeaps, uint64_t reserved) {
  return "pending points " + Grouped(pendingPoints) + " " + Grouped(pendingHeaps) + "\nreserved memory " +
         Grouped(reserved) + "\n";
}

// Filled by brace lists in the order input, training: {0, 5000} is a stripe with no input points
// and 5,000 training points.
struct StripeSize {
  uint64_t input;
  uint64_t training;
};

// An external result over stripes made by hand: stripe j of S holds the
// given numbers of input and training points, x rising and y in
// [j / S, (j + 1) / S); input identifiers 1 to N in stripe order.
class HandMadeStripes {
 public:
  // Fills the containers of the result directly instead of calling SplitStripes, so a test can
  // choose the exact size of each stripe. Starts, sizes, boundaries and pending maps must agree
  // with each other here, because no split derives them.
  HandMadeStripes(const std::vector<StripeSize>& sizes, uint64_t k, uint64_t megabytes) {
    const double count = static_cast<double>(sizes.size());
    std::vector<Point> input;
    std::vector<Point> training;
    for (size_t j = 0; j < sizes.size(); ++j) {
      inputStripes.emplace_back();
      trainingStripes.emplace_back();
      // With four stripes, stripe 1 covers [0.25, 0.5); its input points lie at y = 0.375 and its
      // training points at 0.3125, both clear of the boundaries.
      boundaries.push_back({static_cast<double>(j) / count, static_cast<double>(j + 1) / count});
      for (uint64_t i = 0; i < sizes[j].input; ++i) {
        // The identifier is taken from the flat vector before the point is appended to it, so
        // numbering starts at 1 and runs on from stripe to stripe. Training points below are
        // numbered in the same way on their own, so one identifier can occur in both datasets.
        inputStripes.back().push_back(Point{static_cast<uint32_t>(input.size() + 1), 1e-4 * static_cast<double>(i),
                                            (static_cast<double>(j) + 0.5) / count});
        input.push_back(inputStripes.back().back());
      }
      for (uint64_t i = 0; i < sizes[j].training; ++i) {
        trainingStripes.back().push_back(Point{static_cast<uint32_t>(training.size() + 1),
                                               1e-4 * static_cast<double>(i), (static_cast<double>(j) + 0.25) / count});
        training.push_back(trainingStripes.back().back());
      }
    }
    problem = ExternalProblemOf(input, training, k, megabytes);
    result = std::make_unique<AllKnnResultStripesParallelExternal>(*problem, "external", true, false);
    AllKnnResultStripesParallelExternal& r = *result;
    // The datasets were appended stripe by stripe with x rising, so a plain copy already has the
    // layout of a split; no sorting is needed.
    r.inputDatasetStripes = std::make_unique<ExternalPointVector>(*problem->inputDatasetExternal);
    r.trainingDatasetStripes = std::make_unique<ExternalPointVector>(*problem->trainingDatasetExternal);
    r.inputStripeStarts = std::make_unique<std::vector<uint64_t>>();
    r.inputStripeSizes = std::make_unique<std::vector<uint64_t>>();
    r.trainingStripeStarts = std::make_unique<std::vector<uint64_t>>();
    r.trainingStripeSizes = std::make_unique<std::vector<uint64_t>>();
    // Starts are running sums of the sizes. Input sizes 2, 2, 1 give the starts 0, 2, 4, and an
    // empty stripe shares its start with the next one.
    uint64_t inputStart = 0;
    uint64_t trainingStart = 0;
    for (const StripeSize& size : sizes) {
      r.inputStripeStarts->push_back(inputStart);
      r.inputStripeSizes->push_back(size.input);
      r.trainingStripeStarts->push_back(trainingStart);
      r.trainingStripeSizes->push_back(size.training);
      inputStart += size.input;
      trainingStart += size.training;
    }
    r.stripeBoundaries = std::make_unique<std::vector<StripeBoundary>>(boundaries);
    // GetWindow reports the sizes of both maps, so they must exist, though empty, before the first
    // window is requested.
    r.pendingPoints = std::make_unique<std::unordered_map<uint32_t, PendingPoint>>();
    r.pendingNeighbors = std::make_unique<std::unordered_map<uint32_t, KnnPointNeighbors>>();
  }

  // Declared before the result that is built from it, so it is also destroyed after that result.
  std::unique_ptr<AllKnnProblemExternal> problem;
  std::unique_ptr<AllKnnResultStripesParallelExternal> result;
  std::vector<std::vector<Point>> inputStripes;
  std::vector<std::vector<Point>> trainingStripes;
  std::vector<StripeBoundary> boundaries;
};

// The window holds copies of its stripes and, in the first pass, one fresh
// heap per input point.
void ExpectWindowContents(const StripesWindow& window, const std::vector<std::vector<Point>>& inputStripes,
                          const std::vector<std::vector<Point>>& trainingStripes,
                          const std::vector<StripeBoundary>& boundaries, uint64_t k) {
  // Both ends of a window are inclusive: stripes 1 to 3 make three entries, and a window of one
  // stripe has equal ends.
  const size_t count = static_cast<size_t>(window.lastStripe - window.firstStripe + 1);
  ASSERT_TRUE(window.trainingDatasetStripes && window.stripeBoundaries);
  ASSERT_EQ(window.trainingDatasetStripes->size(), count);
  ASSERT_EQ(window.stripeBoundaries->size(), count);
  // The second pass searches on for pending points, whose copies and heaps live in the pending
  // maps, so its windows carry training stripes and boundaries without input points or heaps.
  if (window.secondPass) {
    EXPECT_EQ(window.inputDatasetStripes, nullptr);
    EXPECT_EQ(window.stripeNeighbors, nullptr);
  } else {
    ASSERT_TRUE(window.inputDatasetStripes && window.stripeNeighbors);
    ASSERT_EQ(window.inputDatasetStripes->size(), count);
    ASSERT_EQ(window.stripeNeighbors->size(), count);
  }
  for (size_t i = 0; i < count; ++i) {
    // Containers of the window count from its own first stripe, those of the whole split from
    // stripe 0; in a window from stripe 2, entry 1 is stripe 3.
    const size_t j = static_cast<size_t>(window.firstStripe) + i;
    EXPECT_EQ((*window.trainingDatasetStripes)[i], trainingStripes[j]) << "stripe " << j;
    EXPECT_EQ((*window.stripeBoundaries)[i].minY, boundaries[j].minY) << "stripe " << j;
    EXPECT_EQ((*window.stripeBoundaries)[i].maxY, boundaries[j].maxY) << "stripe " << j;
    if (window.secondPass) continue;
    EXPECT_EQ((*window.inputDatasetStripes)[i], inputStripes[j]) << "stripe " << j;
    const std::vector<KnnPointNeighbors>& heaps = (*window.stripeNeighbors)[i];
    ASSERT_EQ(heaps.size(), inputStripes[j].size()) << "stripe " << j;
    for (const KnnPointNeighbors& heap : heaps) {
      // A fresh heap is already full: k placeholders at distance DBL_MAX, so its top is DBL_MAX
      // until k real neighbours have replaced them.
      EXPECT_EQ(heap.heap.size(), k);
      EXPECT_EQ(heap.TopDistance(), DBL_MAX);
      EXPECT_EQ(heap.heapAdditions, 0u);
      // The marks start at opposite extremes, so the first stripe index taken as a minimum and a
      // maximum replaces both.
      EXPECT_EQ(heap.lowestStripe, UINT64_MAX);
      EXPECT_EQ(heap.highestStripe, 0u);
    }
  }
}

// Costs with k = 1: 88 bytes per input point for its heap and copy, 24 per
// training point; 427 MiB leaves 314,572 bytes beside the fixed reserve,
// less 48 per stripe.
const std::vector<StripeSize> kMixed = {{2000, 2000}, {1000, 1000}, {10, 10}, {10, 10}};  // 272,000 136,000 1,360
// Four stripes leave 314,572 - 192 = 314,380 bytes. Two of these stripes take 272,000 and fit; a
// third would bring the sum to 408,000.
const std::vector<StripeSize> kEqual = {{1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}};  // 136,000 each
// Going down from stripe 3 the sums are 24, 120,024 and 240,024 bytes, which fit in 314,380;
// stripe 0 would raise them to 480,024, so the window ends at stripe 1.
const std::vector<StripeSize> kTrainingHeavy = {{0, 10000}, {0, 5000}, {0, 5000}, {0, 1}};        // 240,000 120,000 24
const std::vector<StripeSize> kHundred(100, StripeSize{1, 1});

// The start is the lowest stripe of a first-pass window, which grows upwards, and the highest of a
// second-pass window, which grows downwards. The expected first and last stripes are not read when
// nothing fits.
struct WindowCase {
  const char* name;
  std::vector<StripeSize> sizes;
  uint64_t k;
  uint64_t megabytes;
  bool secondPass;
  uint64_t start;
  bool fits;
  uint64_t first;
  uint64_t last;
};

TEST(GetWindowTest, TakesStripesWhileTheyFitTheBudget) {
  const WindowCase cases[] = {
      {"OneStripe", kMixed, 1, 427, false, 0, true, 0, 0},
      {"ThreeSmallAfterALargeOne", kMixed, 1, 427, false, 1, true, 1, 3},
      {"TwoStripes", kEqual, 1, 427, false, 0, true, 0, 1},
      {"TwoMoreStripes", kEqual, 1, 427, false, 2, true, 2, 3},
      {"LargerKTwoStillFit", kEqual, 2, 427, false, 0, true, 0, 1},
      {"LargerKOneFits", kEqual, 3, 427, false, 0, true, 0, 0},
      {"EveryStripe", kMixed, 1, 428, false, 0, true, 0, 3},
      {"EveryStripeFromTheMiddle", kMixed, 1, 1024, false, 2, true, 2, 3},
      {"LastStripeAlone", kMixed, 1, 427, false, 3, true, 3, 3},
      {"HundredStripes", kHundred, 1, 1024, false, 0, true, 0, 99},
      {"NothingFitsAt426", kMixed, 1, 426, false, 0, false, 0, 0},
      {"FirstStripeTooLarge", {{3000, 3000}, {1, 1}}, 1, 427, false, 0, false, 0, 0},
      {"SecondPassDownToATooLargeStripe", kTrainingHeavy, 1, 427, true, 3, true, 1, 3},
      {"SecondPassOneStripe", kTrainingHeavy, 1, 427, true, 0, true, 0, 0},
      {"SecondPassEveryStripe", kTrainingHeavy, 1, 1024, true, 3, true, 0, 3},
      {"SecondPassIgnoresInputPoints", kMixed, 1, 427, true, 3, true, 0, 3},
      {"SecondPassNothingFits", {{0, 20000}, {0, 1}}, 1, 427, true, 0, false, 0, 0},
      {"SecondPassAt426", kTrainingHeavy, 1, 426, true, 3, false, 0, 0},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new result for each case, because the window counters and the allocation error carry over
    // from call to call.
    HandMadeStripes stripes(c.sizes, c.k, c.megabytes);
    AllKnnResultStripesParallelExternal& result = *stripes.result;
    CoutCapture out;
    const std::unique_ptr<StripesWindow> window = result.GetWindow(c.start, c.secondPass);
    // The two lines are expected for refused windows as well, so they must be printed before the
    // outcome is returned.
    EXPECT_EQ(out.Take(), RequestLines(0, 0, memory_budget::WindowReserve(c.sizes.size(), c.k, 0, 0)));
    // A refusal shows in three ways at once: a null window, the error flag, and no count in either
    // pass. A window that fits is counted in its own pass alone.
    EXPECT_EQ(result.HasAllocationError(), !c.fits);
    EXPECT_EQ(result.GetNumFirstPassWindows(), c.fits && !c.secondPass ? 1u : 0u);
    EXPECT_EQ(result.GetNumSecondPassWindows(), c.fits && c.secondPass ? 1u : 0u);
    ASSERT_EQ(window != nullptr, c.fits);
    if (!window) continue;
    EXPECT_EQ(window->firstStripe, c.first);
    EXPECT_EQ(window->lastStripe, c.last);
    EXPECT_EQ(window->secondPass, c.secondPass);
    ExpectWindowContents(*window, stripes.inputStripes, stripes.trainingStripes, stripes.boundaries, c.k);
  }
}

// The reserve grows with the pending maps: 16k + 76 bytes per heap, 92 per
// point; once set, the allocation error stays.
TEST(GetWindowTest, ReserveCountsThePendingMaps) {
  HandMadeStripes stripes(kEqual, 2, 427);
  AllKnnResultStripesParallelExternal& result = *stripes.result;
  for (uint32_t id : {1u, 2u}) {
    result.pendingPoints->try_emplace(id, PendingPoint{Point{id, 0.0, 0.0}});
    result.pendingNeighbors->try_emplace(id, KnnPointNeighbors(2));
  }
  // A third point without a heap makes the two map sizes differ, so the printed line shows whether
  // each map is counted and priced on its own.
  result.pendingPoints->try_emplace(3u, PendingPoint{Point{3, 0.0, 0.0}});
  CoutCapture out;
  const auto window = result.GetWindow(0, false);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->lastStripe, 1u);
  // For k = 2 a heap costs 16 * 2 + 76 = 108 bytes. The sum is 192 + 216 + 276 + 402,653,184 =
  // 402,653,868, which is 492 bytes more than with empty maps and still leaves room for two
  // stripes.
  EXPECT_EQ(out.Take(), RequestLines(3, 2, 4 * 48 + 2 * 108 + 3 * 92 + 402'653'184));

  // With 2,000 more pending heaps the reserve leaves no room for a stripe.
  for (uint32_t id = 10; id < 2010; ++id) result.pendingNeighbors->try_emplace(id, KnnPointNeighbors(2));
  // The 2,000 heaps take another 216,000 bytes, so 97,888 remain, less than the 136,000 that one
  // of these stripes costs even with k = 1.
  EXPECT_EQ(result.GetWindow(2, false), nullptr);
  EXPECT_TRUE(result.HasAllocationError());
  EXPECT_EQ(out.Take(), RequestLines(3, 2002, 4 * 48 + 2002 * 108 + 3 * 92 + 402'653'184));
  result.pendingNeighbors->clear();
  // Clearing the heaps makes room again, so a window is returned although the error flag is still
  // set: the flag records the earlier refusal and does not block later calls.
  EXPECT_NE(result.GetWindow(2, false), nullptr);
  EXPECT_TRUE(result.HasAllocationError());
  // The calls that returned a window are counted, the refused one between them is not.
  EXPECT_EQ(result.GetNumFirstPassWindows(), 2u);
}

TEST(GetWindowTest, StartPastTheLastStripeThrows) {
  HandMadeStripes stripes(kEqual, 1, 1024);
  CoutCapture out;
  for (const bool secondPass : {false, true}) {
    // The start equals the stripe count, one past the last valid index. The expected text is the
    // one libstdc++ gives for vector::at, so this check is tied to that library.
    EXPECT_EQ(ErrorText([&] { stripes.result->GetWindow(4, secondPass); }),
              "vector::_M_range_check: __n (which is 4) >= this->size() (which is 4)");
  }
  // A bad start is an error of the caller and must not be recorded as a shortage of memory.
  EXPECT_FALSE(stripes.result->HasAllocationError());
}

// 427 MiB and thousands of points: many first-pass windows that follow each
// other up to the last stripe, then training-only windows down to stripe 0.
TEST(GetWindowTest, ManyWindowsFromThousandsOfPoints) {
  const uint64_t k = 5;
  const auto problem = ExternalProblemOf(UniformPoints(5000, 31), UniformPoints(5000, 32), k, 427);
  for (const bool splitByTraining : {false, true}) {
    SCOPED_TRACE(splitByTraining ? "split by training" : "split by input");
    AllKnnResultStripesParallelExternal result(*problem, "external", true, splitByTraining);
    const uint64_t numStripes = result.SplitStripes(0);
    // Default count 32; 5,000 points in stripes of 156 leave an extra one.
    ASSERT_EQ(numStripes, 33u);
    // The stripes as the split stored them.
    std::vector<std::vector<Point>> input;
    std::vector<std::vector<Point>> training;
    // Each external vector is read into memory once and then cut by starts and sizes, giving the
    // nested form that ExpectWindowContents compares with.
    const std::vector<Point> allInput = Contents(*result.inputDatasetStripes);
    const std::vector<Point> allTraining = Contents(*result.trainingDatasetStripes);
    for (size_t j = 0; j < numStripes; ++j) {
      const auto in = allInput.begin() + static_cast<ptrdiff_t>((*result.inputStripeStarts)[j]);
      input.emplace_back(in, in + static_cast<ptrdiff_t>((*result.inputStripeSizes)[j]));
      const auto tr = allTraining.begin() + static_cast<ptrdiff_t>((*result.trainingStripeStarts)[j]);
      training.emplace_back(tr, tr + static_cast<ptrdiff_t>((*result.trainingStripeSizes)[j]));
    }

    CoutCapture out;
    uint64_t start = 0;
    uint64_t lastFirst = 0;
    uint64_t windows = 0;
    // The loop leaves at the last stripe before asking again, since a start equal to the stripe
    // count would throw. The assertion on the window ends the test on a refusal, before the
    // pointer is used.
    while (true) {
      const auto window = result.GetWindow(start, false);
      ASSERT_TRUE(window);
      ++windows;
      EXPECT_EQ(window->firstStripe, start);
      ExpectWindowContents(*window, input, training, *result.stripeBoundaries, k);
      lastFirst = window->firstStripe;
      start = window->lastStripe + 1;
      if (window->lastStripe == numStripes - 1) break;
    }
    // Guards the test itself: with a single window the checks that windows follow each other would
    // prove nothing.
    EXPECT_GE(windows, 3u);
    EXPECT_EQ(result.GetNumFirstPassWindows(), windows);

    uint64_t secondWindows = 0;
    // The last first-pass window already covers the stripes from lastFirst up, so the way down
    // begins just below it. The value s is one above the next stripe wanted, so s - 1 is evaluated
    // only while s is not 0 and cannot wrap.
    for (uint64_t s = lastFirst; s != 0;) {
      const auto window = result.GetWindow(s - 1, true);
      ASSERT_TRUE(window);
      ++secondWindows;
      EXPECT_EQ(window->lastStripe, s - 1);
      ExpectWindowContents(*window, input, training, *result.stripeBoundaries, k);
      s = window->firstStripe;
    }
    // Without input points and heaps, all 5,000 training points take 120,000 bytes at 24 each,
    // well within the budget, so one window reaches stripe 0.
    EXPECT_EQ(secondWindows, 1u);
    EXPECT_EQ(result.GetNumSecondPassWindows(), secondWindows);
    EXPECT_FALSE(result.HasAllocationError());
  }
}

// An exception in the heap-building region reaches the caller.
TEST(GetWindowTest, ExceptionInTheHeapRegionReachesTheCaller) {
  StripesWindow window;
  window.lastStripe = 1;
  window.inputDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>(2, std::vector<Point>(5));
  // One heap slot for two stripes: building the heaps of stripe 1 indexes past the end, which
  // provokes the exception.
  window.stripeNeighbors = std::make_unique<std::vector<std::vector<KnnPointNeighbors>>>(1);
  EXPECT_EQ(ErrorText([&] { AllKnnResultStripesParallelExternal::GetWindowNeighborsBody(window, 2, 2); }),
            "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)");
}

// ---------------------------------------------------------------------------

// A pending point with the given search marks.
void AddPending(AllKnnResultStripesParallelExternal& result, uint32_t id, uint64_t lowest, uint64_t highest,
                uint64_t k) {
  // The point and its heap go in under the same identifier, as GetPendingPoints finds the marks of
  // a listed point by looking up its heap. The coordinates merely differ from point to point.
  result.pendingPoints->try_emplace(id, PendingPoint{Point{id, 0.1 * id, 0.2 * id}});
  KnnPointNeighbors heap(k);
  heap.lowestStripe = lowest;
  heap.highestStripe = highest;
  result.pendingNeighbors->try_emplace(id, std::move(heap));
}

// An unordered map gives no fixed order of iteration, so pending lists are compared by sorted
// identifiers.
std::vector<uint32_t> SortedIds(const std::vector<Point>& points) {
  std::vector<uint32_t> ids;
  for (const Point& p : points) ids.push_back(p.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(GetPendingPointsTest, ListsThePointsWhoseSearchContinuesIntoTheWindow) {
  // The stripes can be empty here: the choice rests on the marks and the ends of the window, not
  // on stripe contents.
  HandMadeStripes stripes(std::vector<StripeSize>(10, StripeSize{0, 0}), 2, 1024);
  AllKnnResultStripesParallelExternal& result = *stripes.result;
  StripesWindow window;
  EXPECT_TRUE(result.GetPendingPoints(window)->empty());

  // Marks (lowest, highest) of S = 10 stripes: a point continues upwards
  // while highest < lastStripe, downwards while lowest > firstStripe.
  AddPending(result, 1, 3, 4, 2);
  AddPending(result, 2, 3, 9, 2);  // upward search finished
  AddPending(result, 3, 0, 9, 2);  // finished both ways
  AddPending(result, 4, 5, 9, 2);
  AddPending(result, 5, 4, 6, 2);
  struct Case {
    const char* name;
    uint64_t first;
    uint64_t last;
    bool secondPass;
    std::vector<uint32_t> ids;
  };
  // Both comparisons are strict. The first pass over 5 to 8 lists points 1 and 5, whose highest
  // marks are 4 and 6, while 3 to 4 lists none, as 4 is not below 4. The second pass at 3 takes
  // points 4 and 5, with lowest marks 5 and 4, and leaves out 1 and 2, whose lowest mark is 3
  // itself.
  const Case cases[] = {
      {"FirstPass", 5, 8, false, {1, 5}},     {"FirstPassAtTheTop", 9, 9, false, {1, 5}},
      {"FirstPassUpToFour", 3, 4, false, {}}, {"SecondPassAtThree", 3, 3, true, {4, 5}},
      {"SecondPassAtFour", 4, 4, true, {4}},  {"SecondPassFromTwo", 0, 2, true, {1, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.firstStripe = c.first;
    window.lastStripe = c.last;
    window.secondPass = c.secondPass;
    const auto list = result.GetPendingPoints(window);
    EXPECT_EQ(SortedIds(*list), c.ids);
    for (const Point& p : *list) EXPECT_EQ(p, result.pendingPoints->at(p.id).point);
  }
  // Point 4 stays in the map of points but loses its heap, so the two maps disagree and the lookup
  // must throw instead of passing the point over.
  result.pendingNeighbors->erase(4u);
  EXPECT_EQ(ErrorText([&] { result.GetPendingPoints(window); }), "unordered_map::at");
}

// ---------------------------------------------------------------------------

// The records of the committed points, in their stored order.
std::vector<NeighborExt> Records(const AllKnnResultStripesParallelExternal& result) {
  const ExternalNeighborVector& records = *result.neighborsExt;
  return std::vector<NeighborExt>(records.cbegin(), records.cend());
}

// One count per committed point, in commit order and without an identifier; unlike the neighbour
// records, these counts are not keyed by point.
std::vector<uint64_t> AdditionCounts(const AllKnnResultStripesParallelExternal& result) {
  const ExternalCountVector& counts = *result.heapAdditionCounts;
  return std::vector<uint64_t>(counts.cbegin(), counts.cend());
}

// Marks a window heap as the sweep would leave it.
void Mark(StripesWindow& window, size_t stripe, size_t index, uint64_t lowest, uint64_t highest) {
  // The stripe is an index within the window, which equals the stripe's number in the split only
  // for windows that start at stripe 0, as those marked here do.
  KnnPointNeighbors& heap = (*window.stripeNeighbors)[stripe][index];
  heap.lowestStripe = lowest;
  heap.highestStripe = highest;
}

// Three stripes with k = 3: input points 1, 2 in stripe 0, 3, 4 in stripe 1
// and 5 in stripe 2.
class CommitTest : public testing::Test {
 protected:
  // The reference binds to an object owned by stripes_, so stripes_ must stay declared first. The
  // budget of 1,024 MiB lets all three stripes share one window.
  CommitTest() : stripes_({{2, 1}, {2, 1}, {1, 1}}, 3, 1024), result_(*stripes_.result) {}

  std::unique_ptr<StripesWindow> Window(uint64_t start, bool secondPass) {
    CoutCapture out;
    return result_.GetWindow(start, secondPass);
  }

  HandMadeStripes stripes_;
  AllKnnResultStripesParallelExternal& result_;
};

TEST_F(CommitTest, FinishedPointsLeaveMemoryUnfinishedOnesStayInBothMaps) {
  auto first = Window(0, false);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->lastStripe, 2u);
  // Points 2, 4 and 5 are finished, point 2 with two real neighbours of
  // k = 3; point 1 goes on upwards, point 3 downwards.
  KnnPointNeighbors& two = (*first->stripeNeighbors)[0][1];
  // Two additions to a heap of three leave one placeholder, which is the farthest entry and
  // therefore stays on top.
  two.Add(11, 0.5);
  two.Add(12, 0.25);
  (*first->stripeNeighbors)[1][0].Add(13, 0.75);
  Mark(*first, 0, 0, 0, 1);  // point 1: up from 2
  Mark(*first, 0, 1, 0, 2);  // point 2: finished
  Mark(*first, 1, 0, 1, 2);  // point 3: down from 0
  Mark(*first, 1, 1, 0, 2);  // point 4: finished
  Mark(*first, 2, 0, 0, 7);  // point 5: finished (S - 1 or above)
  result_.CommitWindow(*first, {});

  const double placeholder = DBL_MAX;
  // Finished points are written in stripe order with exactly k records each, placeholders
  // included. This fixed count is what later lets a record be found by arithmetic. Position is the
  // index within the heap: point 2 has its placeholder at 0, then 0.5 and 0.25.
  EXPECT_EQ(Records(result_), (std::vector<NeighborExt>{{0, placeholder, 2, 0},
                                                        {11, 0.5, 2, 1},
                                                        {12, 0.25, 2, 2},
                                                        {0, placeholder, 4, 0},
                                                        {0, placeholder, 4, 1},
                                                        {0, placeholder, 4, 2},
                                                        {0, placeholder, 5, 0},
                                                        {0, placeholder, 5, 1},
                                                        {0, placeholder, 5, 2}}));
  // Placeholders are not counted as additions. The one addition of point 3 is absent because that
  // point is still pending.
  EXPECT_EQ(AdditionCounts(result_), (std::vector<uint64_t>{2, 0, 0}));
  EXPECT_EQ(result_.GetNumPendingPoints(), 2u);
  ASSERT_EQ(result_.pendingNeighbors->size(), 2u);
  EXPECT_EQ(result_.pendingPoints->at(1).point, stripes_.inputStripes[0][0]);
  EXPECT_EQ(result_.pendingPoints->at(3).point, stripes_.inputStripes[1][0]);
  // The pending heap keeps its marks, additions and neighbours, so a later window can continue the
  // search instead of starting it again.
  const KnnPointNeighbors& three = result_.pendingNeighbors->at(3);
  EXPECT_EQ(three.lowestStripe, 1u);
  EXPECT_EQ(three.highestStripe, 2u);
  EXPECT_EQ(three.heapAdditions, 1u);
  EXPECT_EQ(three.TopDistance(), DBL_MAX);
  EXPECT_EQ(three.heap.size(), 3u);
  EXPECT_GE(result_.GetCommitWindowDuration(), 0.0);
  first.reset();

  // A second-pass window commits only pending points, once they are finished.
  auto second = Window(0, true);
  ASSERT_TRUE(second);
  auto list = result_.GetPendingPoints(*second);
  // Point 3 has lowest mark 1, above the window's first stripe 0. Point 1 is left out because its
  // downward search has already reached stripe 0.
  EXPECT_EQ(SortedIds(*list), (std::vector<uint32_t>{3}));
  // Stands in for the sweep: stripe 0 is now searched and gives one more neighbour, so point 3
  // meets both conditions and the commit removes it from both maps.
  result_.pendingNeighbors->at(3).lowestStripe = 0;
  result_.pendingNeighbors->at(3).Add(14, 0.125);
  result_.CommitWindow(*second, *list);
  EXPECT_EQ(result_.GetNumPendingPoints(), 1u);
  EXPECT_EQ(result_.pendingNeighbors->count(3), 0u);
  EXPECT_EQ(result_.pendingNeighbors->count(1), 1u);
  EXPECT_EQ(AdditionCounts(result_), (std::vector<uint64_t>{2, 0, 0, 2}));

  // Point 1 last: its records come after those of higher identifiers.
  result_.pendingNeighbors->at(1).highestStripe = 2;
  // A window without any stripe data is enough here, since a second-pass commit works from the
  // list it is given and the pending maps.
  StripesWindow top;
  top.firstStripe = 2;
  top.lastStripe = 2;
  top.secondPass = true;
  result_.CommitWindow(top, {stripes_.inputStripes[0][0]});
  EXPECT_EQ(result_.GetNumPendingPoints(), 0u);
  EXPECT_TRUE(result_.pendingNeighbors->empty());
  const std::vector<NeighborExt> committed = Records(result_);
  ASSERT_EQ(committed.size(), 15u);
  EXPECT_EQ(committed[9], (NeighborExt{0, placeholder, 3, 0}));
  EXPECT_EQ(committed[10], (NeighborExt{13, 0.75, 3, 1}));
  EXPECT_EQ(committed[11], (NeighborExt{14, 0.125, 3, 2}));
  EXPECT_EQ(committed[12].pointId, 1u);

  // Sorted by (point, position): record (i - 1) * k + j is point i's j-th.
  result_.SortNeighbors();
  const std::vector<NeighborExt> sorted = Records(result_);
  ASSERT_EQ(sorted.size(), 15u);
  // Record 7 belongs to point 7 / 3 + 1 = 3 at position 7 % 3 = 1. Identifiers without gaps and k
  // records per point make this hold.
  for (uint32_t r = 0; r < 15; ++r) {
    EXPECT_EQ(sorted[r].pointId, r / 3 + 1) << "record " << r;
    EXPECT_EQ(sorted[r].position, r % 3) << "record " << r;
  }
  EXPECT_EQ(sorted[3], (NeighborExt{0, placeholder, 2, 0}));
  EXPECT_EQ(sorted[8], (NeighborExt{14, 0.125, 3, 2}));
  EXPECT_GE(result_.GetFinalSortingDuration(), 0.0);

  // The five counts are 2, 0, 0, 2, 0, so the total is 4 and the average 4 / 5 = 0.8. Points
  // finished from the pending maps count like those finished in their own window.
  result_.CalcHeapStatistics();
  EXPECT_EQ(result_.minHeapAdditions, 0u);
  EXPECT_EQ(result_.maxHeapAdditions, 2u);
  EXPECT_EQ(result_.totalHeapAdditions, 4u);
  EXPECT_EQ(result_.avgHeapAdditions, 0.8);
}

// The first commit makes both output vectors, reserved for every point, even
// when no point finishes; every unfinished own point enters both maps.
TEST_F(CommitTest, FirstCommitMakesTheOutputVectorsWhateverFinishes) {
  EXPECT_EQ(result_.neighborsExt, nullptr);
  auto window = Window(0, false);
  ASSERT_TRUE(window);
  // Marks of 1 and 1 among three stripes leave both directions open, as neither stripe 0 nor
  // stripe 2 has been searched.
  for (size_t i = 0; i < 3; ++i) {
    for (size_t n = 0; n < (*window->stripeNeighbors)[i].size(); ++n) Mark(*window, i, n, 1, 1);
  }
  result_.CommitWindow(*window, {});
  ASSERT_TRUE(result_.neighborsExt && result_.heapAdditionCounts);
  // Made, and empty: the vectors grow by the records of each commit (a
  // reserved external vector would read every block back before writing it).
  EXPECT_EQ(result_.neighborsExt->size(), 0u);
  EXPECT_EQ(result_.heapAdditionCounts->size(), 0u);
  EXPECT_EQ(result_.GetNumPendingPoints(), 5u);
  EXPECT_EQ(result_.pendingNeighbors->size(), 5u);

  // An identifier already pending keeps its entries.
  result_.pendingNeighbors->at(1).heapAdditions = 9;
  auto again = Window(0, false);
  for (size_t i = 0; i < 3; ++i) {
    for (size_t n = 0; n < (*again->stripeNeighbors)[i].size(); ++n) Mark(*again, i, n, 1, 1);
  }
  result_.CommitWindow(*again, {});
  EXPECT_EQ(result_.pendingNeighbors->at(1).heapAdditions, 9u);
  EXPECT_EQ(result_.pendingNeighbors->size(), 5u);
}

TEST_F(CommitTest, AMissingPendingHeapThrows) {
  auto window = Window(0, true);
  // With an empty list a second-pass commit touches no pending entry, so it passes; the next call
  // names a point that is in neither map.
  result_.CommitWindow(*window, {});
  EXPECT_EQ(ErrorText([&] { result_.CommitWindow(*window, {Point{1, 0.0, 0.0}}); }), "unordered_map::at");
}

// Once a window did not fit, neither the sort nor the statistics run.
TEST_F(CommitTest, AfterAnAllocationErrorNothingIsSortedOrCounted) {
  auto window = Window(0, false);
  for (size_t i = 0; i < 3; ++i) {
    for (size_t n = 0; n < (*window->stripeNeighbors)[i].size(); ++n) Mark(*window, i, n, 0, 2);
  }
  result_.CommitWindow(*window, {});
  // Set by hand after a commit with finished points, so there are records and counts to work on
  // and the flag alone must stop both steps. A duration of exactly 0.0 shows that the sort was not
  // timed.
  result_.hasAllocationError = true;
  result_.SortNeighbors();
  result_.CalcHeapStatistics();
  EXPECT_EQ(result_.GetFinalSortingDuration(), 0.0);
  EXPECT_EQ(result_.minHeapAdditions, 0u);
  EXPECT_EQ(result_.maxHeapAdditions, 0u);
  EXPECT_EQ(result_.totalHeapAdditions, 0u);
  EXPECT_EQ(result_.avgHeapAdditions, 0.0);
}

// No window has been committed, so there are no counts to read; the call must return with zeros,
// unlike the empty input below, where a commit has taken place.
TEST(ExternalHeapStatisticsTest, BeforeTheFirstCommitTheStatisticsStayZero) {
  HandMadeStripes stripes({{1, 1}}, 1, 1024);
  stripes.result->CalcHeapStatistics();
  EXPECT_EQ(stripes.result->minHeapAdditions, 0u);
  EXPECT_EQ(stripes.result->totalHeapAdditions, 0u);
  EXPECT_EQ(stripes.result->avgHeapAdditions, 0.0);
}

// No input points: the statistics of an empty set, as the in-memory results
// give them.
TEST(ExternalHeapStatisticsTest, EmptyInput) {
  HandMadeStripes stripes({{0, 3}}, 2, 1024);
  AllKnnResultStripesParallelExternal& result = *stripes.result;
  CoutCapture out;
  auto window = result.GetWindow(0, false);
  ASSERT_TRUE(window);
  result.CommitWindow(*window, *result.GetPendingPoints(*window));
  result.SortNeighbors();
  result.CalcHeapStatistics();
  EXPECT_EQ(result.heapAdditionCounts->size(), 0u);
  // The minimum keeps its starting value because no count lowers it, and the average is 0 / 0. NaN
  // compares unequal even to itself, hence the check with isnan.
  EXPECT_EQ(result.minHeapAdditions, UINT64_MAX);
  EXPECT_EQ(result.maxHeapAdditions, 0u);
  EXPECT_EQ(result.totalHeapAdditions, 0u);
  EXPECT_TRUE(std::isnan(result.avgHeapAdditions));

  AllKnnProblem memoryProblem("input", "training", 2);
  AllKnnResult memory(memoryProblem, "memory");
  memory.CalcHeapStatistics();
  EXPECT_EQ(memory.minHeapAdditions, result.minHeapAdditions);
  EXPECT_TRUE(std::isnan(memory.avgHeapAdditions));
}

// More records than the sort's budget: an external merge, whatever the
// commit order.
TEST(SortNeighborsTest, MergesMoreRecordsThanItsBudget) {
  const uint32_t k = 4;
  const uint32_t points = 500'000;  // 48 MB of records; 427 MiB gives the sort 43 MiB
  // The sort works on neighborsExt alone, so one empty stripe is enough to construct the result.
  HandMadeStripes stripes({{0, 0}}, k, 427);
  AllKnnResultStripesParallelExternal& result = *stripes.result;
  std::vector<uint32_t> order(points);
  for (uint32_t i = 0; i < points; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(33));
  result.neighborsExt = std::make_unique<ExternalNeighborVector>();
  for (const uint32_t id : order) {
    // Neighbour and distance are computed from the point and the position, so the check after the
    // merge can tell whether each record's contents moved together with its key.
    for (uint32_t j = 0; j < k; ++j) result.neighborsExt->push_back(NeighborExt{id + j, 1.0 / (j + 1), id, j});
  }
  result.SortNeighbors();
  const ExternalNeighborVector& sorted = *result.neighborsExt;
  ASSERT_EQ(sorted.size(), uint64_t{points} * k);
  uint64_t r = 0;
  // Reads the records in sequence and works out what each must hold: record 6 is point 2 at
  // position 2, with neighbour 4 at distance 1/3. The assertion stops at the first mismatch
  // instead of reporting up to two million.
  for (auto it = sorted.cbegin(); it != sorted.cend(); ++it, ++r) {
    const NeighborExt& record = *it;
    const uint32_t id = static_cast<uint32_t>(r / k) + 1;
    const uint32_t j = static_cast<uint32_t>(r % k);
    ASSERT_EQ(record, (NeighborExt{id + j, 1.0 / (j + 1), id, j})) << "record " << r;
  }
}

}  // namespace
