// Which stripes the outward stripe walk enters and where it records its ends.
// A walk that runs too far still finds the same neighbours, so only the visit
// order and the recorded ends show such a fault.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "algorithms/stripe_point_search.h"
#include "test_util.h"

namespace {

// Eight stripes of height 1/8; every gap below is a multiple of 1/32, so its
// square is exact.
std::vector<StripeBoundary> EighthStripes() {
  std::vector<StripeBoundary> boundaries;
  for (int i = 0; i < 8; ++i) boundaries.push_back({i / 8.0, (i + 1) / 8.0});
  return boundaries;
}

// A heap of k = 1 whose top is `top`.
KnnPointNeighbors HeapWithTop(double top) {
  KnnPointNeighbors heap(1);
  heap.Add(99, top);
  return heap;
}

const char* Name(WalkEnd end) { return end == WalkEnd::kEdge ? "edge" : "gap"; }

struct WalkCase {
  const char* name;
  int stripes;     // the first `stripes` of EighthStripes()
  double y;        // of the query point
  ptrdiff_t down;  // first stripe downward
  ptrdiff_t up;    // first stripe upward
  double top;      // the heap's top distance before the walk
  int tightenAt;   // entering this stripe adds a neighbour at distance tightenTo (-1: never)
  double tightenTo;
  std::vector<size_t> visits;
  WalkEnd downEnd;
  WalkEnd upEnd;
};

// Query points of stripe 4: y = 17/32 (gaps down 1/32, 5/32, 9/32, 13/32;
// up 3/32, 7/32, 11/32) and y = 19/32 (down 3/32, 7/32, ...; up 1/32, 5/32,
// 9/32); of stripe 2: y = 10/32 (down 2/32, 6/32; up 2/32, 6/32, 10/32, ...).
const WalkCase kWalkCases[] = {
    {"single stripe, nowhere to go", 1, 0.0625, -1, 1, DBL_MAX, -1, 0, {}, WalkEnd::kEdge, WalkEnd::kEdge},
    {"home only: both first gaps too wide", 8, 17 / 32.0, 3, 5, 0.0005, -1, 0, {}, WalkEnd::kGap, WalkEnd::kGap},
    {"a gap equal to the top closes",
     8,
     17 / 32.0,
     3,
     5,
     (1 / 32.0) * (1 / 32.0),
     -1,
     0,
     {},
     WalkEnd::kGap,
     WalkEnd::kGap},
    {"down closes first", 8, 19 / 32.0, 3, 5, 0.03, -1, 0, {3, 5, 6}, WalkEnd::kGap, WalkEnd::kGap},
    {"up closes first", 8, 17 / 32.0, 3, 5, 0.03, -1, 0, {3, 5, 2}, WalkEnd::kGap, WalkEnd::kGap},
    {"placeholders reach both edges",
     8,
     17 / 32.0,
     3,
     5,
     DBL_MAX,
     -1,
     0,
     {3, 5, 2, 6, 1, 7, 0},
     WalkEnd::kEdge,
     WalkEnd::kEdge},
    {"down reaches stripe 0, up closes", 8, 10 / 32.0, 1, 3, 0.05, -1, 0, {1, 3, 0, 4}, WalkEnd::kEdge, WalkEnd::kGap},
    {"a nearer neighbour closes the next step at once",
     8,
     17 / 32.0,
     3,
     5,
     DBL_MAX,
     3,
     0.0005,
     {3},
     WalkEnd::kGap,
     WalkEnd::kGap},
    {"upward only from stripe 0", 8, -1 / 32.0, -1, 0, 0.2, -1, 0, {0, 1, 2, 3}, WalkEnd::kEdge, WalkEnd::kGap},
    {"downward only from stripe 7",
     8,
     33 / 32.0,
     7,
     8,
     DBL_MAX,
     -1,
     0,
     {7, 6, 5, 4, 3, 2, 1, 0},
     WalkEnd::kEdge,
     WalkEnd::kEdge},
};

TEST(StripeWalkTest, EntersExactlyTheStripesWhoseGapIsBelowTheTop) {
  for (const WalkCase& c : kWalkCases) {
    std::vector<StripeBoundary> boundaries = EighthStripes();
    boundaries.resize(static_cast<size_t>(c.stripes));
    KnnPointNeighbors heap = HeapWithTop(c.top);
    std::vector<size_t> visits;
    const Point p{1, 0.5, c.y};
    const WalkEnds ends = WalkStripes(p, boundaries, c.down, c.up, heap, [&](size_t t, double) {
      visits.push_back(t);
      if (static_cast<int>(t) == c.tightenAt) heap.Add(7, c.tightenTo);
    });
    EXPECT_EQ(visits, c.visits) << c.name;
    EXPECT_STREQ(Name(ends.down), Name(c.downEnd)) << c.name;
    EXPECT_STREQ(Name(ends.up), Name(c.upEnd)) << c.name;
  }
}

// The gap term handed to a neighbouring stripe's sweep is the squared gap
// that its entry test compared with the top.
TEST(StripeWalkTest, SweepsEachStripeWithItsSquaredGap) {
  KnnPointNeighbors heap = HeapWithTop(DBL_MAX);
  std::vector<double> gaps;
  WalkStripes(Point{1, 0.5, 17 / 32.0}, EighthStripes(), 3, 5, heap,
              [&](size_t, double gap2) { gaps.push_back(gap2); });
  auto squared = [](double thirtySeconds) { return (thirtySeconds / 32) * (thirtySeconds / 32); };
  EXPECT_EQ(gaps, (std::vector<double>{squared(1), squared(3), squared(5), squared(7), squared(9), squared(11),
                                       squared(13)}));
}

struct MarkCase {
  const char* name;
  enum { kOwn, kUpward, kDownward } search;
  size_t home;  // own point: its window-local stripe
  double y;
  double top;
  uint64_t lowestBefore, highestBefore;
  uint64_t lowest, highest;
};

// A window of the eight stripes as stripes 10 to 17 of a run of 30, with
// empty training stripes, so the top stays as set.
const MarkCase kMarkCases[] = {
    {"own point, walk reaches both window edges", MarkCase::kOwn, 4, 17 / 32.0, DBL_MAX, UINT64_MAX, 0, 10, 17},
    {"own point, both directions closed by a gap", MarkCase::kOwn, 4, 17 / 32.0, 0.03, UINT64_MAX, 0, 0, 29},
    {"own point, down to the edge, up closed", MarkCase::kOwn, 2, 10 / 32.0, 0.05, UINT64_MAX, 0, 10, 29},
    {"own point in the first stripe, up closed at once", MarkCase::kOwn, 0, 1 / 32.0, 0.0001, UINT64_MAX, 0, 10, 29},
    {"own point in the last stripe, down closed at once", MarkCase::kOwn, 7, 255 / 256.0, 0.0001, UINT64_MAX, 0, 0, 17},
    {"pending upward to the window's top", MarkCase::kUpward, 0, -1 / 32.0, DBL_MAX, 3, 9, 3, 17},
    {"pending upward closed inside the window", MarkCase::kUpward, 0, -1 / 32.0, 0.2, 3, 9, 3, 29},
    {"pending downward to the window's bottom", MarkCase::kDownward, 0, 33 / 32.0, DBL_MAX, 18, 29, 10, 29},
    {"pending downward closed inside the window", MarkCase::kDownward, 0, 21 / 32.0, 0.03, 15, 29, 0, 29},
};

TEST(StripeWalkTest, WindowSearchesRecordWhereEachDirectionEnded) {
  std::vector<std::vector<Point>> input(8), training(8);
  std::vector<StripeBoundary> boundaries = EighthStripes();
  const StripeData window{&input, &training, &boundaries};
  const StripeWindowBounds bounds{10, 17, 30};
  for (const MarkCase& c : kMarkCases) {
    KnnPointNeighbors heap = HeapWithTop(c.top);
    heap.lowestStripe = c.lowestBefore;
    heap.highestStripe = c.highestBefore;
    const Point p{1, 0.5, c.y};
    if (c.search == MarkCase::kOwn) {
      SearchPointInWindow(p, c.home, window, bounds, heap);
    } else {
      ContinuePointInWindow(p, c.search == MarkCase::kDownward, window, bounds, heap);
    }
    EXPECT_EQ(heap.lowestStripe, c.lowest) << c.name;
    EXPECT_EQ(heap.highestStripe, c.highest) << c.name;
  }
}

}  // namespace
