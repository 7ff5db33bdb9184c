// What a result puts out: the number format of console and report, the
// statistics line and report row, the neighbour file, free file names and the
// comparison with a reference result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/punct_facet.h"
#include "app/run_report.h"
#include "knn/all_knn_result.h"
#include "knn/neighbor_file.h"
#include "knn/output_file.h"
#include "test_util.h"

namespace {

// What a heap of k slots holds where no neighbour was offered: it prints as NULL followed by
// DBL_MAX in six significant digits, 1.79769e+308.
constexpr Neighbor kPlaceholder{0, DBL_MAX};

// Identifiers run from 1 in dataset order, so heap i belongs to point i + 1. The coordinates stay
// zero because no search runs here; distances come from the offers alone.
std::vector<Point> InputPoints(size_t n) {
  std::vector<Point> points;
  for (size_t i = 0; i < n; ++i) points.push_back({static_cast<uint32_t>(i + 1), 0.0, 0.0});
  return points;
}

// A result of `problem` whose heap i (of k entries) was offered `offers[i]`.
std::unique_ptr<AllKnnResult> MakeResult(AllKnnProblem& problem, uint64_t k,
                                         const std::vector<std::vector<Neighbor>>& offers,
                                         const std::string& name = "bruteforce_serial") {
  // The k parameter is separate from the problem's own k, so a result and a reference for one
  // problem can have heaps of different sizes.
  auto result = std::make_unique<AllKnnResult>(problem, name);
  // One heap is made per input point, so the caller must fill the problem's dataset before this
  // call.
  result->neighborsContainer = CreateNeighborsContainer(problem.GetInputDataset(), k);
  // There may be fewer offers than points; the remaining heaps then keep only placeholders. More
  // offers than points would index past the last heap.
  for (size_t i = 0; i < offers.size(); ++i) {
    for (const Neighbor& n : offers[i]) result->neighborsContainer->at(i).Add(n.id, n.distance);
  }
  // Has to follow the last Add, or the statistics would miss additions.
  result->CalcHeapStatistics();
  return result;
}

// Every heap's entries in a canonical order (farthest first, ties by id) and
// its addition count: what must survive any enumeration.
using HeapContents = std::vector<std::pair<std::vector<Neighbor>, uint64_t>>;
// Used as a snapshot before and after a call: two snapshots are equal only if entries and addition
// counts both match, whatever order the heap pops equal distances in.
HeapContents Contents(const AllKnnResult& result) {
  HeapContents contents;
  const NeighborsContainer& heaps = *result.neighborsContainer;
  for (uint64_t i = 0; i < heaps.size(); ++i) {
    std::vector<Neighbor> taken = PoppedEntries(heaps, i);
    // Distances are swapped between the two tuples, which sorts them descending, while identifiers
    // stay ascending: {6, 1.0}, {5, 1.0}, {4, 2.0} becomes 4, 5, 6.
    std::sort(taken.begin(), taken.end(), [](const Neighbor& a, const Neighbor& b) {
      return std::tie(b.distance, a.id) < std::tie(a.distance, b.id);
    });
    contents.emplace_back(taken, heaps.HeapAdditions(i));
  }
  return contents;
}

// --- Number format -----------------------------------------------------------

TEST(NumberFormatTest, CommaDecimalPointAndDotThousands) {
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> write;
    const char* expected;
  };
  // Grouping must start at four digits (999 stays bare) and apply to the integer part of fixed
  // numbers too. The bool row shows that flags print as digits, as the report needs for its
  // allocation error column.
  const Case cases[] = {
      {"integer", [](std::ostream& o) { o << uint64_t{1234567}; }, "1.234.567"},
      {"million", [](std::ostream& o) { o << uint64_t{1000000}; }, "1.000.000"},
      {"small integer", [](std::ostream& o) { o << 999; }, "999"},
      {"largest 64-bit", [](std::ostream& o) { o << UINT64_MAX; }, "18.446.744.073.709.551.615"},
      {"fixed 3", [](std::ostream& o) { o << std::fixed << std::setprecision(3) << 1234.5; }, "1.234,500"},
      {"fixed 3 small", [](std::ostream& o) { o << std::fixed << std::setprecision(3) << 0.5; }, "0,500"},
      {"default", [](std::ostream& o) { o << 0.5; }, "0,5"},
      {"default exponent", [](std::ostream& o) { o << 3.2588e-05; }, "3,2588e-05"},
      {"bool", [](std::ostream& o) { o << true << false; }, "10"},
  };
  for (const Case& c : cases) {
    // A new stream for each case, because fixed and setprecision persist and would turn the later
    // default rows into fixed output, 0,5 into 0,500.
    std::ostringstream out;
    ImbueBenchmarkNumberFormat(out);
    c.write(out);
    EXPECT_EQ(out.str(), c.expected) << c.name;
  }
}

