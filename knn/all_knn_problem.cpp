/*
 * Holds the names of two dataset files and k, starts with two empty point vectors and fills them
 * on request, timing both reads together.
 */
#include "knn/all_knn_problem.h"

#include "knn/dataset_reader.h"
#include "knn/stopwatch.h"

AllKnnProblem::AllKnnProblem(const std::string& inputDatasetFileName, const std::string& trainingDatasetFileName,
                             uint64_t k)
    : inputDatasetFileName(inputDatasetFileName),
      trainingDatasetFileName(trainingDatasetFileName),
      k(k),
      inputDataset(std::make_unique<std::vector<Point>>()),
      trainingDataset(std::make_unique<std::vector<Point>>()) {}

// loadDuration is written only after both reads have returned, so a read that throws leaves it at
// its earlier value, 0.0 at first.
void AllKnnProblem::LoadData() {
  const auto t0 = Clock::now();
  VectorPointSink input(*inputDataset);
  ReadInputDataset(inputDatasetFileName, input);
  ReadDataset(trainingDatasetFileName, *trainingDataset);
  loadDuration = SecondsBetween(t0, Clock::now());
}

void AllKnnProblem::LoadTextDataset(const std::string& fileName, std::vector<Point>& dataset) {
  ReadTextDataset(fileName, dataset);
}

void AllKnnProblem::LoadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset) {
  ReadBinaryDataset(fileName, dataset);
}
