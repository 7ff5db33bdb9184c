// The external problem: both datasets read into external vectors by the
// rules and with the messages of the in-memory problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "external/all_knn_problem_external.h"
#include "external_test_util.h"
#include "stxxl_test_environment.h"
#include "test_util.h"

namespace {

// Writes the count as 8 raw bytes in the machine's own byte order, then the in-memory bytes of
// each point. The count is separate from points.size(), so a test can declare more or fewer
// records than follow: a count of 3 with two points gives a file that ends too early.
std::string BinaryImage(uint64_t count, const std::vector<Point>& points) {
  std::string bytes(reinterpret_cast<const char*>(&count), 8);
  for (const Point& p : points) bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
  return bytes;
}

// These points and kThreeText must describe the same records, because the text cases compare what
// was read from one with the other. The identifiers run 1, 2, 3, so either form passes the check
// on input identifiers.
const std::vector<Point> kThree = {{1, 0.1, 0.2}, {2, 0.3, 0.4}, {3, 0.5, 0.6}};
const std::string kThreeText = "1 0.1 0.2\n2 0.3 0.4\n3 0.5 0.6\n";

// GoogleTest builds a new fixture for each test, so tests don't share a folder. The cases looped
// over inside one test do share it, and each therefore lists every file it needs.
class ExternalProblemTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  // Writes the files and loads the problem from `input` and `training`.
  std::unique_ptr<AllKnnProblemExternal> Load(const std::map<std::string, std::string>& files, const std::string& input,
                                              const std::string& training) const {
    // The files have to be on disk before the constructor below runs, since its `true` argument
    // makes it read both datasets at once. A bad file therefore throws out of Load itself.
    for (const auto& [name, bytes] : files) WriteFile(Path(name), bytes);
    return std::make_unique<AllKnnProblemExternal>(Path(input), Path(training), 3, true, 1024);
  }

  TempDir dir_;
};

