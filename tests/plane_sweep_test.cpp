// The plane sweep (bit 3) and the sorted-copy sweeps (bits 4 to 8): the
// two-sided sweep's turn order, start positions and closing rule, the forms
// agreeing with each other, bad identifiers, and the sorted copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/two_sided_sweep.h"
#include "app/variant_factory.h"
#include "knn/all_knn_result_sorted.h"
#include "knn/point_neighbors.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

constexpr int kSweepBits[] = {3, 4, 5, 6, 7, 8};

std::unique_ptr<AllKnnProblem> MakeProblem(uint64_t k, std::vector<Point> input, std::vector<Point> training) {
  auto problem = std::make_unique<AllKnnProblem>("input", "training", k);
  *problem->inputDataset = std::move(input);
  *problem->trainingDataset = std::move(training);
  return problem;
}

std::unique_ptr<AllKnnResult> RunBit(int bit, int numThreads, AllKnnProblem& problem) {
  RunSettings settings;
  settings.numThreads = numThreads;
  auto variant = CreateVariant(bit, settings);
  if (!variant) throw std::logic_error("no variant for bit " + std::to_string(bit));
  return variant->Process(problem);
}

// What a search left in one heap: its additions and its kept identifiers,
// ascending (the order among equal distances is the heap's business).
struct HeapState {
  uint64_t additions;
  std::vector<uint32_t> ids;
  bool operator==(const HeapState& other) const { return additions == other.additions && ids == other.ids; }
};

std::string Describe(const std::vector<uint32_t>& ids) {
  std::string text;
  for (uint32_t id : ids) text += std::to_string(id) + " ";
  return text;
}

void PrintTo(const HeapState& state, std::ostream* out) {
  *out << "{additions " << state.additions << ", ids " << Describe(state.ids) << "}";
}

HeapState StateFrom(uint64_t additions, const std::vector<Neighbor>& entries) {
  HeapState state{additions, {}};
  for (const Neighbor& n : entries) state.ids.push_back(n.id);
  std::sort(state.ids.begin(), state.ids.end());
  return state;
}

HeapState StateOf(KnnPointNeighbors& heap) {
  std::vector<Neighbor> taken;
  while (heap.HasNext()) taken.push_back(heap.Next());
  heap.Restore(taken);
  return StateFrom(heap.GetHeapAdditions(), taken);
}

// The heap states of all input points, in identifier order.
std::vector<HeapState> StatesOf(AllKnnResult& result) {
  std::vector<HeapState> states;
  const NeighborsContainer& heaps = *result.neighborsContainer;
  for (uint64_t i = 0; i < heaps.size(); ++i) {
    states.push_back(StateFrom(heaps.HeapAdditions(i), PoppedEntries(heaps, i)));
  }
  return states;
}

// ---------------------------------------------------------------------------
// SweepTwoSided on its own, with a hand-made heap and a training sequence
// whose elements log every visit.

struct LoggedPoint {
  Point point;
  std::vector<uint32_t>* visits;
};

// Found by argument-dependent lookup inside SweepTwoSided.
const Point& AsPoint(const LoggedPoint& element) {
  element.visits->push_back(element.point.id);
  return element.point;
}

struct SweepCase {
  const char* name;
  Point q;
  std::vector<Point> training;  // ascending x
  uint64_t k;
  std::vector<double> prefill;  // distances offered (ids 100, 101, ...) before the sweep
  double gap;
  std::vector<uint32_t> visits;  // training ids in visiting order
  uint64_t additions;            // made by the sweep
  std::vector<uint32_t> kept;    // ascending
};

