// The external problem: both datasets read into external vectors by the
// rules and with the messages of the in-memory problem.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "external/all_knn_problem_external.h"
#include "stxxl_test_environment.h"
#include "test_util.h"

namespace {

std::vector<Point> Contents(const ExternalPointVector& points) {
  return std::vector<Point>(points.begin(), points.end());
}

TEST(ExternalProblemTest, ReadsBothTextDatasets) {
  TempDir dir;
  WriteFile(dir / "in.txt", "1 0.1 0.2\n2 0.3 0.4\n");
  WriteFile(dir / "tr.txt", "7 0.5 0.6\n");
  AllKnnProblemExternal problem(dir / "in.txt", dir / "tr.txt", 3, true, 1024);
  EXPECT_EQ(Contents(*problem.inputDatasetExternal), (std::vector<Point>{{1, 0.1, 0.2}, {2, 0.3, 0.4}}));
  EXPECT_EQ(Contents(*problem.trainingDatasetExternal), (std::vector<Point>{{7, 0.5, 0.6}}));
  EXPECT_EQ(problem.GetInputDatasetSize(), 2u);
  EXPECT_EQ(problem.GetTrainingDatasetSize(), 1u);
  EXPECT_TRUE(problem.inputDataset->empty());
  EXPECT_EQ(std::string(std::getenv("STXXLCFG")), StxxlTestFolder() + "/stxxl.cfg");
}

}  // namespace
