// The sweep's fast paths against the operations they stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <queue>
#include <random>
#include <vector>

#include "algorithms/stripe_point_search.h"
#include "algorithms/two_sided_sweep.h"
#include "knn/point_neighbors.h"

namespace {

// The in-place replacement must leave every heap exactly as a plain
// std::priority_queue's pop() then push() does, tie order included, since the
// kept identifiers among equal distances follow from the arrangement.
TEST(NeighborHeapTest, ReplaceTopArrangesTheHeapAsPopThenPush) {
  using PlainHeap = std::priority_queue<Neighbor, std::vector<Neighbor>, NeighborComparer>;
  std::mt19937_64 rng(71);
  for (uint64_t k = 1; k <= 40; ++k) {
    for (int distinctDistances : {3, 1000000}) {
      std::uniform_int_distribution<int> distance(0, distinctDistances);
      // Starting with k entries at DBL_MAX makes top() valid from the first id, since every drawn
      // distance is smaller.
      PlainHeap plain(NeighborComparer(), std::vector<Neighbor>(k, Neighbor{0, DBL_MAX}));
      KnnPointNeighbors neighbors(k);
      uint64_t plainAdditions = 0;
      for (uint32_t id = 1; id <= 400; ++id) {
        const double d = distance(rng);
        // The test is strict: with k=1 and distances 2 then 2, the second is rejected, the first
        // id stays and the count remains 1.
        if (plain.top().distance > d) {
          plain.pop();
          plain.push(Neighbor{id, d});
          ++plainAdditions;
        }
        neighbors.Add(id, d);
        ASSERT_EQ(neighbors.heapAdditions, plainAdditions) << "k=" << k << " id=" << id;
      }
      // Draining both heaps exposes their arrangement, because it decides the order in which equal
      // distances come out.
      for (size_t i = 0; i < k; ++i) {
        ASSERT_TRUE(neighbors.HasNext());
        const Neighbor got = neighbors.Next();
        EXPECT_EQ(got.id, plain.top().id) << "k=" << k << " entry " << i;
        EXPECT_EQ(got.distance, plain.top().distance) << "k=" << k << " entry " << i;
        plain.pop();
      }
    }
  }
}

TEST(LowerBoundByXTest, FindsWhatStdLowerBoundFinds) {
  std::mt19937_64 rng(72);
  for (size_t n = 0; n <= 70; ++n) {
    // About three points share each x, so runs of duplicates test that the first of them is found.
    std::uniform_int_distribution<int> coordinate(0, static_cast<int>(n / 3) + 1);
    std::vector<Point> T;
    for (size_t i = 0; i < n; ++i) T.push_back(Point{static_cast<uint32_t>(i + 1), coordinate(rng) * 0.5, 0.0});
    std::sort(T.begin(), T.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    // Queries step by 0.25, half the point spacing, so they fall both on and between coordinates.
    // For n=70 points reach at most 12 and queries run from -0.25 to 12.5, past both ends. These
    // multiples are exact in a double, so equal values compare equal.
    for (int q = -1; q <= static_cast<int>(n / 3) * 2 + 4; ++q) {
      const double x = q * 0.25;
      const auto expected = std::lower_bound(T.begin(), T.end(), x, [](const Point& p, double v) { return p.x < v; });
      EXPECT_EQ(LowerBoundByX(T.data(), n, x), static_cast<size_t>(expected - T.begin())) << "n=" << n << " x=" << x;
    }
  }
}

// The galloping finder must give the bisection's position for every query of
// an ascending sequence, on several stripes used in turns (each keeping its
// own position): repeated x values, queries before the first and past the
// last point, runs of equal queries, jumps of every length, empty stripes.
TEST(AscendingStartsTest, FindsWhatStdLowerBoundFinds) {
  std::mt19937_64 rng(73);
  std::vector<std::vector<Point>> stripes;
  for (size_t n : {0, 1, 2, 3, 7, 64, 300}) {
    std::uniform_int_distribution<int> coordinate(0, static_cast<int>(n / 2) + 1);
    std::vector<Point> stripe;
    for (size_t i = 0; i < n; ++i) stripe.push_back(Point{static_cast<uint32_t>(i + 1), coordinate(rng) * 0.5, 0.0});
    std::sort(stripe.begin(), stripe.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    stripes.push_back(stripe);
  }
  for (int maxJump : {0, 1, 3, 40, 400}) {
    AscendingStarts starts(stripes.size());
    std::uniform_int_distribution<int> jump(0, maxJump);
    std::uniform_int_distribution<size_t> pick(0, stripes.size() - 1);
    std::vector<int> queries(stripes.size(), -2);  // per stripe, in quarters: ascending
    for (int step = 0; step < 3000; ++step) {
      const size_t t = pick(rng);
      queries[t] += jump(rng);
      const double x = queries[t] * 0.25;
      const std::vector<Point>& T = stripes[t];
      const auto expected = std::lower_bound(T.begin(), T.end(), x, [](const Point& p, double v) { return p.x < v; });
      ASSERT_EQ(starts.Find(t, T.data(), T.size(), x), static_cast<size_t>(expected - T.begin()))
          << "stripe of " << T.size() << " x=" << x << " maxJump=" << maxJump;
    }
  }
}

}  // namespace