// --- Statistics line and report row -----------------------------------------

// A result with a figure in every column, so each column shows its source.
class FiguresResult : public AllKnnResult {
 public:
  using AllKnnResult::AllKnnResult;
  // The two durations differ from each other and from those set in the fixture, so a swapped
  // column changes the expected text.
  double GetCommitWindowDuration() const override { return 1.5; }
  double GetFinalSortingDuration() const override { return 2.25; }
  uint64_t GetNumFirstPassWindows() const override { return 2; }
  uint64_t GetNumSecondPassWindows() const override { return 3; }
  uint64_t GetNumberOfStripes() override { return 7; }
  // Above 999 on purpose, so the output also shows the thousands dot in this column.
  uint64_t GetNumPendingPoints() override { return 1234; }
  bool HasAllocationError() override { return true; }
};

// Console and report get the same format but separate buffers, since one writer fills both and
// each text is compared on its own.
class RunReportTest : public testing::Test {
 protected:
  // The figures only serve the formatting and need not fit together as real heap statistics. Fixed
  // and precision 3 stay set for every later write, so the average 12.3456 is rounded to 12,346.
  RunReportTest() {
    for (std::ostringstream* out : {&console_, &report_}) {
      ImbueBenchmarkNumberFormat(*out);
      *out << std::fixed << std::setprecision(3);
    }
    result_.totalDuration = 0.5;
    result_.sortingDuration = 0.25;
    result_.totalHeapAdditions = 1234567;
    result_.minHeapAdditions = 1;
    result_.maxHeapAdditions = 1000;
    result_.avgHeapAdditions = 12.3456;
  }

  // Declared before the result because members are constructed in this order and the result is
  // built from the problem.
  AllKnnProblem problem_{"input.txt", "training.txt", 3};
  FiguresResult result_{problem_, "figures"};
  std::ostringstream console_;
  std::ostringstream report_;
};

// The double spaces and the trailing space belong to the expected text; the line has no newline,
// so the difference summary can follow on it.
TEST_F(RunReportTest, StatisticsLine) {
  WriteStatisticsLine(console_, "Brute force", result_);
  EXPECT_EQ(console_.str(),
            "Brute force duration: 0,500 sorting 0,250 seconds  totalAdd: 1.234.567 minAdd: 1 maxAdd: 1.000 avgAdd: "
            "12,346 numStripes: 7 hasAllocationError: 1 numPendingPoints: 1.234 numFirstPassWindows: 2 "
            "numSecondPassWindows: 3 commitWindow: 1,500 seconds  finalSorting: 2,250 seconds ");
}

// The row ends after column 14 without a separator. WriteDifferences begins its report text with
// one and supplies the last two columns.
TEST_F(RunReportTest, ReportColumnsOneTo14) {
  WriteReportColumns(report_, "Brute force", result_);
  EXPECT_EQ(report_.str(), "Brute force;0,500;0,250;1.234.567;1;1.000;12,346;7;1;1.234;2;3;1,500;2,250");
}

