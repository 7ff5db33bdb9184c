// The external variants' window sweep and pipeline in process: the same lists
// whatever the thread count and loop shape, errors inside the parallel loops,
// and the external neighbour lists' checks of the sorted records.
#include <gtest/gtest.h>
#include <omp.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "app/variant_factory.h"
#include "external/all_knn_result_stripes_parallel_external.h"
#include "external/external_neighbor_lists.h"
#include "external/plane_sweep_stripes_parallel_external_algorithm.h"
#include "external_test_util.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

struct Lists {
  std::vector<Neighbor> entries;  // n * k, point after point
  uint64_t totalHeapAdditions;
  uint64_t minHeapAdditions;
  uint64_t maxHeapAdditions;
  uint64_t firstPassWindows;
  uint64_t secondPassWindows;
};

Lists RunBit(int bit, const std::vector<Point>& input, const std::vector<Point>& training, uint64_t k, int threads,
             int stripes, uint64_t memoryMegabytes) {
  RunSettings settings;
  settings.numThreads = threads;
  settings.numStripes = stripes;
  auto variant = CreateVariant(bit, settings);
  auto problem = ExternalProblemOf(input, training, k, memoryMegabytes);
  CoutCapture messages;
  std::unique_ptr<AllKnnResult> result = variant->Process(*problem);
  Lists lists{std::vector<Neighbor>(input.size() * k),
              result->totalHeapAdditions,
              result->minHeapAdditions,
              result->maxHeapAdditions,
              result->GetNumFirstPassWindows(),
              result->GetNumSecondPassWindows()};
  EXPECT_FALSE(result->HasAllocationError());
  result->GetNeighborLists()->Fill(0, input.size(), lists.entries.data());
  return lists;
}

// Every thread count and both loop shapes of both forms give the same lists
// and heap additions as one thread: three stripes against more threads run
// the points of each stripe in parallel, forty stripes the stripes; 427 MiB
// adds pending points in parallel over many windows.
TEST(ExternalWindowSweepTest, SameListsWhateverTheThreadsAndLoopShape) {
  const int allCores = omp_get_num_procs();
  struct Run {
    size_t points;
    int stripes;
    uint64_t memoryMegabytes;
  };
  for (const Run run : {Run{1500, 3, 1024}, Run{1500, 40, 1024}, Run{3000, 400, 427}}) {
    const std::vector<Point> input = UniformPoints(run.points, 301);
    const std::vector<Point> training = UniformPoints(run.points * 5 / 6, 302);
    for (int bit = kFirstExternalBit; bit < kNumAlgorithmBits; ++bit) {
      const Lists one = RunBit(bit, input, training, 5, 1, run.stripes, run.memoryMegabytes);
      if (run.memoryMegabytes == 427) {
        EXPECT_GT(one.firstPassWindows, 2u) << "bit " << bit;
        EXPECT_GT(one.secondPassWindows, 0u) << "bit " << bit;
      }
      for (int threads : {2, allCores}) {
        const Lists many = RunBit(bit, input, training, 5, threads, run.stripes, run.memoryMegabytes);
        const std::string where = "bit " + std::to_string(bit) + " threads " + std::to_string(threads) + " stripes " +
                                  std::to_string(run.stripes);
        EXPECT_TRUE(many.entries == one.entries) << where;
        EXPECT_EQ(many.totalHeapAdditions, one.totalHeapAdditions) << where;
        EXPECT_EQ(many.minHeapAdditions, one.minHeapAdditions) << where;
        EXPECT_EQ(many.maxHeapAdditions, one.maxHeapAdditions) << where;
      }
    }
  }
}