TEST_F(ExternalProblemTest, ReadsBothDatasetsInFileOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* input;
    const char* training;
    std::vector<Point> expectedInput;
    std::vector<Point> expectedTraining;
  };
  // An empty ".bin" file gives an empty dataset, although one with 1 to 7 bytes would lack a whole
  // count. For binary files the count decides how much is read: with a count of 0 or 2 before
  // three records, the rest is ignored without an error.
  const Case cases[] = {
      {"Text",
       {{"in.txt", "1 0.1 0.2\n2 0.3 0.4\n"}, {"tr.txt", "7 0.5 0.6\n"}},
       "in.txt",
       "tr.txt",
       {{1, 0.1, 0.2}, {2, 0.3, 0.4}},
       {{7, 0.5, 0.6}}},
      {"Binary",
       {{"in.bin", BinaryImage(3, kThree)}, {"tr.bin", BinaryImage(1, {{9, 0.7, 0.8}})}},
       "in.bin",
       "tr.bin",
       kThree,
       {{9, 0.7, 0.8}}},
      {"SameFileForBoth", {{"in.txt", kThreeText}}, "in.txt", "in.txt", kThree, kThree},
      {"EmptyFiles", {{"in.txt", ""}, {"tr.bin", ""}}, "in.txt", "tr.bin", {}, {}},
      // The suffix test is case-sensitive: ".BIN" is text.
      {"UpperCaseSuffixIsText", {{"in.BIN", kThreeText}}, "in.BIN", "in.BIN", kThree, kThree},
      {"BinaryCountZeroWithRecordsAfter",
       {{"in.txt", kThreeText}, {"tr.bin", BinaryImage(0, kThree)}},
       "in.txt",
       "tr.bin",
       kThree,
       {}},
      {"BinaryMoreRecordsThanItsCount",
       {{"in.bin", BinaryImage(2, kThree)}},
       "in.bin",
       "in.bin",
       {kThree[0], kThree[1]},
       {kThree[0], kThree[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = Load(c.files, c.input, c.training);
    EXPECT_EQ(Contents(*problem->inputDatasetExternal), c.expectedInput);
    EXPECT_EQ(Contents(*problem->trainingDatasetExternal), c.expectedTraining);
    EXPECT_EQ(problem->GetInputDatasetSize(), c.expectedInput.size());
    EXPECT_EQ(problem->GetTrainingDatasetSize(), c.expectedTraining.size());
    // The points go to the external vectors alone; the in-memory vectors of the base problem must
    // stay empty.
    EXPECT_TRUE(problem->inputDataset->empty());
    EXPECT_TRUE(problem->trainingDataset->empty());
    EXPECT_GE(problem->loadDuration, 0.0);
    // The 3 here and the 1024 below are the constants that Load passes to the constructor.
    EXPECT_EQ(problem->k, 3u);
    EXPECT_EQ(problem->memoryMegabytes, 1024u);
  }
}

// Every bad file ends the load with the in-memory problem's exact message,
// instead of an empty dataset that would look like success.
TEST_F(ExternalProblemTest, BadFilesFailAsInTheInMemoryProblem) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* input;
    const char* training;
    // An '@' stands where the folder's path belongs, as the folder is known only at run time. Each
    // message needs one, or the replacement in the loop would throw.
    std::string message;  // file names relative to the folder
  };
  // BinaryCutInARecord keeps 8 + 2 * 24 + 10 = 66 bytes: the count, two whole records of 24 bytes
  // and 10 bytes of the third, which doesn't count as held. BinaryWithoutCount passes the length 3
  // explicitly because its bytes include zeros, where a plain C string would end.
  const Case cases[] = {
      {"MissingInput", {{"tr.txt", kThreeText}}, "missing.txt", "tr.txt", "Cannot open dataset file '@missing.txt'."},
      {"MissingTraining",
       {{"in.txt", kThreeText}},
       "in.txt",
       "missing.bin",
       "Cannot open dataset file '@missing.bin'."},
      {"TrainingIsAFolder",
       {{"in.txt", kThreeText}, {"folder/x", ""}},
       "in.txt",
       "folder",
       "Cannot open dataset file '@folder'."},
      {"MalformedRecord",
       {{"in.txt", "1 0.1 0.2\n2 0.3 zero\n"}},
       "in.txt",
       "in.txt",
       "Dataset file '@in.txt', record 2: 'zero' is not a valid y coordinate."},
      {"RecordCutShort",
       {{"in.txt", kThreeText}, {"tr.txt", kThreeText + "4 0.7"}},
       "in.txt",
       "tr.txt",
       "Dataset file '@tr.txt', record 4: cut short, the y coordinate is missing."},
      {"NonFiniteText",
       {{"in.txt", kThreeText}, {"tr.txt", "1 inf 0"}},
       "in.txt",
       "tr.txt",
       "Dataset file '@tr.txt', record 1: coordinate is not finite."},
      {"BinaryShorterThanItsCount",
       {{"in.txt", kThreeText}, {"tr.bin", BinaryImage(3, {kThree[0], kThree[1]})}},
       "in.txt",
       "tr.bin",
       "Dataset file '@tr.bin' declares 3 records but holds only 2."},
      {"BinaryCutInARecord",
       {{"in.txt", kThreeText}, {"tr.bin", BinaryImage(3, kThree).substr(0, 8 + 2 * 24 + 10)}},
       "in.txt",
       "tr.bin",
       "Dataset file '@tr.bin' declares 3 records but holds only 2."},
      {"BinaryWithoutCount",
       {{"in.txt", kThreeText}, {"tr.bin", std::string("\x02\x00\x00", 3)}},
       "in.txt",
       "tr.bin",
       "Dataset file '@tr.bin' is too short to hold its 8-byte record count."},
      {"BinaryNaN",
       {{"in.bin", BinaryImage(2, {{1, 0.5, 0.5}, {2, std::nan(""), 0.1}})}},
       "in.bin",
       "in.bin",
       "Dataset file '@in.bin', record 2: coordinate is not finite."},
      {"InputIdentifiersNotFromOne",
       {{"in.txt", "2 0.1 0.2\n3 0.3 0.4\n"}, {"tr.txt", kThreeText}},
       "in.txt",
       "tr.txt",
       "Input dataset file '@in.txt', record 1: identifier 2 where 1 is expected (input identifiers must run from 1 "
       "to N in file order)."},
      {"InputIdentifiersOutOfOrder",
       {{"in.bin", BinaryImage(3, {kThree[0], kThree[2], kThree[1]})}},
       "in.bin",
       "in.bin",
       "Input dataset file '@in.bin', record 2: identifier 3 where 2 is expected (input identifiers must run from 1 "
       "to N in file order)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.message;
    // Joining with "" ends the folder's path with a separator, so '@in.txt' becomes the folder, a
    // slash and in.txt, the same string that Path gives.
    expected.replace(expected.find('@'), 1, (dir_.path() / "").string());
    // Load also writes the case's files, so it has to run before the in-memory problem reads them
    // below.
    EXPECT_EQ(ErrorText([&] { Load(c.files, c.input, c.training); }), expected);
    AllKnnProblem memory(Path(c.input), Path(c.training), 3);
    // Unlike the external problem, the in-memory one reads nothing until LoadData, so the error is
    // expected from that call and not from the constructor.
    EXPECT_EQ(ErrorText([&] { memory.LoadData(); }), expected);
  }
}

// Training identifiers are not checked; input identifiers are.
TEST_F(ExternalProblemTest, OnlyInputIdentifiersAreChecked) {
  // Identifier 5 twice breaks both the start at 1 and the order, yet the load succeeds; as an
  // input file it would fail at record 1.
  const auto problem = Load({{"in.txt", kThreeText}, {"tr.txt", "5 0.1 0.1\n5 0.2 0.2\n"}}, "in.txt", "tr.txt");
  EXPECT_EQ(problem->GetTrainingDatasetSize(), 2u);
}

// Neither file exists, so any attempt to open one would throw; with `false` the constructor only
// stores its arguments and leaves sizes and duration at zero.
TEST_F(ExternalProblemTest, WithoutLoadNothingIsRead) {
  AllKnnProblemExternal problem(Path("missing.txt"), Path("missing.bin"), 4, false, 427);
  EXPECT_EQ(problem.GetInputDatasetSize(), 0u);
  EXPECT_EQ(problem.GetTrainingDatasetSize(), 0u);
  EXPECT_EQ(problem.loadDuration, 0.0);
  EXPECT_EQ(problem.memoryMegabytes, 427u);
  EXPECT_EQ(problem.inputDatasetFileName, Path("missing.txt"));
}

TEST_F(ExternalProblemTest, LoadTextDatasetAppends) {
  WriteFile(Path("a.txt"), kThreeText);
  ExternalPointVector points;
  // A point already in the vector shows whether loading clears it: this one must stay first, with
  // the file's three records after it.
  points.push_back(Point{8, 0.0, 0.0});
  AllKnnProblemExternal::LoadTextDataset(Path("a.txt"), points);
  EXPECT_EQ(Contents(points), (std::vector<Point>{{8, 0.0, 0.0}, kThree[0], kThree[1], kThree[2]}));
  EXPECT_EQ(ErrorText([&] { AllKnnProblemExternal::LoadTextDataset(Path("none.txt"), points); }),
            "Cannot open dataset file '" + Path("none.txt") + "'.");
}

// The environment gives this process an STXXL config of its own.
TEST(StxxlTestEnvironmentTest, PointsStxxlAtAPrivateFolder) {
  const std::string folder = StxxlTestFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::string(std::getenv("STXXLCFG")), folder + "/stxxl.cfg");
  EXPECT_EQ(std::string(std::getenv("STXXLLOGFILE")), folder + "/stxxl.log");
  EXPECT_EQ(std::string(std::getenv("STXXLERRLOGFILE")), folder + "/stxxl.errlog");
  // Using an external vector makes STXXL start up and open its log, so the log's presence in the
  // private folder shows that the library really took up the variables checked above.
  ExternalPointVector points;
  points.push_back(Point{1, 0.0, 0.0});
  EXPECT_TRUE(std::filesystem::exists(folder + "/stxxl.log"));
}

}  // namespace