// No heaps are attached and no statistics are calculated, so this also fixes the starting value of
// the plain fields at zero.
TEST_F(RunReportTest, BaseResultAnswersZeroForTheOptionalFigures) {
  AllKnnResult plain(problem_, "plain");
  WriteReportColumns(report_, "Plain", plain);
  EXPECT_EQ(report_.str(), "Plain;0,000;0,000;0;0;0;0,000;0;0;0;0;0;0,000;0,000");
}

// The 14 result columns plus the two for differences make 16, hence 15 separators. The count
// catches a column added to the header and the literal alike.
TEST_F(RunReportTest, HeaderHas16Columns) {
  const std::string header = kReportHeader;
  EXPECT_EQ(header,
            "Algorithm;Total Duration;Sorting Duration;Total Heap Additions;Min. Heap Additions;Max. Heap "
            "Additions;Avg. Heap Additions;NumberOfStripes;HasAllocationError;PendingPoints;NumFirstPassWindows;"
            "NumSecondPassWindows;CommitWindow Duration;Final Sorting Duration;Differences;First 5 different point "
            "ids");
  EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 15);
}

TEST_F(RunReportTest, DifferenceSummary) {
  struct Case {
    std::vector<unsigned long> ids;
    const char* console;
    const char* report;
  };
  // The full count is printed but only five identifiers are listed, in the order given: with
  // seven, 21 and 34 are left out and 1234 stays before 13. With none, the console drops the list
  // phrase while the report keeps its empty last column.
  const Case cases[] = {
      {{}, " 0 differences. ", ";0;"},
      {{4}, " 1 differences. First 5 different point ids: 4 ", ";1;4 "},
      {{2, 3, 5, 1234, 13, 21, 34},
       " 7 differences. First 5 different point ids: 2 3 5 1.234 13 ",
       ";7;2 3 5 1.234 13 "},
  };
  for (const Case& c : cases) {
    // Replacing the text leaves the locale and the format flags in place, so 1234 still prints as
    // 1.234 in later cases.
    console_.str("");
    report_.str("");
    WriteDifferences(console_, report_, c.ids);
    EXPECT_EQ(console_.str(), c.console) << c.ids.size() << " ids";
    EXPECT_EQ(report_.str(), c.report) << c.ids.size() << " ids";
  }
}

// --- Neighbour-file line ------------------------------------------------------