// In one window the external search visits the same stripes as the in-memory
// search over the same split, so the heap additions agree with the in-memory
// variant of that split (bit 13: cut by the input, bit 21: by the training
// set).
TEST(ExternalWindowSweepTest, OneWindowAddsAsTheInMemoryParallelSplit) {
  const std::vector<Point> input = UniformPoints(2000, 303);
  const std::vector<Point> training = UniformPoints(2600, 304);
  for (int stripes : {0, 7}) {
    for (const auto& [externalBit, inMemoryBit] : {std::pair{26, 13}, std::pair{27, 21}}) {
      const Lists external = RunBit(externalBit, input, training, 6, 3, stripes, 1024);
      RunSettings settings;
      settings.numThreads = 3;
      settings.numStripes = stripes;
      AllKnnProblem problem("input", "training", 6);
      *problem.inputDataset = input;
      *problem.trainingDataset = training;
      const std::unique_ptr<AllKnnResult> inMemory = CreateVariant(inMemoryBit, settings)->Process(problem);
      EXPECT_EQ(external.totalHeapAdditions, inMemory->totalHeapAdditions) << "bit " << externalBit;
      EXPECT_EQ(external.maxHeapAdditions, inMemory->maxHeapAdditions) << "bit " << externalBit;
    }
  }
}

// A heap missing from a window stripe: the lookup's error leaves the OpenMP
// regions (through their exception guards) and the TBB loops, at either loop
// level, and reaches the caller.
TEST(ExternalWindowSweepTest, ErrorsInsideTheLoopsReachTheCaller) {
  auto problem = ExternalProblemOf(UniformPoints(400, 305), UniformPoints(400, 306), 3, 1024);
  for (unsigned threads : {1u, 64u}) {
    for (bool tbb : {false, true}) {
      SCOPED_TRACE(std::string(tbb ? "TBB" : "OpenMP") + " threads " + std::to_string(threads));
      CoutCapture messages;
      auto result = std::make_unique<AllKnnResultStripesParallelExternal>(*problem, "result", true, false);
      const uint64_t stripes = result->SplitStripes(4);
      std::unique_ptr<StripesWindow> window = result->GetWindow(0, false);
      ASSERT_NE(window, nullptr);
      ASSERT_EQ(window->lastStripe, stripes - 1);
      const size_t n = (*window->inputDatasetStripes)[1].size();
      ASSERT_GT(n, 1u);
      (*window->stripeNeighbors)[1].pop_back();
      const std::string expected = "vector::_M_range_check: __n (which is " + std::to_string(n - 1) +
                                   ") >= this->size() (which is " + std::to_string(n - 1) + ")";
      if (tbb) {
        PlaneSweepStripesParallelExternalTBBAlgorithm algorithm(stripes, 0, true, false);
        EXPECT_EQ(ErrorText([&] { algorithm.PlaneSweepWindow(window, result, threads); }), expected);
      } else {
        PlaneSweepStripesParallelExternalAlgorithm algorithm(stripes, 0, true, false);
        EXPECT_EQ(ErrorText([&] { algorithm.PlaneSweepWindow(window, result, threads); }), expected);
      }
    }
  }
}

// After an allocation error the result holds no lists: no neighbour file and
// no comparison.
TEST(ExternalResultTest, AllocationErrorLeavesNoLists) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  auto problem = ExternalProblemOf(UniformPoints(50, 307), UniformPoints(50, 308), 3, 426);
  PlaneSweepStripesParallelExternalAlgorithm algorithm(0, 2, true, false);
  std::unique_ptr<AllKnnResult> result;
  {
    CoutCapture messages;
    result = algorithm.Process(*problem);
  }
  ASSERT_TRUE(result->HasAllocationError());
  EXPECT_EQ(result->GetNeighborLists(), nullptr);
  EXPECT_EQ(result->FindDifferences(*result, 1e-15), nullptr);
  result->SaveToFile();
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// Records of n = 3 points with k = 2: point i's neighbours are i * 10 + 1
// (farther) and i * 10 + 2.
std::vector<NeighborExt> SortedRecords() {
  std::vector<NeighborExt> records;
  for (uint32_t i = 1; i <= 3; ++i) {
    records.push_back({i * 10 + 1, 2.0 * i, i, 0});
    records.push_back({i * 10 + 2, 1.0 * i, i, 1});
  }
  return records;
}

