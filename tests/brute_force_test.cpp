// The three brute-force forms agree exactly, count heap additions like an
// independent count, and carry errors out of their loops; the OpenMP
// exception guard on its own.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/brute_force_algorithm.h"
#include "knn/omp_exception_guard.h"
#include "brute_oracle.h"
#include "knn/application_exception.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

// One row per implementation under test. The two strings are the expected values of GetTitle and
// of the result's name, and make builds a fresh object for a given thread count.
struct Form {
  const char* title;
  const char* resultName;
  std::unique_ptr<AbstractAllKnnAlgorithm> (*make)(int numThreads);
};

// The serial form must stay first, because the forms test takes kForms[0] as its reference. The
// lambdas capture nothing, which is what lets them convert to the plain function pointer in Form.
// The serial one ignores its thread count.
const Form kForms[] = {
    {"Brute force", "bruteforce_serial",
     [](int) -> std::unique_ptr<AbstractAllKnnAlgorithm> { return std::make_unique<BruteForceAlgorithm>(); }},
    {"Brute force parallel", "bruteforce_parallel",
     [](int n) -> std::unique_ptr<AbstractAllKnnAlgorithm> {
       return std::make_unique<BruteForceParallelAlgorithm>(n);
     }},
    {"Brute force parallel TBB", "bruteforce_parallel_tbb",
     [](int n) -> std::unique_ptr<AbstractAllKnnAlgorithm> {
       return std::make_unique<BruteForceParallelTBBAlgorithm>(n);
     }},
};

// Per input point: its entries exactly as enumerated (farthest first) and its
// addition count.
struct PointOutcome {
  std::vector<std::pair<uint32_t, double>> entries;
  uint64_t additions;
  // Distances are compared with exact double equality and entries by position, so a form that
  // rounds differently or keeps tied neighbours in another order fails.
  bool operator==(const PointOutcome& other) const { return entries == other.entries && additions == other.additions; }
};

// Reduces a result to comparable values, one element per heap in container order, so two runs can
// be checked with a single vector comparison.
std::vector<PointOutcome> Outcome(AllKnnResult& result) {
  std::vector<PointOutcome> outcome;
  const NeighborsContainer& heaps = *result.neighborsContainer;
  for (uint64_t i = 0; i < heaps.size(); ++i) {
    PointOutcome point{{}, heaps.HeapAdditions(i)};
    for (const Neighbor& n : PoppedEntries(heaps, i)) point.entries.emplace_back(n.id, n.distance);
    outcome.push_back(point);
  }
  return outcome;
}

// Covers ordinary data, equal distances, more neighbours asked for than exist, and either side
// empty. In KAboveTraining a heap of 20 is offered 13 points and never fills, so every offer is an
// addition: 13 per input point, 2600 over the 200 points.
std::vector<DatasetCase> Problems() {
  return {
      {"Uniform", 6, UniformPoints(500, 101), UniformPoints(700, 102)},
      {"GridTies", 9, GridPoints(400, 103, 4), GridPoints(500, 104, 4)},
      {"KAboveTraining", 20, UniformPoints(200, 105), UniformPoints(13, 106)},
      {"EmptyTraining", 3, UniformPoints(40, 107), {}},
      {"EmptyInput", 3, {}, UniformPoints(40, 108)},
  };
}

// The parameter is the thread count handed to each form.
class BruteForceFormsTest : public testing::TestWithParam<int> {};

TEST_P(BruteForceFormsTest, SameHeapsAndCountsAsTheSerialForm) {
  const int numThreads = GetParam();
  for (const DatasetCase& dataset : Problems()) {
    SCOPED_TRACE(dataset.name);
    AllKnnProblem problem("input", "training", dataset.k);
    *problem.inputDataset = dataset.input;
    *problem.trainingDataset = dataset.training;

    // The serial result is first checked against the oracle's counts, so the comparisons below do
    // not merely show that the forms share a mistake.
    auto serial = kForms[0].make(0)->Process(problem);
    const std::vector<PointOutcome> expected = Outcome(*serial);
    uint64_t total = 0;
    for (size_t i = 0; i < dataset.input.size(); ++i) {
      ASSERT_EQ(expected[i].additions, OracleHeapAdditions(dataset.input[i], dataset.training, dataset.k))
          << "point " << i + 1;
      total += expected[i].additions;
    }
    EXPECT_EQ(serial->totalHeapAdditions, total);

    // The serial form is included again, which also shows that processing the same problem
    // repeatedly changes nothing.
    for (const Form& form : kForms) {
      SCOPED_TRACE(form.title);
      auto variant = form.make(numThreads);
      EXPECT_EQ(variant->GetTitle(), form.title);
      EXPECT_FALSE(variant->UsesExternalMemory());
      for (int run = 1; run <= 2; ++run) {  // one object runs any number of times
        std::unique_ptr<AllKnnResult> result = variant->Process(problem);
        EXPECT_EQ(result->name, form.resultName);
        EXPECT_EQ(result->problem, &problem);
        EXPECT_EQ(result->sortingDuration, 0.0);
        EXPECT_GE(result->totalDuration, 0.0);
        EXPECT_EQ(Outcome(*result), expected);
        EXPECT_EQ(result->totalHeapAdditions, serial->totalHeapAdditions);
        EXPECT_EQ(result->minHeapAdditions, serial->minHeapAdditions);
        EXPECT_EQ(result->maxHeapAdditions, serial->maxHeapAdditions);
        // Without input points the average is not a number, and NaN compares unequal even to
        // itself, so the check would fail for matching results.
        if (!dataset.input.empty()) {
          EXPECT_EQ(result->avgHeapAdditions, serial->avgHeapAdditions);
        }
      }
    }
  }
}