TEST(NeighborsLineTest, Format) {
  struct Case {
    uint32_t id;
    std::vector<Neighbor> farthestFirst;
    const char* expected;
  };
  // Unlike the console and report, the neighbour file uses a decimal point and no thousands dots.
  // The last row takes the largest 32-bit identifier and distances that need rounding, an exponent
  // or no fraction at all.
  const Case cases[] = {
      {7, {{12, 0.5}, {3, 0.25}}, "7\t(12 0.5)\t(3 0.25)"},
      {1, {kPlaceholder, kPlaceholder, {4, 0.125}}, "1\t(NULL 1.79769e+308)\t(NULL 1.79769e+308)\t(4 0.125)"},
      {4294967295u,
       {{4294967295u, 1234567.0}, {1, 1.0 / 3.0}, {2, 1e-7}, {3, 0.0}},
       "4294967295\t(4294967295 1.23457e+06)\t(1 0.333333)\t(2 1e-07)\t(3 0)"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The line comes back without a newline; the saved file has one after each line.
    AppendNeighborsLine(line, c.id, c.farthestFirst);
    EXPECT_EQ(line, c.expected);
  }
}

// Distances of every magnitude print as the classic stream's default format.
TEST(NeighborsLineTest, DistancesMatchTheClassicStreamFormat) {
  // The fixed seed makes repeated runs draw the same distances, so a failure can be reproduced.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  // At the low end the values are subnormal. The high end stops at 307 because a mantissa near 10
  // with exponent 308 would overflow to infinity.
  std::uniform_int_distribution<int> exponent(-320, 307);
  std::vector<Neighbor> neighbors;
  std::ostringstream expected;
  // A new stream takes the global locale, so the classic one is set explicitly to keep the
  // expected text independent of it.
  expected.imbue(std::locale::classic());
  expected << 9;
  for (uint32_t i = 1; i <= 2000; ++i) {
    const double d = mantissa(rng) * std::pow(10.0, exponent(rng));
    // Identifiers start at 1 and the distances are unsorted, so no entry is a placeholder and the
    // line must keep the order it was given.
    neighbors.push_back({i, d});
    expected << "\t(" << i << " " << d << ")";
  }
  std::string line;
  AppendNeighborsLine(line, 9, neighbors);
  EXPECT_EQ(line, expected.str());
}

// --- Free file names ----------------------------------------------------------

// Each call claims the name it returns by creating the file empty.
TEST(FreeFileNameTest, AddsTheFirstFreeNumberBeforeTheExtension) {
  // The working directory is declared after the temporary directory and so is destroyed first.
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  // Puts a gap in the numbering: the calls below must return run.txt, run_2.txt, then skip 3 and
  // return run_4.txt.
  WriteFile("run_3.txt", "earlier");
  EXPECT_EQ(FreeFileName("run", ".txt"), "run.txt");
  EXPECT_EQ(ReadFile("run.txt"), "");
  EXPECT_EQ(FreeFileName("run", ".txt"), "run_2.txt");
  EXPECT_EQ(FreeFileName("run", ".txt"), "run_4.txt");
  EXPECT_EQ(ReadFile("run_3.txt"), "earlier");
  std::filesystem::create_directory("results.csv");               // a directory takes the name too
  // An existence check that follows links would find nothing here and treat the name as free.
  std::filesystem::create_symlink("nowhere/x", "results_2.csv");  // and so does a dangling link
  EXPECT_EQ(FreeFileName("results", ".csv"), "results_3.csv");
  // The extension is part of the name, so the taken run.txt does not push this one to a number.
  EXPECT_EQ(FreeFileName("run", ".csv"), "run.csv");
  // A name that cannot be created is returned for the caller to report.
  EXPECT_EQ(FreeFileName("missing/run", ".txt"), "missing/run.txt");
}

// --- Neighbour file -------------------------------------------------------------

// The local time stamp of `seconds` since the epoch, as the file names use it.
std::string StampAt(std::time_t seconds) {
  // The stamp is always 14 digits wide, so stamps can be matched by a fixed pattern.
  std::tm local{};
  localtime_r(&seconds, &local);
  std::ostringstream text;
  text << std::put_time(&local, "%Y%m%d%H%M%S");
  return text.str();
}

class SaveToFileTest : public testing::Test {
 protected:
  // Three points, so each save without further setup writes three lines, even for heaps that were
  // offered nothing.
  SaveToFileTest() { *problem_.inputDataset = InputPoints(3); }

  // The files of the working directory whose names match `pattern`.
  std::vector<std::string> FilesMatching(const std::string& pattern) {
    std::vector<std::string> names;
    for (const std::string& name : ListDir(dir_.path())) {
      if (FullMatch(name, pattern)) names.push_back(name);
    }
    return names;
  }

  // Order matters: the working directory is entered through the path of the temporary directory,
  // so that one must exist first.
  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
  AllKnnProblem problem_{"input.txt", "training.txt", 2};
};

TEST_F(SaveToFileTest, OneLinePerInputPointFarthestFirst) {
  // The offers come nearest first for points 1 and 3, so the farthest-first lines below cannot
  // result from plain insertion order. Point 2 gets one offer for two slots and shows a
  // placeholder in front.
  auto result =
      MakeResult(problem_, 2, {{{3, 0.25}, {12, 0.5}}, {{5, 1.0 / 3.0}}, {{4294967295u, 1e-7}, {7, 123456789.0}}});
  result->totalDuration = 0.2345;
  const HeapContents before = Contents(*result);
  // The stamps taken before and after the save bracket the one in the file name, which avoids
  // guessing the second in which it was made.
  const std::string first = LocalTimeStamp();
  result->SaveToFile();
  const std::string last = LocalTimeStamp();

  // The pattern matches every name, so a leftover helper file would fail the count as well.
  const std::vector<std::string> files = FilesMatching(".*");
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> match;
  ASSERT_TRUE(FullMatch(files[0], "bruteforce_serial_([0-9]{14})_234\\.txt", &match)) << files[0];
  EXPECT_GE(match[0], first);
  EXPECT_LE(match[0], last);
  EXPECT_EQ(ReadFile(files[0]),
            "1\t(12 0.5)\t(3 0.25)\n"
            "2\t(NULL 1.79769e+308)\t(5 0.333333)\n"
            "3\t(7 1.23457e+08)\t(4294967295 1e-07)\n");
  // Writing has to enumerate the heaps, yet must leave their entries and addition counts as they
  // were.
  EXPECT_EQ(Contents(*result), before);
}

TEST_F(SaveToFileTest, WholeMillisecondsTruncated) {
  // Rounding would give 1 for 0.0009 s and 12346 for 12.3456789 s; truncation gives 0 and 12345.
  const std::pair<double, const char*> cases[] = {
      {0.2345, "234"}, {0.0009, "0"}, {2.0, "2000"}, {12.3456789, "12345"}, {0.0, "0"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [seconds, milliseconds] = cases[i];
    auto result = MakeResult(problem_, 1, {});
    // A name per case keeps each search to its own file: two of the cases end in 0 milliseconds
    // and would otherwise match one pattern.
    result->name = "run" + std::to_string(i);
    result->totalDuration = seconds;
    result->SaveToFile();
    EXPECT_EQ(FilesMatching(result->name + "_[0-9]{14}_" + milliseconds + "\\.txt").size(), 1u) << seconds << " s";
  }
}

TEST_F(SaveToFileTest, EmptyInputGivesAnEmptyFile) {
  // A separate problem, because the fixture's has three input points. The file must still be
  // created, with no content.
  AllKnnProblem empty("input.txt", "training.txt", 2);
  auto result = MakeResult(empty, 2, {});
  result->SaveToFile();
  const std::vector<std::string> files = FilesMatching("bruteforce_serial_.*");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(files[0]), "");
}

// A name that is taken (the same result name, second and milliseconds) gets
// "_2", then "_3"; the earlier files stay as they were.
TEST_F(SaveToFileTest, TakenNameIsNotReplaced) {
  // The save picks its own time stamp, so the names for every second from one before to five after
  // now are taken in advance. The first save then meets a taken name whichever of these seconds it
  // falls in.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (std::time_t t = now - 1; t <= now + 5; ++t) {
    taken.push_back("bruteforce_serial_" + StampAt(t) + "_7.txt");
    WriteFile(taken.back(), "earlier\n");
  }
  auto result = MakeResult(problem_, 1, {{{1, 0.5}}, {{1, 0.5}}, {{1, 0.5}}});
  // Gives the millisecond part 7 used in the names above.
  result->totalDuration = 0.007;
  result->SaveToFile();
  const std::vector<std::string> second = FilesMatching("bruteforce_serial_[0-9]{14}_7_2\\.txt");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(ReadFile(second[0]), "1\t(1 0.5)\n2\t(1 0.5)\n3\t(1 0.5)\n");

  result->SaveToFile();
  std::vector<std::string> added = FilesMatching("bruteforce_serial_[0-9]{14}_7_[0-9]+\\.txt");
  ASSERT_EQ(added.size(), 2u);
  // Removes the file of the first save, so that added[0] is the one from the second save.
  added.erase(std::find(added.begin(), added.end(), second[0]));
  // Within the same second the next free number is 3; a new second starts at 2.
  const bool sameSecond = added[0].compare(0, 32, second[0], 0, 32) == 0;
  // The 32 characters compared are the 18 of "bruteforce_serial_" and the 14 of the stamp. The
  // ending checked is six characters long, number and extension.
  EXPECT_EQ(added[0].substr(added[0].size() - 6), sameSecond ? "_3.txt" : "_2.txt") << added[0];
  for (const std::string& name : taken) EXPECT_EQ(ReadFile(name), "earlier\n") << name;
}