std::unique_ptr<ExternalNeighborVector> ExternalOf(const std::vector<NeighborExt>& records) {
  auto vector = std::make_unique<ExternalNeighborVector>();
  for (const NeighborExt& r : records) vector->push_back(r);
  return vector;
}

TEST(ExternalNeighborListsTest, ReadsBlocksInAnyOrder) {
  const std::vector<NeighborExt> records = SortedRecords();
  const auto vector = ExternalOf(records);
  ExternalNeighborLists lists(vector.get(), 3, 2, "r");
  EXPECT_EQ(lists.NumPoints(), 3u);
  EXPECT_EQ(lists.K(), 2u);
  // Blocks [0, 2), [2, 3), then [1, 2) again and [0, 3) whole.
  struct Block {
    uint64_t first, count;
  };
  for (const Block b : {Block{0, 2}, Block{2, 1}, Block{1, 1}, Block{0, 3}, Block{3, 0}}) {
    std::vector<Neighbor> out(b.count * 2);
    lists.Fill(b.first, b.count, out.data());
    for (uint64_t r = 0; r < out.size(); ++r) {
      const NeighborExt& expected = records[b.first * 2 + r];
      EXPECT_EQ(out[r], (Neighbor{expected.id, expected.distance})) << "block " << b.first << " record " << r;
    }
  }
}

TEST(ExternalNeighborListsTest, RecordsOutOfPlaceAreErrors) {
  struct Case {
    const char* name;
    void (*change)(std::vector<NeighborExt>&);
    const char* message;  // of the construction or, if it succeeds, of reading every list
  };
  const Case cases[] = {
      {"one record short", [](std::vector<NeighborExt>& r) { r.pop_back(); },
       "The result 'r' holds 5 neighbour records instead of 6 (3 input points, k = 2)."},
      {"one record too many", [](std::vector<NeighborExt>& r) { r.push_back(r.back()); },
       "The result 'r' holds 7 neighbour records instead of 6 (3 input points, k = 2)."},
      {"positions swapped", [](std::vector<NeighborExt>& r) { std::swap(r[2], r[3]); },
       "Neighbour record 2 of the result 'r' belongs to input point 2 at position 1 instead of point 2 at position "
       "0."},
      {"a point's records shifted",
       [](std::vector<NeighborExt>& r) {
         r.erase(r.begin() + 2, r.begin() + 4);
         r.push_back({0, DBL_MAX, 4, 0});
         r.push_back({0, DBL_MAX, 4, 1});
       },
       "Neighbour record 2 of the result 'r' belongs to input point 3 at position 0 instead of point 2 at position "
       "0."},
      {"unsorted", [](std::vector<NeighborExt>& r) { std::swap(r[0], r[5]); },
       "Neighbour record 0 of the result 'r' belongs to input point 3 at position 1 instead of point 1 at position "
       "0."},
  };
  for (const Case& c : cases) {
    std::vector<NeighborExt> records = SortedRecords();
    c.change(records);
    const auto vector = ExternalOf(records);
    EXPECT_EQ(ErrorText([&] {
                ExternalNeighborLists lists(vector.get(), 3, 2, "r");
                std::vector<Neighbor> out(6);
                lists.Fill(0, 3, out.data());
              }),
              c.message)
        << c.name;
  }
  EXPECT_EQ(ErrorText([] { ExternalNeighborLists lists(nullptr, 2, 3, "r"); }),
            "The result 'r' holds 0 neighbour records instead of 6 (2 input points, k = 3).");
  EXPECT_EQ(ErrorText([] { ExternalNeighborLists lists(nullptr, 0, 3, "r"); }), "<no exception>");
}

}  // namespace
