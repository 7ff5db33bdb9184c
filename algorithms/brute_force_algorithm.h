#pragma once

#include <memory>
#include <string>

#include "algorithms/abstract_all_knn_algorithm.h"

// Offers every training point to every input point's heap; the reference the
// pruning variants are measured against. The three forms differ only in the
// loop over the input points.
class BruteForceAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override { return "Brute force"; }
};

class BruteForceParallelAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  explicit BruteForceParallelAlgorithm(int numThreads) : numThreads(numThreads) {}
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override { return "Brute force parallel"; }

  int numThreads;
};

class BruteForceParallelTBBAlgorithm : public AbstractAllKnnAlgorithm {
 public:
  explicit BruteForceParallelTBBAlgorithm(int numThreads) : numThreads(numThreads) {}
  std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) override;
  std::string GetTitle() const override { return "Brute force parallel TBB"; }

  int numThreads;
};