// --- Comparison -----------------------------------------------------------------

struct DiffCase {
  const char* name;
  // Heap size of the result; referenceK sets that of the reference, so the two lists may differ in
  // length.
  uint64_t k;
  std::vector<std::vector<Neighbor>> offers;
  uint64_t referenceK;
  std::vector<std::vector<Neighbor>> referenceOffers;
  // A distance must differ by more than this to count; an equal difference does not.
  double accuracy;
  // Point identifiers, starting at 1 and in dataset order, whereas the offers are indexed from 0.
  std::vector<unsigned long> expected;
};

// The two accuracy rows use 0.5 and 0.75, which are exact in binary, so their difference is
// exactly 0.25 and tests the boundary itself. A list of another length counts as a difference even
// where the shared entries agree, while two placeholders in the same position do not.
const DiffCase kDiffCases[] = {
    {"Identical",
     2,
     {{{1, 0.5}, {2, 0.25}}, {{3, 1.0}, {4, 2.0}}},
     2,
     {{{1, 0.5}, {2, 0.25}}, {{3, 1.0}, {4, 2.0}}},
     1e-15,
     {}},
    {"TiesWithOtherIdentifiersAreNoDifference",
     2,
     {{{1, 0.5}, {2, 0.25}}, {{3, 1.0}, {4, 1.0}}},
     2,
     {{{8, 0.5}, {9, 0.25}}, {{6, 1.0}, {5, 1.0}}},
     1e-15,
     {}},
    {"FarthestDiffers",
     2,
     {{{1, 0.5}, {2, 0.25}}, {{3, 1.0}, {4, 2.0}}},
     2,
     {{{1, 0.5}, {2, 0.25}}, {{3, 1.0}, {4, 2.5}}},
     1e-15,
     {2}},
    {"OnlyTheNearestDiffers",
     3,
     {{{1, 0.5}, {2, 0.25}, {3, 0.125}}, {{1, 0.5}, {2, 0.25}, {3, 0.125}}},
     3,
     {{{1, 0.5}, {2, 0.25}, {3, 0.1}}, {{1, 0.5}, {2, 0.25}, {3, 0.125}}},
     1e-15,
     {1}},
    {"DifferenceEqualToTheAccuracyIsNone", 1, {{{1, 0.5}}}, 1, {{{1, 0.75}}}, 0.25, {}},
    {"DifferenceAboveTheAccuracy", 1, {{{1, 0.5}}}, 1, {{{1, 0.75}}}, 0.2499, {1}},
    {"PlaceholdersCompareEqual", 3, {{{1, 0.5}}, {}}, 3, {{{2, 0.5}}, {}}, 1e-15, {}},
    {"PlaceholderAgainstANeighbour", 2, {{{1, 0.5}}}, 2, {{{1, 0.5}, {2, 0.75}}}, 1e-15, {1}},
    {"ReferenceHasMoreEntries", 2, {{{1, 0.5}, {2, 0.25}}}, 3, {{{1, 0.5}, {2, 0.25}, {3, 0.125}}}, 1e-15, {1}},
    {"ReferenceHasFewerEntries", 3, {{{1, 0.5}, {2, 0.25}, {3, 0.125}}}, 2, {{{1, 0.5}, {2, 0.25}}}, 1e-15, {1}},
    {"SevenOfNineInDatasetOrder",
     1,
     {{{1, 0.1}}, {{1, 0.2}}, {{1, 0.3}}, {{1, 0.4}}, {{1, 0.5}}, {{1, 0.6}}, {{1, 0.7}}, {{1, 0.8}}, {{1, 0.9}}},
     1,
     {{{1, 0.1}},
      {{1, 0.25}},
      {{1, 0.35}},
      {{1, 0.45}},
      {{1, 0.5}},
      {{1, 0.65}},
      {{1, 0.75}},
      {{1, 0.85}},
      {{1, 0.95}}},
     1e-15,
     {2, 3, 4, 6, 7, 8, 9}},
};