const SweepCase kSweepCases[] = {
    // Turns: left, right, left, right; start at the first x not below q.x.
    {"AlternatesLeftFirst",
     {0, 0.3, 0.5},
     {{1, 0.1, 0.5}, {2, 0.2, 0.5}, {3, 0.4, 0.5}, {4, 0.5, 0.5}},
     10, {}, 0.0, {2, 3, 1, 4}, 4, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
    // Left first: the farther left point enters, then the nearer right one
    // replaces it. Right first would count one addition.
    {"FartherLeftVisitedFirst",
     {0, 0.5, 0.5},
     {{1, 0.45, 0.5}, {2, 0.52, 0.5}},
     1, {}, 0.0, {1, 2}, 2, {2}},
    // After the left side closes the right side goes on alone.
    {"RightGoesOnAlone",
     {0, 0.2, 0.5},
     {{1, 0.1, 0.5}, {2, 0.3, 0.5}, {3, 0.4, 0.5}, {4, 0.5, 0.5}},
     3, {}, 0.0, {1, 2, 3, 4}, 3, {1, 2, 3}},
    // An added candidate never closes its side, even when its dx*dx equals
    // the new top: the next one is still tested.
    {"AddedCandidateKeepsSideOpen",
     {0, 0.5, 0.5},
     {{1, 0.25, 0.5}, {2, 0.375, 0.5}},
     1, {}, 0.0, {2, 1}, 1, {2}},
    // dx*dx == top closes (>=, not >); d == top with dy != 0 stays open.
    {"DxSquaredEqualTopCloses",
     {0, 0.5, 0.5},
     {{1, 0.0, 0.5}, {2, 0.25, 0.5}, {3, 0.5, 0.75}, {4, 0.75, 0.5}, {5, 1.0, 0.5}},
     1, {0.0625}, 0.0, {2, 3, 4}, 0, {100}},
    // Closing tests dx*dx, not d: id 2 is far only in y, so the left side
    // stays open and finds id 1, nearer than the kept id 4.
    {"ClosesOnDxNotOnDistance",
     {0, 0.5, 0.5},
     {{1, 0.48, 0.5}, {2, 0.485, 0.9}, {3, 0.49, 0.9}, {4, 0.53, 0.5}},
     1, {}, 0.0, {3, 4, 2, 1}, 3, {1}},
    // With a gap term the side closes once dx*dx + gap reaches the top.
    {"GapTermCloses",
     {0, 0.5, 0.5},
     {{1, 0.25, 0.5}, {2, 0.375, 0.75}},
     1, {0.0625}, 0.046875, {2}, 0, {100}},
    {"GapTermBelowTopStaysOpen",
     {0, 0.5, 0.5},
     {{1, 0.25, 0.5}, {2, 0.375, 0.75}},
     1, {0.0625}, 0.03125, {2, 1}, 0, {100}},
    {"EmptyTraining", {0, 0.5, 0.5}, {}, 2, {}, 0.0, {}, 0, {0, 0}},
};

TEST(SweepTwoSidedTest, VisitsAndKeepsByTheRule) {
  for (const SweepCase& c : kSweepCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> visits;
    std::vector<LoggedPoint> T;
    for (const Point& p : c.training) T.push_back({p, &visits});
    KnnPointNeighbors heap(c.k);
    for (size_t i = 0; i < c.prefill.size(); ++i) heap.Add(static_cast<uint32_t>(100 + i), c.prefill[i]);
    const uint64_t before = heap.GetHeapAdditions();

    const size_t s = LowerBoundByX(c.training.data(), c.training.size(), c.q.x);
    SweepTwoSided(c.q, T.data(), T.size(), s, heap, c.gap);

    EXPECT_EQ(visits, c.visits) << "visited " << Describe(visits);
    EXPECT_EQ(heap.GetHeapAdditions() - before, c.additions);
    EXPECT_EQ(StateOf(heap).ids, c.kept);
  }
}

struct StartCase {
  const char* name;
  std::vector<double> xs;       // training x, ascending
  std::vector<double> queries;  // query x, ascending
  std::vector<size_t> starts;
};

const StartCase kStartCases[] = {
    {"Between", {0.1, 0.2, 0.4, 0.5}, {0.3}, {2}},
    {"EqualXStartsAtFirstEqual", {0.1, 0.3, 0.3, 0.5}, {0.3}, {1}},
    {"BelowAndAboveAll", {0.1, 0.3, 0.3, 0.5}, {0.05, 0.6}, {0, 4}},
    // The cursor stays put over equal query x and never moves back.
    {"EqualQueriesShareStart", {0.1, 0.3, 0.3, 0.5}, {0.05, 0.3, 0.3, 0.3, 0.4, 0.5, 0.6}, {0, 1, 1, 1, 3, 3, 4}},
    {"EmptySequence", {}, {0.1, 0.2}, {0, 0}},
};

TEST(StartPositionTest, CursorAndBinarySearchAgree) {
  for (const StartCase& c : kStartCases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> T;
    for (double x : c.xs) T.push_back({static_cast<uint32_t>(T.size() + 1), x, 0.5});
    MonotoneStartCursor cursor;
    for (size_t i = 0; i < c.queries.size(); ++i) {
      EXPECT_EQ(cursor.Advance(T.data(), T.size(), c.queries[i]), c.starts[i]) << "query " << i;
      EXPECT_EQ(LowerBoundByX(T.data(), T.size(), c.queries[i]), c.starts[i]) << "query " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Whole variants on hand-made problems.

struct ProblemCase {
  const char* name;
  uint64_t k;
  std::vector<Point> input;
  std::vector<Point> training;
  std::vector<HeapState> expected;  // per input point, in identifier order
};

const ProblemCase kProblemCases[] = {
    {"FartherLeftVisitedFirst", 1, {{1, 0.5, 0.5}}, {{1, 0.52, 0.5}, {2, 0.45, 0.5}}, {{2, {1}}}},
    // The training point at q.x is a right candidate: the left one is seen
    // first and the equal-x one never replaces it.
    {"EqualXTrainingIsRightCandidate", 1, {{1, 0.5, 0.5}}, {{1, 0.5, 0.6}, {2, 0.45, 0.5}}, {{1, {2}}}},
    {"ClosesOnDxNotOnDistance",
     1,
     {{1, 0.5, 0.5}},
     {{1, 0.53, 0.5}, {2, 0.485, 0.9}, {3, 0.48, 0.5}, {4, 0.49, 0.9}},
     {{3, {3}}}},
    // Three queries at one x (each would count two additions if started past
    // the equal-x training point), one left of all, one right of all.
    {"EqualXQueriesShareStart",
     1,
     {{1, 0.5, 0.55}, {2, 0.6, 0.5}, {3, 0.5, 0.5}, {4, 0.4, 0.5}, {5, 0.5, 0.45}},
     {{1, 0.5, 0.8}, {2, 0.45, 0.5}},
     {{1, {2}}, {2, {2}}, {1, {2}}, {1, {2}}, {1, {2}}}},
};

TEST(PlaneSweepVariantsTest, HandMadeProblems) {
  for (const ProblemCase& c : kProblemCases) {
    for (int bit : kSweepBits) {
      SCOPED_TRACE(std::string(c.name) + " bit " + std::to_string(bit));
      auto problem = MakeProblem(c.k, c.input, c.training);
      auto result = RunBit(bit, 2, *problem);
      EXPECT_EQ(StatesOf(*result), c.expected);
    }
  }
}

// With distinct x every sort gives one order, so every form and thread count
// must leave every heap in the same state.
TEST(PlaneSweepVariantsTest, FormsAgreeOnDistinctX) {
  auto problem = MakeProblem(8, UniformPoints(2000, 31), UniformPoints(3000, 32));
  auto reference = RunBit(3, 1, *problem);
  const std::vector<HeapState> expected = StatesOf(*reference);
  for (int bit : kSweepBits) {
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE("bit " + std::to_string(bit) + " threads " + std::to_string(threads));
      auto result = RunBit(bit, threads, *problem);
      const std::vector<HeapState> states = StatesOf(*result);
      ASSERT_EQ(states.size(), expected.size());
      const auto differing = std::mismatch(states.begin(), states.end(), expected.begin()).first;
      EXPECT_TRUE(differing == states.end()) << "first differing point " << (differing - states.begin()) + 1;
      EXPECT_EQ(result->minHeapAdditions, reference->minHeapAdditions);
      EXPECT_EQ(result->maxHeapAdditions, reference->maxHeapAdditions);
      EXPECT_EQ(result->totalHeapAdditions, reference->totalHeapAdditions);
      EXPECT_EQ(result->avgHeapAdditions, reference->avgHeapAdditions);
    }
  }
}

// Runs `run` and expects std::out_of_range with exactly `message`.
void ExpectOutOfRange(const std::function<void()>& run, const std::string& message) {
  try {
    run();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const std::out_of_range& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(PlaneSweepVariantsTest, BadInputIdentifierLeavesProcess) {
  struct BadId {
    uint32_t id;
    const char* message;  // of the container's bounds-tested access, 3 heaps
  };
  const BadId kBadIds[] = {
      {0, "NeighborsContainer::at: index 4294967295 >= size 3"},
      {4, "NeighborsContainer::at: index 3 >= size 3"},
  };
  for (const BadId& bad : kBadIds) {
    for (int bit : kSweepBits) {
      SCOPED_TRACE("id " + std::to_string(bad.id) + " bit " + std::to_string(bit));
      std::vector<Point> input = UniformPoints(3, 41);
      input[1].id = bad.id;
      auto problem = MakeProblem(2, input, UniformPoints(20, 42));
      ExpectOutOfRange([&] { RunBit(bit, 4, *problem); }, bad.message);
    }
  }
}

// ---------------------------------------------------------------------------
// AllKnnResultSorted and the variants' identities.

TEST(AllKnnResultSortedTest, CopiesOnceAndKeepsTheCopy) {
  for (bool parallelSort : {false, true}) {
    SCOPED_TRACE(parallelSort ? "parallel sort" : "std::sort");
    // Grid points: many equal x, which the sort must still order.
    const std::vector<Point> input = GridPoints(500, 51, 20);
    const std::vector<Point> training = GridPoints(700, 52, 20);
    auto problem = MakeProblem(3, input, training);
    AllKnnResultSorted result(*problem, "sorted", parallelSort);

    using Getter = std::vector<Point>* (AllKnnResultSorted::*)();
    const struct {
      Getter get;
      std::vector<Point>* dataset;
      const std::vector<Point>* original;
    } kCopies[] = {
        {&AllKnnResultSorted::GetInputDatasetSorted, problem->inputDataset.get(), &input},
        {&AllKnnResultSorted::GetTrainingDatasetSorted, problem->trainingDataset.get(), &training},
    };
    for (const auto& copy : kCopies) {
      std::vector<Point>* first = (result.*copy.get)();
      ASSERT_NE(first, nullptr);
      EXPECT_TRUE(std::is_sorted(first->begin(), first->end(),
                                 [](const Point& a, const Point& b) { return a.x < b.x; }));
      std::vector<uint32_t> ids;
      for (const Point& p : *first) {
        const Point& original = (*copy.original)[p.id - 1];
        EXPECT_TRUE(p.x == original.x && p.y == original.y) << "point " << p.id;
        ids.push_back(p.id);
      }
      std::sort(ids.begin(), ids.end());
      for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i + 1);

      const std::vector<Point> before = *first;
      copy.dataset->front().x = -1.0;
      copy.dataset->pop_back();
      std::vector<Point>* second = (result.*copy.get)();
      EXPECT_EQ(second, first);
      ASSERT_EQ(second->size(), before.size());
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(before[i].id == (*second)[i].id && before[i].x == (*second)[i].x) << "position " << i;
      }
    }
  }
}

TEST(PlaneSweepVariantsTest, TitlesNamesAndResultKinds) {
  struct Identity {
    int bit;
    const char* title;
    const char* resultName;
    bool sortedResult;
    bool parallelSort;
  };
  const Identity kIdentities[] = {
      {3, "Plane sweep", "planesweep_serial", false, false},
      {4, "Plane sweep copy", "planesweep_copy_serial", true, false},
      {5, "Plane sweep copy parallel", "planesweep_copy_parallel", true, false},
      {6, "Plane sweep copy parallel (parallel sorting)", "planesweep_copy_parallel_psort", true, true},
      {7, "Plane sweep copy parallel TBB", "planesweep_copy_parallel_TBB", true, false},
      {8, "Plane sweep copy parallel TBB (parallel sorting)", "planesweep_copy_parallel_TBB_psort", true, true},
  };
  for (const Identity& row : kIdentities) {
    SCOPED_TRACE("bit " + std::to_string(row.bit));
    auto variant = CreateVariant(row.bit, RunSettings());
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->GetTitle(), row.title);
    EXPECT_FALSE(variant->UsesExternalMemory());

    auto problem = MakeProblem(2, UniformPoints(30, 61), UniformPoints(40, 62));
    auto result = variant->Process(*problem);
    EXPECT_EQ(result->name, row.resultName);
    auto* sorted = dynamic_cast<AllKnnResultSorted*>(result.get());
    ASSERT_EQ(sorted != nullptr, row.sortedResult);
    if (!sorted) continue;
    EXPECT_EQ(sorted->parallelSort, row.parallelSort);
    // The copies were made by the run and stay with the result.
    ASSERT_NE(sorted->inputDatasetSorted, nullptr);
    ASSERT_NE(sorted->trainingDatasetSorted, nullptr);
    EXPECT_EQ(sorted->inputDatasetSorted->size(), 30u);
    EXPECT_EQ(sorted->trainingDatasetSorted->size(), 40u);
  }
}

}  // namespace
