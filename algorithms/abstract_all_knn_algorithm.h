#pragma once

#include <memory>
#include <string>

#include "knn/all_knn_problem.h"
#include "knn/all_knn_result.h"

// The interface of every variant.
class AbstractAllKnnAlgorithm {
 public:
  virtual ~AbstractAllKnnAlgorithm() = default;
  // Runs the whole computation; the caller owns the result, which refers to
  // `problem`.
  virtual std::unique_ptr<AllKnnResult> Process(AllKnnProblem& problem) = 0;
  virtual std::string GetTitle() const = 0;
  // True for the variants that need the external problem.
  virtual bool UsesExternalMemory() { return false; }
};
