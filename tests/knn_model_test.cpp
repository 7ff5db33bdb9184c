// The bounded neighbour heap, the neighbour container and the heap-addition
// statistics of a result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "knn/all_knn_result.h"
#include "knn/neighbors_container.h"
#include "knn/parallel_loops.h"
#include "knn/point_neighbors.h"
#include "test_util.h"

namespace {

// Checks that neighbour heaps keep the k nearest candidates by strict comparison, in two storage
// forms: the standalone KnnPointNeighbors and the container that holds one heap per input point in
// a single block. The heap tests offer candidates, then read the heap by popping and restoring it,
// so one heap can be inspected repeatedly. The container tests check layout, alignment, parallel
// filling and allocation errors, and compare its raw arrays with those of KnnPointNeighbors. The
// statistics tests write addition counters straight into a container and let the result summarise
// them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Neighbor kPlaceholder{0, DBL_MAX};

// Every entry, farthest first, restored afterwards.
std::vector<Neighbor> Enumerate(KnnPointNeighbors& heap) {
  // Next removes the entry it returns, so the loop empties the heap; without the Restore below, a
  // second Enumerate of the same heap would return nothing.
  std::vector<Neighbor> taken;
  while (heap.HasNext()) taken.push_back(heap.Next());
  heap.Restore(taken);
  return taken;
}

// Entries in a canonical order: farthest first, equal distances by id.
std::vector<Neighbor> Canonical(std::vector<Neighbor> entries) {
  // Swapping only the distances between the two ties sorts distance downwards and id upwards: {1,
  // 0.5} comes before {2, 0.5}, and both before {3, 0.25}. Entries must hold no NaN distance,
  // which would break the ordering std::sort needs.
  std::sort(entries.begin(), entries.end(), [](const Neighbor& a, const Neighbor& b) {
    return std::tie(b.distance, a.id) < std::tie(a.distance, b.id);
  });
  return entries;
}

void ExpectFarthestFirst(const std::vector<Neighbor>& taken) {
  for (size_t i = 1; i < taken.size(); ++i) {
    EXPECT_GE(taken[i - 1].distance, taken[i].distance) << "entry " << i;
  }
}

// One run of offers to a fresh heap. The first entry of kept doubles as the expected top distance,
// so the list must start with the farthest entry, placeholders included; additions counts the
// offers that entered, not those made.
struct AddCase {
  const char* name;
  uint64_t k;
  std::vector<Neighbor> offers;  // in offering order
  std::vector<Neighbor> kept;    // farthest first
  uint64_t additions;
};

// An offer enters only if it is strictly nearer than the top. In K1KeepsTheNearest 0.9 replaces
// the placeholder and 0.1 replaces 0.9, while 0.5 is farther and the second 0.1 only equal, giving
// 2 additions. NaN, infinity and DBL_MAX are not less than even a placeholder's DBL_MAX, so they
// leave the heap as it was.
const AddCase kAddCases[] = {
    {"PlaceholdersStayWhileFewerThanK", 3, {{1, 0.5}, {2, 0.25}}, {kPlaceholder, {1, 0.5}, {2, 0.25}}, 2},
    {"EqualToTopChangesNothing", 2, {{1, 0.5}, {2, 0.25}, {3, 0.5}}, {{1, 0.5}, {2, 0.25}}, 2},
    {"NaNChangesNothingWhilePlaceholdersRemain", 2, {{1, kNaN}, {2, 0.25}, {3, kNaN}}, {kPlaceholder, {2, 0.25}}, 1},
    {"NaNChangesNothingWhenFull", 1, {{1, 0.5}, {2, kNaN}}, {{1, 0.5}}, 1},
    {"K1KeepsTheFirstAmongEquals", 1, {{4, 0.5}, {5, 0.5}, {6, 0.5}}, {{4, 0.5}}, 1},
    {"K1KeepsTheNearest", 1, {{1, 0.9}, {2, 0.1}, {3, 0.5}, {4, 0.1}}, {{2, 0.1}}, 2},
    {"CountsEveryReplacement", 2, {{1, 0.9}, {2, 0.8}, {3, 0.7}, {4, 0.6}}, {{3, 0.7}, {4, 0.6}}, 4},
    {"NearerThanAllKeptReplacesTheFarthest",
     3,
     {{1, 0.3}, {2, 0.2}, {3, 0.1}, {4, 0.0}},
     {{2, 0.2}, {3, 0.1}, {4, 0.0}},
     4},
    {"EqualDistancesBelowTheTopAllEnter", 2, {{1, 0.5}, {2, 0.5}, {3, 0.5}}, {{1, 0.5}, {2, 0.5}}, 2},
    {"LargestDoubleIsNotTaken", 1, {{1, DBL_MAX}}, {kPlaceholder}, 0},
    {"InfinityIsNotTaken", 2, {{1, kInf}, {2, 1.0}}, {kPlaceholder, {2, 1.0}}, 1},
};

class PointNeighborsAddTest : public testing::TestWithParam<AddCase> {};

TEST_P(PointNeighborsAddTest, KeepsTheKNearestStrictly) {
  const AddCase& c = GetParam();
  KnnPointNeighbors heap(c.k);
  for (const Neighbor& offer : c.offers) {
    heap.Add(offer.id, offer.distance);
    // Checked after every offer, because an Add must replace an entry rather than grow the heap,
    // even while placeholders remain.
    ASSERT_EQ(heap.heap.size(), c.k) << "the heap keeps exactly k entries";
  }
  EXPECT_EQ(heap.GetHeapAdditions(), c.additions);
  EXPECT_EQ(heap.TopDistance(), c.kept.front().distance);
  const std::vector<Neighbor> taken = Enumerate(heap);
  ExpectFarthestFirst(taken);
  // Both sides are put in canonical order because the pop order among equal distances is not part
  // of this check; which ids were kept still is.
  EXPECT_EQ(Canonical(taken), Canonical(c.kept));
  EXPECT_EQ(heap.GetHeapAdditions(), c.additions) << "enumerating counts nothing";
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PointNeighborsAddTest, testing::ValuesIn(kAddCases),
                         [](const testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

TEST(PointNeighborsTest, StartsWithKPlaceholders) {
  KnnPointNeighbors heap(4);
  EXPECT_EQ(heap.TopDistance(), DBL_MAX);
  EXPECT_EQ(heap.GetHeapAdditions(), 0u);
  // The stripe range starts inverted, lowest above highest, so taking a minimum and a maximum with
  // any first stripe sets both ends.
  EXPECT_EQ(heap.lowestStripe, UINT64_MAX);
  EXPECT_EQ(heap.highestStripe, 0u);
  EXPECT_EQ(Enumerate(heap), std::vector<Neighbor>(4, kPlaceholder));
}

TEST(PointNeighborsTest, MoveKeepsEntriesAndCounters) {
  KnnPointNeighbors source(2);
  source.Add(3, 0.5);
  source.lowestStripe = 7;
  source.highestStripe = 9;
  KnnPointNeighbors moved(std::move(source));
  EXPECT_EQ(moved.GetHeapAdditions(), 1u);
  EXPECT_EQ(moved.lowestStripe, 7u);
  EXPECT_EQ(moved.highestStripe, 9u);
  EXPECT_EQ(Enumerate(moved), (std::vector<Neighbor>{kPlaceholder, {3, 0.5}}));
}

// Restoring after taking all entries, or only the first few, leaves a valid
// heap with the same entries: a later Add still replaces the farthest.
TEST(PointNeighborsTest, RestoreAfterFullAndPartialEnumeration) {
  // Taking 0 restores from an empty list, and taking 5 rebuilds the heap from nothing.
  for (size_t takeCount : {size_t{0}, size_t{1}, size_t{3}, size_t{5}}) {
    SCOPED_TRACE("taking " + std::to_string(takeCount) + " of 5");
    KnnPointNeighbors heap(5);
    const double distances[] = {0.4, 0.9, 0.1, 0.7, 0.3, 0.8, 0.2};
    // The first five offers replace placeholders, then 0.8 evicts 0.9 and 0.2 evicts 0.8. All
    // seven count as additions, and 0.7 is left as the farthest.
    for (uint32_t i = 0; i < 7; ++i) heap.Add(i + 1, distances[i]);
    const std::vector<Neighbor> before = Enumerate(heap);
    ASSERT_EQ(before, (std::vector<Neighbor>{{4, 0.7}, {1, 0.4}, {5, 0.3}, {7, 0.2}, {3, 0.1}}));

    std::vector<Neighbor> taken;
    for (size_t i = 0; i < takeCount; ++i) taken.push_back(heap.Next());
    EXPECT_EQ(taken, std::vector<Neighbor>(before.begin(), before.begin() + takeCount));
    heap.Restore(taken);
    EXPECT_EQ(heap.GetHeapAdditions(), 7u);
    EXPECT_EQ(Enumerate(heap), before);

    // 0.05 must evict id 4 at 0.7. A Restore that left the wrong entry on top would lose another
    // neighbour here.
    heap.Add(8, 0.05);
    EXPECT_EQ(Enumerate(heap), (std::vector<Neighbor>{{1, 0.4}, {5, 0.3}, {7, 0.2}, {3, 0.1}, {8, 0.05}}));
  }
}

// Points are not read: element i belongs to the i-th point whatever its id.
TEST(CreateNeighborsContainerTest, OneHeapOfKPlaceholdersPerInputPoint) {
  // Repeated and zero ids show that a heap is found by the point's index alone.
  const std::vector<Point> input = {{7, 0.0, 0.0}, {7, 1.0, 1.0}, {0, 2.0, 2.0}};
  auto container = CreateNeighborsContainer(input, 3);
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->size(), 3u);
  ASSERT_EQ(container->K(), 3u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(container->Entries(0)) % 64, 0u) << "storage starts on a cache line";
  for (size_t i = 0; i < container->size(); ++i) {
    // Heap i starts exactly k entries after heap i - 1, with no padding, so only the first heap is
    // sure to start on a cache line.
    EXPECT_EQ(container->Entries(i), container->Entries(0) + 3 * i) << "heaps lie side by side";
    EXPECT_EQ(container->at(i).GetHeapAdditions(), 0u);
    EXPECT_EQ(PoppedEntries(*container, i), std::vector<Neighbor>(3, kPlaceholder)) << "heap " << i;
  }
  EXPECT_THROW(container->at(3), std::out_of_range);
}

// The parallel forms fill the block in pieces on their own loops: every heap
// must end as the serial fill leaves it, including the last, shorter block.
TEST(CreateNeighborsContainerTest, ParallelFillsEqualTheSerialOne) {
  // 49157 points, five more than three times 16384, so the count does not divide evenly into
  // blocks of that size.
  const std::vector<Point> input((1 << 14) * 3 + 5, Point{1, 0.0, 0.0});
  // Built by a lambda called on the spot, since unique_ptr elements cannot be copied out of an
  // initializer list.
  const std::vector<std::unique_ptr<NeighborsContainer>> filled = [&] {
    std::vector<std::unique_ptr<NeighborsContainer>> all;
    all.push_back(CreateNeighborsContainerWith<OmpDynamicLoop>(input, 2));
    all.push_back(CreateNeighborsContainerWith<TbbLoop>(input, 2));
    return all;
  }();
  for (const auto& container : filled) {
    ASSERT_EQ(container->size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      ASSERT_EQ(container->HeapAdditions(i), 0u) << "heap " << i;
      ASSERT_EQ(container->Entries(i)[0], kPlaceholder) << "heap " << i;
      ASSERT_EQ(container->Entries(i)[1], kPlaceholder) << "heap " << i;
    }
  }
}

// Blocks of several huge pages start on one (the kernel may then back them by
// huge pages) and are filled like any other.
TEST(CreateNeighborsContainerTest, LargeBlocksStartOnAHugePage) {
  // 300000 entries of 16 bytes span more than two pages of 2 MiB.
  const std::vector<Point> input(300000, Point{1, 0.0, 0.0});  // 4.8 MB of entries at k = 1
  auto container = CreateNeighborsContainerWith<TbbLoop>(input, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(container->Entries(0)) % (uintptr_t{2} << 20), 0u);
  for (uint64_t i : {uint64_t{0}, uint64_t{150000}, uint64_t{299999}}) {
    EXPECT_EQ(container->Entries(i)[0], kPlaceholder) << "heap " << i;
    EXPECT_EQ(container->HeapAdditions(i), 0u) << "heap " << i;
  }
}

// A heap of the block and a priority-queue heap offered the same candidates,
// ties and placeholders included, hold the same array and the same count.
TEST(CreateNeighborsContainerTest, BlockHeapsArrangeAsThePriorityQueue) {
  // Declared outside the loop over k, so each k continues the sequence and sees different
  // candidates.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> distance(0, 6);  // few values: many ties
  for (uint64_t k : {1u, 2u, 3u, 7u, 16u, 50u}) {
    auto container = CreateNeighborsContainer({{1, 0.0, 0.0}}, k);
    KnnPointNeighbors queue(k);
    for (uint32_t id = 1; id <= 400; ++id) {
      // Multiples of 0.25 from 0 to 1.5 are exact in binary, so ties are true equalities.
      const double d = distance(rng) * 0.25;
      container->at(0).Add(id, d);
      queue.Add(id, d);
    }
    const std::vector<Neighbor>& expected = queue.heap.Entries();
    // Compared slot by slot without sorting, because the arrangement decides which of several
    // equally far entries is evicted next.
    EXPECT_EQ(std::vector<Neighbor>(container->Entries(0), container->Entries(0) + k), expected) << "k " << k;
    EXPECT_EQ(container->at(0).GetHeapAdditions(), queue.GetHeapAdditions()) << "k " << k;
  }
}

// With no points the block needs no entries, so even a k of UINT64_MAX must not raise the
// allocation error.
TEST(CreateNeighborsContainerTest, EmptyInputMakesNoHeapWhateverK) {
  for (uint64_t k : {uint64_t{1}, uint64_t{1} << 40, UINT64_MAX}) {
    auto container = CreateNeighborsContainer({}, k);
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->empty()) << "k " << k;
  }
}

// Two heaps of UINT64_MAX entries exceed a 64-bit count. The request must end in the allocation
// error, not wrap round to a smaller block.
TEST(CreateNeighborsContainerTest, KBeyondTheLargestVectorSize) {
  const std::vector<Point> input = {{1, 0.0, 0.0}, {2, 0.5, 0.5}};
  EXPECT_EQ(ErrorText([&] { CreateNeighborsContainer(input, UINT64_MAX); }),
            "Cannot allocate memory for neighbors container.");
}

// 2 * 2^40 entries of 16 bytes make 32 TiB, a size that 64-bit arithmetic holds, so here the
// allocation itself has to fail.
TEST(CreateNeighborsContainerTest, KBeyondTheMemory) {
  if (!kAllocationFailureThrows) GTEST_SKIP() << "SKIPPED under the address sanitizer, which aborts on it";
  const std::vector<Point> input = {{1, 0.0, 0.0}, {2, 0.5, 0.5}};
  EXPECT_EQ(ErrorText([&] { CreateNeighborsContainer(input, uint64_t{1} << 40); }),
            "Cannot allocate memory for neighbors container.");
}

class HeapStatisticsTest : public testing::Test {
 protected:
  // A result whose heaps carry the given addition counts.
  AllKnnResult& ResultWithAdditions(const std::vector<uint64_t>& additions) {
    std::vector<Point> input;
    for (size_t i = 0; i < additions.size(); ++i) input.push_back({static_cast<uint32_t>(i + 1), 0.0, 0.0});
    result_.neighborsContainer = CreateNeighborsContainer(input, 2);
    // Counters are set directly, without offering neighbours, so a case can use counts such as
    // 2^40 that no test could reach through Add.
    for (size_t i = 0; i < additions.size(); ++i) result_.neighborsContainer->HeapAdditions(i) = additions[i];
    return result_;
  }

