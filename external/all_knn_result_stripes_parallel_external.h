#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <stxxl/vector>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "external/all_knn_problem_external.h"
#include "external/stripes_window.h"
#include "knn/all_knn_result.h"
#include "knn/point.h"
#include "knn/point_neighbors.h"
#include "knn/stripe_data.h"

// One kept neighbour of a finished input point, as stored on disk: the
// Neighbor fields, the input point and the place in its list (0 the
// farthest, k - 1 the nearest).
struct NeighborExt {
  uint32_t id;        // training identifier; 0 for a placeholder
  double distance;    // squared distance; DBL_MAX for a placeholder
  uint32_t pointId;   // input identifier
  uint32_t position;  // 0 .. k - 1
};

// An input point whose search is not finished.
struct PendingPoint {
  Point point;
};

// y order for stxxl::sort. The sentinels lie below and above every finite y,
// so no coordinate the readers admit can meet them.
struct PointYComparer {
  bool operator()(const Point& a, const Point& b) const { return a.y < b.y; }
  Point min_value() const { return Point{0, 0.0, -std::numeric_limits<double>::infinity()}; }
  Point max_value() const { return Point{0, 0.0, std::numeric_limits<double>::infinity()}; }
};

// (pointId, position) order for stxxl::sort. Input identifiers start at 1,
// so the all-zero record lies below every real one.
struct NeighborExtComparer {
  bool operator()(const NeighborExt& a, const NeighborExt& b) const {
    return a.pointId < b.pointId || (a.pointId == b.pointId && a.position < b.position);
  }
  NeighborExt min_value() const { return NeighborExt{0, 0.0, 0, 0}; }
  NeighborExt max_value() const { return NeighborExt{0, 0.0, UINT32_MAX, UINT32_MAX}; }
};

// External vectors with STXXL's default parameters, as ExternalPointVector.
using ExternalNeighborVector = stxxl::vector<NeighborExt>;
using ExternalCountVector = stxxl::vector<unsigned long long>;
static_assert(
    std::is_same_v<ExternalNeighborVector,
                   stxxl::vector<NeighborExt, 4u, stxxl::lru_pager<8u>, 2097152u, stxxl::RC, unsigned long long>>,
    "the external record vector uses STXXL's default parameters");

// The result of the external variants. It owns every data set of the run:
// both datasets in stripe order on disk, the per-stripe positions, sizes and
// boundaries, the heaps of the unfinished ("pending") input points and the
// neighbour records of the finished ones. Its phases, in order:
// SplitStripes; per window GetWindow, GetPendingPoints, the sweep and
// CommitWindow; SortNeighbors; CalcHeapStatistics. neighborsContainer stays
// empty: the neighbour lists are the records of neighborsExt.
//
// Messages (GetWindow's "pending points " and "reserved memory " lines) go to
// std::cout, in its number format.
class AllKnnResultStripesParallelExternal : public AllKnnResult {
 public:
  // parallelSort: sort each stripe by x with tbb::parallel_sort.
  // splitByTraining: cut the training dataset into stripes instead of the input.
  AllKnnResultStripesParallelExternal(AllKnnProblemExternal& problem, const std::string& name, bool parallelSort,
                                      bool splitByTraining);
  ~AllKnnResultStripesParallelExternal() override;

  double GetCommitWindowDuration() const override { return commitWindowDuration; }
  double GetFinalSortingDuration() const override { return finalSortingDuration; }
  uint64_t GetNumFirstPassWindows() const override { return numFirstPassWindows; }
  uint64_t GetNumSecondPassWindows() const override { return numSecondPassWindows; }
  // The number of stripes S; 0 before SplitStripes.
  uint64_t GetNumberOfStripes() override { return stripeBoundaries ? stripeBoundaries->size() : 0; }
  uint64_t GetNumPendingPoints() override { return pendingPoints ? pendingPoints->size() : 0; }
  bool HasAllocationError() override { return hasAllocationError; }

  // Sorts copies of both datasets by y on disk (each sort under the budget
  // less 256 MiB), cuts them into stripes by the rules of the in-memory
  // parallel split (0 stripes requested: the default count from the external
  // training size, at least 1) and makes the stripe containers and the two
  // empty pending maps. Returns the number of stripes S made. Throws STXXL's
  // "INSUFFICIENT MEMORY" error when the budget is 256 MiB or less.
  uint64_t SplitStripes(uint64_t numStripes);

  // The two builders: cut the input (resp. training) copy into stripes and
  // assign the other dataset's points to them by y; every point of both
  // datasets lands in exactly one stripe.
  // REQUIRES: numStripes >= 1; both copies ascending by y.
  void create_fixed_stripes_input(uint64_t numStripes, const ExternalPointVector& inputSortedByY,
                                  const ExternalPointVector& trainingSortedByY);
  void create_fixed_stripes_training(uint64_t numStripes, const ExternalPointVector& inputSortedByY,
                                     const ExternalPointVector& trainingSortedByY);

