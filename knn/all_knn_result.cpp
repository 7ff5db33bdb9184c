/*
 * Turns a finished run into output: a neighbour file, a comparison with another result, and
 * figures on heap additions. Saving and comparing both read through the virtual GetNeighborLists,
 * so a derived result that keeps its neighbours elsewhere need only override that; a null source
 * becomes an exception here. The statistics bypass it and read neighborsContainer directly.
 */
#include "knn/all_knn_result.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <sstream>

#include "knn/application_exception.h"
#include "knn/container_neighbor_lists.h"
#include "knn/neighbor_comparison.h"
#include "knn/neighbor_file.h"
#include "knn/output_file.h"

AllKnnResult::AllKnnResult(AllKnnProblem& problem, const std::string& name) : problem(&problem), name(name) {}

void AllKnnResult::SaveToFile() const {
  std::unique_ptr<NeighborListSource> lists = GetNeighborLists();
  if (!lists) throw ApplicationException("The result '" + name + "' holds no neighbour lists to save.");
  // The cast drops the fraction: a totalDuration of 1.2345 seconds gives 1234 in the file name.
  const auto milliseconds = static_cast<int64_t>(totalDuration * 1000.0);
  std::ostringstream stem;
  stem << name << "_" << LocalTimeStamp() << "_" << milliseconds;
  WriteNeighborFile(*lists, FreeFileName(stem.str(), ".txt"));
}

std::unique_ptr<std::vector<unsigned long>> AllKnnResult::FindDifferences(const AllKnnResult& reference,
                                                                          double accuracy) {
  std::unique_ptr<NeighborListSource> lists = GetNeighborLists();
  if (!lists) throw ApplicationException("The result '" + name + "' holds no neighbour lists to compare.");
  // Called on the reference itself, so the two results may store their neighbours in different
  // ways.
  std::unique_ptr<NeighborListSource> referenceLists = reference.GetNeighborLists();
  if (!referenceLists) {
    throw ApplicationException("The reference result '" + reference.name + "' holds no neighbour lists to compare.");
  }
  return std::make_unique<std::vector<unsigned long>>(FindDifferingPoints(*lists, *referenceLists, accuracy));
}

std::unique_ptr<NeighborListSource> AllKnnResult::GetNeighborLists() const {
  if (!neighborsContainer) return nullptr;
  return std::make_unique<ContainerNeighborLists>(*neighborsContainer);
}

void AllKnnResult::CalcHeapStatistics() {
  struct Figures {
    // These start values are neutral for the combination below: a partial that has seen no heap
    // leaves the other side's figures unchanged.
    uint64_t min = UINT64_MAX;
    uint64_t max = 0;
    uint64_t total = 0;
  };
  const size_t count = neighborsContainer ? neighborsContainer->size() : 0;
  using Range = tbb::blocked_range<size_t>;
  // Minimum, maximum and an integer sum do not depend on the order of
  // reduction, so the parallel figures equal the serial ones.
  const Figures figures = tbb::parallel_reduce(
      Range(0, count, 1 << 14), Figures(),
      [this](const Range& range, Figures partial) {
        // TBB may pass one body several ranges in turn, with the figures so far in `partial`, so
        // the loop extends them and must not reset them.
        const NeighborsContainer& heaps = *neighborsContainer;
        for (size_t i = range.begin(); i != range.end(); ++i) {
          const uint64_t additions = heaps.HeapAdditions(i);
          partial.min = std::min(partial.min, additions);
          partial.max = std::max(partial.max, additions);
          partial.total += additions;
        }
        return partial;
      },
      [](const Figures& a, const Figures& b) {
        // For example, {2, 9, 20} and {1, 5, 10} combine to {1, 9, 30}.
        return Figures{std::min(a.min, b.min), std::max(a.max, b.max), a.total + b.total};
      });
  minHeapAdditions = figures.min;
  maxHeapAdditions = figures.max;
  totalHeapAdditions = figures.total;
  // Dividing once, after the integer sum, keeps the average independent of how the ranges were
  // split.
  avgHeapAdditions = static_cast<double>(totalHeapAdditions) / static_cast<double>(count);
}