  // Must stay declared before result_, which is constructed from it; members are initialised in
  // declaration order.
  AllKnnProblem problem_{"input.txt", "training.txt", 2};
  AllKnnResult result_{problem_, "stats"};
};

TEST_F(HeapStatisticsTest, MinMaxTotalAndAverage) {
  struct Case {
    std::vector<uint64_t> additions;
    uint64_t min, max, total;
    double avg;
  };
  // The last case sums to 2^41 + 1, which would be cut short in a 32-bit total.
  const Case cases[] = {
      {{3, 0, 5}, 0, 5, 8, 8.0 / 3.0},
      {{4}, 4, 4, 4, 4.0},
      {{uint64_t{1} << 40, 1, uint64_t{1} << 40},
       1,
       uint64_t{1} << 40,
       (uint64_t{1} << 41) + 1,
       static_cast<double>((uint64_t{1} << 41) + 1) / 3.0},
  };
  for (const Case& c : cases) {
    // All cases share one result, so old statistics must not leak: after the first case, a minimum
    // of 0 and a maximum of 5 would both be wrong for the single count 4.
    AllKnnResult& result = ResultWithAdditions(c.additions);
    for (int call = 1; call <= 2; ++call) {  // a second call starts afresh
      result.CalcHeapStatistics();
      EXPECT_EQ(result.minHeapAdditions, c.min) << "call " << call;
      EXPECT_EQ(result.maxHeapAdditions, c.max) << "call " << call;
      EXPECT_EQ(result.totalHeapAdditions, c.total) << "call " << call;
      EXPECT_DOUBLE_EQ(result.avgHeapAdditions, c.avg) << "call " << call;
    }
  }
}

// With no heaps, minimum and maximum keep their opposite extremes and the average is NaN, which
// has to be tested with isnan because NaN equals nothing, itself included.
TEST_F(HeapStatisticsTest, EmptyContainer) {
  AllKnnResult& result = ResultWithAdditions({});
  result.CalcHeapStatistics();
  EXPECT_EQ(result.minHeapAdditions, UINT64_MAX);
  EXPECT_EQ(result.maxHeapAdditions, 0u);
  EXPECT_EQ(result.totalHeapAdditions, 0u);
  EXPECT_TRUE(std::isnan(result.avgHeapAdditions));
}

}  // namespace
