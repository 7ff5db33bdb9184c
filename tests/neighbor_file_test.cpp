// The neighbour-file writer and the comparison against independent forms:
// the distance notation against printf("%g"), whole files against the line
// notation formatted one heap pop at a time with "%g", differences against a
// serial pairwise comparison, and the failure paths.
#include "knn/neighbor_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/variant_factory.h"
#include "knn/all_knn_problem.h"
#include "knn/all_knn_result.h"
#include "knn/application_exception.h"
#include "knn/neighbor_comparison.h"
#include "test_datasets.h"
#include "test_util.h"

namespace {

std::string PrintfG(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The neighbour-file notation as it was first written: one "%g" per
// distance, "NULL" for a placeholder.
std::string ReferenceLine(uint64_t id, const std::vector<Neighbor>& farthestFirst) {
  char text[64];
  std::string line(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%" PRIu64, id)));
  for (const Neighbor& n : farthestFirst) {
    const bool placeholder = n.id == 0 && n.distance == DBL_MAX;
    const int length = placeholder ? std::snprintf(text, sizeof text, "\t(NULL %g)", n.distance)
                                   : std::snprintf(text, sizeof text, "\t(%" PRIu32 " %g)", n.id, n.distance);
    line.append(text, static_cast<size_t>(length));
  }
  return line + "\n";
}

// Doubles of every kind and range: named edge values, values at and next to
// the rounding points of the sixth digit and of every notation change, and
// random mantissas for every binary exponent of the normal and subnormal
// ranges.
std::vector<double> DistanceTable() {
  std::vector<double> values = {0.0,
                                -0.0,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                DBL_TRUE_MIN,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                1.0,
                                0.5,
                                0.1,
                                1e-4,
                                9.99995e-5,
                                9.999949999e-5,
                                1e-5,
                                999999.0,
                                999999.5,
                                999999.4999,
                                1e6,
                                1234565.0,  // an exact tie at the sixth digit: half to even
                                1234575.0,
                                0.125,
                                1e280,
                                1e-280,
                                9.999995e279,
                                123456789.0,
                                1.0 / 3.0};
  // Rounding points m.5 at the sixth digit, for every decimal exponent, and
  // the doubles next to them.
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int> sixDigits(100000, 999999);
  for (int exponent = -330; exponent <= 310; ++exponent) {
    for (int i = 0; i < 4; ++i) {
      const double point =
          std::strtod((std::to_string(sixDigits(rng)) + "5e" + std::to_string(exponent - 6)).c_str(), nullptr);
      values.push_back(point);
      values.push_back(std::nextafter(point, 0.0));
      values.push_back(std::nextafter(point, DBL_MAX));
    }
  }
  // Every binary exponent, 2^-1074 to 2^1023, with random mantissas.
  std::uniform_int_distribution<uint64_t> mantissa(0, (uint64_t{1} << 52) - 1);
  for (uint64_t biased = 0; biased < 2047; ++biased) {
    for (int i = 0; i < 40; ++i) {
      const uint64_t bits = (biased << 52) | mantissa(rng);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      values.push_back(value);
    }
  }
  return values;
}

// std::to_chars with the general format and precision 6 writes what
// printf("%g") writes, and so does the neighbour-file notation.
TEST(DistanceNotationTest, EqualsPrintfG) {
  const std::vector<double> values = DistanceTable();
  size_t mismatches = 0;
  for (double value : values) {
    const std::string expected = PrintfG(value);
    char text[64];
    const std::string general(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr);
    std::string line;
    AppendNeighborsLine(line, 1, {{7, value}});
    const std::string written = line.substr(std::strlen("1\t(7 "), line.size() - std::strlen("1\t(7 )"));
    if (general != expected || written != expected) {
      ADD_FAILURE() << "value " << PrintfG(value) << " (" << std::hexfloat << value << std::defaultfloat
                    << "): printf '" << expected << "', to_chars '" << general << "', neighbour file '" << written
                    << "'";
      if (++mismatches == 20) return;
    }
  }
}

// --- Whole files ------------------------------------------------------------------

// The neighbour file of `result` in the reference notation, taking every heap
// apart with Next (and putting it back), as the lines were first made.
std::string ReferenceFile(const AllKnnResult& result) {
  std::string text;
  for (size_t i = 0; i < result.neighborsContainer->size(); ++i) {
    text += ReferenceLine(i + 1, PoppedEntries(*result.neighborsContainer, i));
  }
  return text;
}

// Every in-memory variant family, on data full of equal distances: the file
// is byte for byte the reference notation of the heaps as the run left them
// (so equal distances keep the order of the heap's pops).
TEST(NeighbourFileTest, EveryVariantWritesTheReferenceNotation) {
  std::vector<DatasetCase> cases;
  cases.push_back({"GridTies", 7, GridPoints(300, 7, 6), GridPoints(300, 8, 6)});
  cases.push_back({"Duplicates", 4, GridPoints(200, 9, 2), GridPoints(200, 10, 2)});
  cases.push_back({"KAboveTraining", 12, UniformPoints(100, 15), UniformPoints(7, 16)});
  const std::vector<Point> sameGrid = GridPoints(300, 22, 5);
  cases.push_back({"InputIsTrainingGrid", 5, sameGrid, sameGrid});
  // Training identifier 0 at a real distance, next to placeholders.
  std::vector<Point> zeroFirst = GridPoints(5, 30, 2);
  for (Point& p : zeroFirst) --p.id;
  cases.push_back({"TrainingIdentifierZero", 8, GridPoints(40, 31, 3), zeroFirst});

  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  RunSettings settings;
  settings.numThreads = 3;
  for (const DatasetCase& c : cases) {
    AllKnnProblem problem("input.txt", "training.txt", c.k);
    *problem.inputDataset = c.input;
    *problem.trainingDataset = c.training;
    for (int bit = 0; bit < kFirstExternalBit; ++bit) {
      std::unique_ptr<AbstractAllKnnAlgorithm> variant = CreateVariant(bit, settings);
      SCOPED_TRACE(c.name + ", " + variant->GetTitle());
      std::unique_ptr<AllKnnResult> result = variant->Process(problem);
      result->SaveToFile();
      const std::vector<std::string> files = ListDir(dir.path());
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(ReadFile(files[0]), ReferenceFile(*result));
      std::filesystem::remove(files[0]);
    }
  }
}

// Lists held in a vector: point i's list is lists[(i - 1) * k, i * k).
class VectorSource : public NeighborListSource {
 public:
  VectorSource(std::vector<Neighbor> lists, uint64_t k) : lists_(std::move(lists)), k_(k) {}
  uint64_t NumPoints() const override { return lists_.size() / k_; }
  uint64_t K() const override { return k_; }
  void Fill(uint64_t first, uint64_t count, Neighbor* out) override {
    if (first + count > failFrom_) throw ApplicationException("The lists cannot be read.");
    std::copy(lists_.begin() + first * k_, lists_.begin() + (first + count) * k_, out);
  }

  std::vector<Neighbor> lists_;
  uint64_t k_;
  uint64_t failFrom_ = UINT64_MAX;
};

// Blocks of 4096 lists of 256 neighbours: the tests' data crosses several.
constexpr uint64_t kSmallBlocks = uint64_t{1} << 20;

// Many points over many blocks, k = 256: random distances of every
// magnitude, ties, placeholders and identifier 0.
VectorSource ManyLists(uint64_t n, uint64_t k, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> exponent(-300, 300);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::vector<Neighbor> lists(n * k);
  for (Neighbor& n : lists) {
    switch (kind(rng)) {
      case 0:
        n = {0, DBL_MAX};
        break;
      case 1:
        n = {0, 0.25};
        break;
      default:
        n = {static_cast<uint32_t>(rng()), mantissa(rng) * std::pow(10.0, exponent(rng))};
    }
  }
  return VectorSource(std::move(lists), k);
}

TEST(NeighbourFileTest, ManyBlocksInOrder) {
  constexpr uint64_t k = 256;
  VectorSource source = ManyLists(9001, k, 5);
  TempDir dir;
  WriteNeighborFile(source, dir / "lists.txt", kSmallBlocks);
  std::string expected;
  for (uint64_t i = 0; i < source.NumPoints(); ++i) {
    expected +=
        ReferenceLine(i + 1, std::vector<Neighbor>(source.lists_.begin() + i * k, source.lists_.begin() + (i + 1) * k));
  }
  EXPECT_TRUE(ReadFile(dir / "lists.txt") == expected) << "the file differs from the reference notation";
}

// --- Failures ---------------------------------------------------------------------

TEST(NeighbourFileTest, SourceFailureRemovesThePartialFile) {
  VectorSource source = ManyLists(9001, 256, 6);
  source.failFrom_ = 5000;  // after the first blocks are written
  TempDir dir;
  EXPECT_EQ(ErrorText([&] { WriteNeighborFile(source, dir / "lists.txt", kSmallBlocks); }),
            "The lists cannot be read.");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// A file-size limit makes the writes fail (SIGXFSZ ignored, as the writes then
// fail with EFBIG instead).
TEST(NeighbourFileTest, WriteFailureRemovesThePartialFile) {
  VectorSource source = ManyLists(9001, 256, 7);
  TempDir dir;
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string error = ErrorText([&] { WriteNeighborFile(source, dir / "lists.txt", kSmallBlocks); });
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, "Cannot write file '" + dir / "lists.txt" + "'.");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(NeighbourFileTest, SaveWithoutListsIsAnError) {
  AllKnnProblem problem("input.txt", "training.txt", 1);
  AllKnnResult result(problem, "planesweep_stripes_parallel_external_psort");
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  EXPECT_EQ(ErrorText([&] { result.SaveToFile(); }),
            "The result 'planesweep_stripes_parallel_external_psort' holds no neighbour lists to save.");
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// --- Comparison over many blocks --------------------------------------------------

// The differing points by a serial pairwise comparison.
std::vector<unsigned long> SerialDifferences(const VectorSource& a, const VectorSource& b, double accuracy) {
  std::vector<unsigned long> differing;
  for (uint64_t i = 0; i < a.NumPoints(); ++i) {
    for (uint64_t j = 0; j < a.k_; ++j) {
      if (std::fabs(a.lists_[i * a.k_ + j].distance - b.lists_[i * b.k_ + j].distance) > accuracy) {
        differing.push_back(i + 1);
        break;
      }
    }
  }
  return differing;
}

TEST(NeighbourComparisonTest, ChosenPointsOverManyBlocks) {
  constexpr uint64_t k = 256;
  const uint64_t n = 3 * 4096 + 5;  // a block holds 4096 lists of 256
  VectorSource lists = ManyLists(n, k, 8);
  struct Change {
    uint64_t point;  // 1-based
    uint64_t entry;
    double distance;
  };
  const Change changes[] = {
      {1, 0, 1e300},                                         // the first point, farthest entry
      {n, k - 1, -1.0},                                      // the last point, nearest entry
      {4096, 17, std::numeric_limits<double>::quiet_NaN()},  // a NaN difference does not count
      {4097, 3, std::numeric_limits<double>::infinity()},    // the first point of a block
      {8000, 100, 0.5},
      {8000, 101, 0.5},  // two entries of one point: listed once
  };
  VectorSource reference = lists;
  for (const Change& c : changes) reference.lists_[(c.point - 1) * k + c.entry].distance = c.distance;
  const std::vector<unsigned long> expected = {1, 4097, 8000, n};
  for (int direction = 0; direction < 2; ++direction) {
    VectorSource& a = direction == 0 ? lists : reference;
    VectorSource& b = direction == 0 ? reference : lists;
    EXPECT_EQ(SerialDifferences(a, b, 1e-15), expected);
    EXPECT_EQ(FindDifferingPoints(a, b, 1e-15, kSmallBlocks), expected) << "direction " << direction;
  }
}

TEST(NeighbourComparisonTest, ShorterReferenceIsAnError) {
  VectorSource lists = ManyLists(10, 2, 9);
  VectorSource reference = ManyLists(9, 2, 9);
  EXPECT_EQ(ErrorText([&] { FindDifferingPoints(lists, reference, 1e-15); }),
            "The reference holds 9 neighbour lists, fewer than the 10 to compare.");
}

// An in-memory result compared with lists of another kind of source.
TEST(NeighbourComparisonTest, ResultAgainstAnotherSource) {
  AllKnnProblem problem("input.txt", "training.txt", 2);
  *problem.inputDataset = UniformPoints(3, 1);
  AllKnnResult result(problem, "result");
  result.neighborsContainer = CreateNeighborsContainer(*problem.inputDataset, 2);
  result.neighborsContainer->at(0).Add(4, 0.5);
  result.neighborsContainer->at(0).Add(5, 0.25);
  result.neighborsContainer->at(1).Add(4, 0.5);
  result.neighborsContainer->at(2).Add(6, 0.75);
  VectorSource other({{9, 0.5}, {8, 0.25}, {0, DBL_MAX}, {4, 0.4}, {0, DBL_MAX}, {6, 0.75}}, 2);
  std::unique_ptr<NeighborListSource> lists = result.GetNeighborLists();
  EXPECT_EQ(FindDifferingPoints(*lists, other, 1e-15), std::vector<unsigned long>({2}));
}

}  // namespace