  // Prints the "pending points " and "reserved memory " lines, then takes
  // stripes from `start` upwards (first pass: input and training points, one
  // fresh heap per input point) or downwards (second pass: training points
  // only) while they fit the window budget, loads them and counts the window.
  // When not even stripe `start` fits, sets hasAllocationError and returns
  // null. Throws std::out_of_range when start >= S.
  // REQUIRES: SplitStripes has run.
  std::unique_ptr<StripesWindow> GetWindow(uint64_t start, bool secondPass);

  // Fills window.stripeNeighbors (c empty entries) with one k-placeholder heap
  // per input point of each window stripe, the stripes in parallel.
  static void GetWindowNeighborsBody(StripesWindow& window, uint64_t k, uint64_t numWindowStripes);

  // The pending points whose search continues into `window`: upwards in a
  // first-pass window (highestStripe < lastStripe), downwards in a
  // second-pass one (lowestStripe > firstStripe); in the map's order.
  std::unique_ptr<std::vector<Point>> GetPendingPoints(const StripesWindow& window) const;

  // After the sweep of `window`: writes the records of every finished point
  // of `pendingList` and, in the first pass, of the window's own points, and
  // drops finished points from both maps; a first-pass window's unfinished
  // own points enter both maps. Adds its run time to commitWindowDuration.
  // `pendingList` is what GetPendingPoints returned for `window`.
  void CommitWindow(StripesWindow& window, const std::vector<Point>& pendingList);

  // Orders neighborsExt by (pointId, position) with one external sort, so
  // that record (i - 1) * k + j is point i's at position j; sets
  // finalSortingDuration. Does nothing after an allocation error.
  void SortNeighbors();

  // The heap-addition statistics of the committed points; unchanged (zeros)
  // after an allocation error or before the first commit.
  void CalcHeapStatistics() override;

  // The neighbour file and the comparison of AllKnnResult, over the sorted
  // records; after an allocation error SaveToFile writes no file and
  // FindDifferences returns null.
  void SaveToFile() const override;
  std::unique_ptr<std::vector<unsigned long>> FindDifferences(const AllKnnResult& reference, double accuracy) override;

  // The sorted records as lists (ExternalNeighborLists); null after an
  // allocation error. Throws ApplicationException when there are not
  // exactly k records per input point.
  // REQUIRES: SortNeighbors has run.
  std::unique_ptr<NeighborListSource> GetNeighborLists() const override;

  // A heap whose search has ended in both directions.
  // REQUIRES: SplitStripes has run (S >= 1).
  bool IsFinished(const KnnPointNeighbors& neighbors) const {
    return neighbors.lowestStripe == 0 && neighbors.highestStripe >= StripeCount() - 1;
  }

  bool splitByTraining;
  bool parallelSort;
  std::unique_ptr<std::unordered_map<uint32_t, KnnPointNeighbors>> pendingNeighbors;
  // Stripe 0's points, then stripe 1's, ..., each stripe ascending by x.
  std::unique_ptr<ExternalPointVector> inputDatasetStripes;
  std::unique_ptr<ExternalPointVector> trainingDatasetStripes;
  // Per stripe: the position of its first point in the stripe-ordered vector
  // and its number of points.
  std::unique_ptr<std::vector<uint64_t>> inputStripeStarts;
  std::unique_ptr<std::vector<uint64_t>> inputStripeSizes;
  std::unique_ptr<std::vector<uint64_t>> trainingStripeStarts;
  std::unique_ptr<std::vector<uint64_t>> trainingStripeSizes;
  // Half-open intervals [minY, maxY) rising with the stripe index.
  std::unique_ptr<std::vector<StripeBoundary>> stripeBoundaries;
  bool hasAllocationError = false;
  // The same keys as pendingNeighbors.
  std::unique_ptr<std::unordered_map<uint32_t, PendingPoint>> pendingPoints;
  // k records per committed point; commit order until SortNeighbors.
  std::unique_ptr<ExternalNeighborVector> neighborsExt;
  AllKnnProblemExternal* problemExternal;
  // The heap additions of every committed point, in commit order.
  std::unique_ptr<ExternalCountVector> heapAdditionCounts;
  uint64_t numFirstPassWindows = 0;
  uint64_t numSecondPassWindows = 0;
  double commitWindowDuration = 0.0;
  double finalSortingDuration = 0.0;

 private:
  // Makes every stripe container with `count` entries and both maps empty,
  // replacing those of an earlier split.
  void MakeStripeContainers(uint64_t count);
  // The appending ends of heapAdditionCounts and neighborsExt during one
  // commit.
  struct CommitWriters {
    ExternalNeighborVector::bufwriter_type records;
    ExternalCountVector::bufwriter_type counts;
  };
  // Appends the heap additions and the k records of a finished heap, which
  // is empty afterwards.
  void WriteFinished(uint32_t pointId, KnnPointNeighbors& heap, CommitWriters& out);
  uint64_t StripeCount() const { return stripeBoundaries ? stripeBoundaries->size() : 0; }
};
