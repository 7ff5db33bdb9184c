#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <stxxl/vector>
#include <type_traits>

#include "knn/all_knn_problem.h"
#include "knn/point.h"

// An external vector of points with STXXL's default parameters: blocks of
// 2 MiB, pages of 4 blocks, an LRU pager of 8 pages, random-cyclic block
// placement and a 64-bit size. Each vector holds its page cache (about
// 64 MiB) from its construction on.
using ExternalPointVector = stxxl::vector<Point>;
static_assert(std::is_same_v<ExternalPointVector,
                             stxxl::vector<Point, 4u, stxxl::lru_pager<8u>, 2097152u, stxxl::RC, unsigned long long>>,
              "the external point vector uses STXXL's default parameters");

// The problem of the external variants: k, the two file names, the load time
// and the memory budget, with both datasets in external vectors. The base
// class's in-memory datasets stay empty.
class AllKnnProblemExternal : public AllKnnProblem {
 public:
  // Creates the two empty external vectors (STXXL's first use: it reads its
  // disk configuration here) and, when `load` is set, reads both files into
  // them and sets loadDuration. Reads by the rules and with the messages of
  // the in-memory problem: throws ApplicationException for a missing or
  // malformed file and for input identifiers that do not run from 1 to N in
  // file order. STXXL's own errors propagate.
  AllKnnProblemExternal(const std::string& inputDatasetFileName, const std::string& trainingDatasetFileName, uint64_t k,
                        bool load, uint64_t memoryMegabytes);
  ~AllKnnProblemExternal() override;

  uint64_t GetInputDatasetSize() const override { return inputDatasetExternal->size(); }
  uint64_t GetTrainingDatasetSize() const override { return trainingDatasetExternal->size(); }

  // Appends the records of a text dataset file to `dataset`, with the checks
  // and messages of ReadTextDataset.
  static void LoadTextDataset(const std::string& fileName, ExternalPointVector& dataset);

  // MiB of main memory the external algorithms plan with.
  uint64_t memoryMegabytes;
  // File order. Declared in this order so that the training vector is
  // released first.
  std::unique_ptr<ExternalPointVector> inputDatasetExternal;
  std::unique_ptr<ExternalPointVector> trainingDatasetExternal;
};
