// The shares of the external variants' memory budget.
#include "external/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace memory_budget;

TEST(MemoryBudgetTest, WindowBudgetIsNineTenthsRoundedDown) {
  struct Case {
    uint64_t megabytes;
    uint64_t expected;
  };
  constexpr uint64_t kLargest = (uint64_t{1} << 44) - 1;
  constexpr Case kCases[] = {
      {426, 402'024'038},
      {427, 402'967'756},
      {1024, 966'367'641},
      {1, 943'718},
      {0, 0},
      // megabytes * 9 << 20 would wrap here; the budget is still nine tenths.
      {kLargest, static_cast<uint64_t>((static_cast<unsigned __int128>(kLargest) << 20) * 9 / 10)},
  };
  for (const Case& c : kCases) EXPECT_EQ(WindowBudget(c.megabytes), c.expected) << c.megabytes << " MiB";
}

TEST(MemoryBudgetTest, ReserveAndStripeCosts) {
  EXPECT_EQ(WindowReserve(100, 5, 0, 0), 402'657'984u);
  EXPECT_EQ(WindowReserve(0, 1, 0, 0), 402'653'184u);
  // A pending heap costs 16k + 76 bytes, a pending point 92.
  EXPECT_EQ(WindowReserve(2, 3, 5, 4), 96u + 124u * 5 + 92u * 4 + 402'653'184u);
  EXPECT_EQ(FirstPassStripeCost(10, 3, 4), 3u * 232 + 7u * 24);
  EXPECT_EQ(FirstPassStripeCost(1, 0, 7), 168u);
  EXPECT_EQ(SecondPassStripeCost(5), 120u);
  // 427 MiB is the smallest budget that leaves room beside the fixed reserve.
  EXPECT_LT(WindowBudget(426), WindowReserve(0, 1, 0, 0));
  EXPECT_EQ(WindowBudget(427) - WindowReserve(0, 1, 0, 0), 314'572u);
}

TEST(MemoryBudgetTest, SplitSortBudgetStopsAtZero) {
  struct Case {
    uint64_t megabytes;
    uint64_t expected;
  };
  constexpr Case kCases[] = {
      {1024, 768 * kMiB}, {257, kMiB}, {256, 0}, {255, 0}, {1, 0}, {0, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(SplitSortBudget(c.megabytes), c.expected) << c.megabytes << " MiB";
}

TEST(MemoryBudgetTest, FinalSortBudget) {
  EXPECT_EQ(FinalSortBudget(1024, 100), 1'073'741'824u - 402'653'184u - 4'800u);
  EXPECT_EQ(FinalSortBudget(427, 0), 43 * kMiB);
  // Whenever a window fits, the final sort keeps at least a tenth of the budget.
  EXPECT_GE(FinalSortBudget(427, 6553), 427 * kMiB - WindowBudget(427));
}

}  // namespace