class FindDifferencesTest : public testing::TestWithParam<DiffCase> {};

TEST_P(FindDifferencesTest, ComparesDistancesFarthestFirst) {
  const DiffCase& c = GetParam();
  AllKnnProblem problem("input.txt", "training.txt", c.k);
  *problem.inputDataset = InputPoints(std::max(c.offers.size(), c.referenceOffers.size()));
  auto result = MakeResult(problem, c.k, c.offers, "result");
  auto reference = MakeResult(problem, c.referenceK, c.referenceOffers, "reference");
  // Taken before the first comparison, since the comparison has to walk through both results'
  // heaps.
  const HeapContents resultBefore = Contents(*result);
  const HeapContents referenceBefore = Contents(*reference);
  // The second call would give another answer if the first had left either result's heaps drained
  // or changed.
  for (int call = 1; call <= 2; ++call) {
    std::unique_ptr<std::vector<unsigned long>> differences = result->FindDifferences(*reference, c.accuracy);
    ASSERT_NE(differences, nullptr);
    EXPECT_EQ(*differences, c.expected) << "call " << call;
    EXPECT_EQ(Contents(*result), resultBefore) << "call " << call;
    EXPECT_EQ(Contents(*reference), referenceBefore) << "call " << call;
  }
}

// The case name becomes the test name suffix, so it must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FindDifferencesTest, testing::ValuesIn(kDiffCases),
                         [](const testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

TEST(FindDifferencesEdgeTest, NotANumberDifferenceDoesNotCount) {
  AllKnnProblem problem("input.txt", "training.txt", 1);
  *problem.inputDataset = InputPoints(1);
  auto result = MakeResult(problem, 1, {{{1, 0.5}}});
  auto reference = MakeResult(problem, 1, {{{1, 0.5}}});
  // Written straight into the only slot, bypassing Add. The difference 0.5 - NaN is NaN, and NaN
  // compares false against the accuracy, so the point is not reported.
  reference->neighborsContainer->Entries(0)[0] = {1, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_TRUE(result->FindDifferences(*reference, 1e-15)->empty());
}

TEST(FindDifferencesEdgeTest, EmptyInputHasNoDifferences) {
  AllKnnProblem problem("input.txt", "training.txt", 2);
  auto result = MakeResult(problem, 2, {});
  auto reference = MakeResult(problem, 2, {});
  // With no points the returned pointer must still be non-null, as it is dereferenced to an empty
  // list.
  EXPECT_TRUE(result->FindDifferences(*reference, 1e-15)->empty());
}

TEST(FindDifferencesEdgeTest, ReferenceWithoutNeighbourLists) {
  AllKnnProblem problem("input.txt", "training.txt", 1);
  *problem.inputDataset = InputPoints(1);
  auto result = MakeResult(problem, 1, {{{1, 0.5}}});
  // Built directly instead of through MakeResult, so no neighbour container is attached. The
  // comparison must fail with a message naming this reference rather than return a list.
  AllKnnResult reference(problem, "planesweep_stripes_parallel_external_psort");
  EXPECT_EQ(ErrorText([&] { result->FindDifferences(reference, 1e-15); }),
            "The reference result 'planesweep_stripes_parallel_external_psort' holds no neighbour lists to compare.");
}

}  // namespace
