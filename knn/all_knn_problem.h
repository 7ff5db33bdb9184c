#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "knn/point.h"

// k and the two datasets every in-memory variant works on.
class AllKnnProblem {
 public:
  AllKnnProblem(const std::string& inputDatasetFileName, const std::string& trainingDatasetFileName, uint64_t k);
  virtual ~AllKnnProblem() = default;

  // Reads both files (text, or ".bin" by suffix) and sets loadDuration.
  // Throws ApplicationException for a missing or malformed file and for input
  // identifiers that do not run from 1 to N in file order.
  void LoadData();

  virtual uint64_t GetInputDatasetSize() const { return inputDataset->size(); }
  virtual uint64_t GetTrainingDatasetSize() const { return trainingDataset->size(); }

  const std::vector<Point>& GetInputDataset() const { return *inputDataset; }
  const std::vector<Point>& GetTrainingDataset() const { return *trainingDataset; }
  uint64_t GetK() const { return k; }

  static void LoadTextDataset(const std::string& fileName, std::vector<Point>& dataset);
  static void LoadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset);

  std::string inputDatasetFileName;
  std::string trainingDatasetFileName;
  double loadDuration = 0.0;
  uint64_t k;
  std::unique_ptr<std::vector<Point>> inputDataset;
  std::unique_ptr<std::vector<Point>> trainingDataset;
};