// Each thread count becomes its own test, named for example Threads7; the suffix may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Threads, BruteForceFormsTest, testing::Values(0, 1, 2, 7),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Threads" + std::to_string(info.param);
                         });

// Input identifiers outside 1..N (possible only when a problem is built by
// hand; loading rejects them) leave every form, the OpenMP one included, as
// the lookup's range error instead of ending the process.
TEST(BruteForceErrorsTest, IdentifierOutsideTheContainerLeavesProcess) {
  AllKnnProblem problem("input", "training", 2);
  *problem.inputDataset = UniformPoints(300, 109);
  (*problem.inputDataset)[150].id = 301;
  *problem.trainingDataset = UniformPoints(20, 110);
  for (const Form& form : kForms) {
    // One thread and several are both tried, since an exception thrown on a worker thread has to
    // be carried back to the caller.
    for (int numThreads : {1, 4}) {
      EXPECT_THROW(form.make(numThreads)->Process(problem), std::out_of_range) << form.title << " " << numThreads;
    }
  }
}

TEST(BruteForceErrorsTest, KTooLargeToAllocate) {
  // No container can hold this many neighbours per point, so each form must report the failed
  // allocation with the same message.
  AllKnnProblem problem("input", "training", UINT64_MAX);
  *problem.inputDataset = UniformPoints(3, 111);
  *problem.trainingDataset = UniformPoints(3, 112);
  for (const Form& form : kForms) {
    EXPECT_EQ(ErrorText([&] { form.make(2)->Process(problem); }), "Cannot allocate memory for neighbors container.")
        << form.title;
  }
}

TEST(OmpExceptionGuardTest, NoFailureRunsEveryIterationAndRethrowsNothing) {
  OmpExceptionGuard guard;
  // Atomic because four threads increment it at once; a plain counter could lose updates.
  std::atomic<long> done{0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (long i = 0; i < 1000; ++i) guard.Run([&] { ++done; });
  EXPECT_NO_THROW(guard.Rethrow());
  EXPECT_EQ(done.load(), 1000);
}

TEST(OmpExceptionGuardTest, CarriesTheExceptionOutOfTheRegion) {
  OmpExceptionGuard guard;
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (long i = 0; i < 1000; ++i) {
    guard.Run([&] {
      if (i == 617) throw ApplicationException("iteration 617 failed");
    });
  }
  EXPECT_EQ(ErrorText([&] { guard.Rethrow(); }), "iteration 617 failed");
  // This is the second rethrow from the same guard, so Rethrow must leave the stored exception in
  // place.
  EXPECT_THROW(guard.Rethrow(), ApplicationException) << "the type is kept";
}

// With every iteration failing one exception survives; with one thread the
// iterations after the first failure are skipped.
TEST(OmpExceptionGuardTest, KeepsOneExceptionAndSkipsTheRest) {
  OmpExceptionGuard many;
#pragma omp parallel for schedule(dynamic, 1) num_threads(8)
  for (long i = 0; i < 1000; ++i) many.Run([&] { throw std::out_of_range("iteration " + std::to_string(i)); });
  // Only the type is checked, because which iteration's exception survives depends on thread
  // scheduling.
  EXPECT_THROW(many.Rethrow(), std::out_of_range);

  OmpExceptionGuard serial;
  // A plain counter is enough here, as the loop runs on one thread.
  long ran = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(1)
  for (long i = 0; i < 100; ++i) {
    serial.Run([&] {
      ++ran;
      if (i == 10) throw std::runtime_error("first");
    });
  }
  // Iterations 0 to 10 enter the body, and the failing one is counted because the increment
  // precedes the throw; 11 to 99 are skipped.
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(ErrorText([&] { serial.Rethrow(); }), "first");
}

}  // namespace
