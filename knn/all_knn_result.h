#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "knn/all_knn_problem.h"
#include "knn/neighbor_lists.h"
#include "knn/neighbors_container.h"

// The outcome of one run of one variant: its neighbour heaps, durations and
// heap-addition statistics. Refers to its problem, which must outlive it.
class AllKnnResult {
 public:
  AllKnnResult(AllKnnProblem& problem, const std::string& name);
  virtual ~AllKnnResult() = default;
  AllKnnResult(const AllKnnResult&) = delete;
  AllKnnResult& operator=(const AllKnnResult&) = delete;

  virtual double GetCommitWindowDuration() const { return 0.0; }
  virtual double GetFinalSortingDuration() const { return 0.0; }
  virtual uint64_t GetNumFirstPassWindows() const { return 0; }
  virtual uint64_t GetNumSecondPassWindows() const { return 0; }
  virtual uint64_t GetNumberOfStripes() { return 0; }
  virtual uint64_t GetNumPendingPoints() { return 0; }
  virtual bool HasAllocationError() { return false; }

  // Writes the lists of GetNeighborLists to "<name>_<local time>_<whole
  // ms>.txt" (or the first free "_2", "_3" variant of it) in the neighbour-file
  // notation (knn/neighbor_file.h). Throws ApplicationException naming the
  // file when it cannot be written (the partial file is removed), or when the
  // result holds no lists. The result is not changed.
  virtual void SaveToFile() const;

  // Identifiers of the input points, in dataset order, whose neighbour
  // distances differ from `reference`'s by more than `accuracy`
  // (FindDifferingPoints over both results' GetNeighborLists). Neither result
  // is changed. Throws ApplicationException when either holds no lists or the
  // reference holds fewer lists.
  virtual std::unique_ptr<std::vector<unsigned long>> FindDifferences(const AllKnnResult& reference, double accuracy);

  // The finished neighbour lists, for the neighbour file and the comparison;
  // nullptr when the result holds none. The source reads the result, which
  // must outlive it and stay unchanged meanwhile. This class's version reads
  // `neighborsContainer` (point i is element i - 1) without changing it.
  virtual std::unique_ptr<NeighborListSource> GetNeighborLists() const;

  // Fills the four heap-addition statistics from the container.
  virtual void CalcHeapStatistics();

  AllKnnProblem* problem;
  std::string name;
  uint64_t minHeapAdditions = 0;
  uint64_t maxHeapAdditions = 0;
  double avgHeapAdditions = 0.0;
  uint64_t totalHeapAdditions = 0;
  std::unique_ptr<NeighborsContainer> neighborsContainer;
  double totalDuration = 0.0;
  double sortingDuration = 0.0;
};
