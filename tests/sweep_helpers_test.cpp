// The sweep's fast paths against the operations they stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "algorithms/two_sided_sweep.h"

namespace {

// Entries of a heap in storage order, without disturbing it.
std::vector<Neighbor> EntriesOf(KnnPointNeighbors& neighbors) { return sweep_detail::HeapEntries::Of(neighbors.heap); }

// ReplaceTop must leave every heap exactly as PointNeighbors::Add does, tie
// order included, since the kept identifiers among equal distances follow
// from the arrangement.
TEST(ReplaceTopTest, ArrangesTheHeapAsAddDoes) {
  std::mt19937_64 rng(71);
  for (uint64_t k = 1; k <= 40; ++k) {
    for (int distinctDistances : {3, 1000000}) {
      std::uniform_int_distribution<int> distance(0, distinctDistances);
      KnnPointNeighbors viaAdd(k);
      KnnPointNeighbors viaReplace(k);
      for (uint32_t id = 1; id <= 400; ++id) {
        const double d = distance(rng);
        viaAdd.Add(id, d);
        if (viaReplace.TopDistance() > d) sweep_detail::ReplaceTop(viaReplace, id, d);
        ASSERT_EQ(viaReplace.heapAdditions, viaAdd.heapAdditions) << "k=" << k << " id=" << id;
      }
      const std::vector<Neighbor> a = EntriesOf(viaAdd);
      const std::vector<Neighbor> b = EntriesOf(viaReplace);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id) << "k=" << k << " entry " << i;
        EXPECT_EQ(a[i].distance, b[i].distance) << "k=" << k << " entry " << i;
      }
    }
  }
}

TEST(LowerBoundByXTest, FindsWhatStdLowerBoundFinds) {
  std::mt19937_64 rng(72);
  for (size_t n = 0; n <= 70; ++n) {
    std::uniform_int_distribution<int> coordinate(0, static_cast<int>(n / 3) + 1);
    std::vector<Point> T;
    for (size_t i = 0; i < n; ++i) T.push_back(Point{static_cast<uint32_t>(i + 1), coordinate(rng) * 0.5, 0.0});
    std::sort(T.begin(), T.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    for (int q = -1; q <= static_cast<int>(n / 3) * 2 + 4; ++q) {
      const double x = q * 0.25;
      const auto expected = std::lower_bound(T.begin(), T.end(), x, [](const Point& p, double v) { return p.x < v; });
      EXPECT_EQ(LowerBoundByX(T.data(), n, x), static_cast<size_t>(expected - T.begin())) << "n=" << n << " x=" << x;
    }
  }
}

}  // namespace
