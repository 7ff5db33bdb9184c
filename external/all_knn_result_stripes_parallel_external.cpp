/*
 * Solves the neighbour search for datasets kept on disk by cutting both into y stripes and loading
 * runs of neighbouring stripes that fit the memory budget. SplitStripes must come first; after
 * that each window goes through GetWindow, GetPendingPoints, the caller's search and CommitWindow.
 * Points whose search must go on beyond a window wait in two maps under their id, while finished
 * ones leave as records in an external vector. SortNeighbors orders those records once the windows
 * are committed. A window that can't hold even one stripe sets hasAllocationError, which turns the
 * sorting, statistics and output steps into no-ops or null results.
 */
#include "external/all_knn_result_stripes_parallel_external.h"

#include <algorithm>
#include <iostream>
#include <stxxl/sort>

#include "external/external_neighbor_lists.h"
#include "external/memory_budget.h"
#include "knn/parallel_loops.h"
#include "knn/point_sort.h"
#include "knn/stopwatch.h"
#include "knn/stripe_cut_rules.h"

namespace {

// One dataset's side of the stripe containers.
struct StripeSide {
  // The stripes lie back to back in one vector, and stripe i is the `sizes[i]` points from
  // `starts[i]` on. Sizes of 3, 0 and 2 go with starts of 0, 3 and 3.
  ExternalPointVector& stripes;
  std::vector<uint64_t>& starts;
  std::vector<uint64_t>& sizes;
};

// The split of a y-sorted external cut set by the rules of the in-memory
// parallel split, stripe after stripe; the other set follows with a running
// cursor. Since the stripes' half-open intervals follow each other without
// gaps from the bottom limit to the top limit, the cursor gives every
// other-set point the stripe the in-memory split's bisection gives it.
class ExternalSplit {
 public:
  // Both sets must already be sorted by y, since the limits are read from their first and last
  // points alone. The sets are held by reference and must outlive the split.
  ExternalSplit(uint64_t numStripes, const ExternalPointVector& cutSet, const ExternalPointVector& otherSet)
      : layout_(MakeParallelStripeLayout(cutSet.size(), numStripes)),
        limits_(LimitsOf(cutSet, otherSet)),
        cutSet_(cutSet),
        otherSet_(otherSet) {}

  uint64_t count() const { return layout_.count; }

  // Appends every stripe to both sides and writes its boundary.
  // REQUIRES: both sides' vectors and `boundaries` have count() entries.
  void Build(StripeSide cut, StripeSide other, std::vector<StripeBoundary>& boundaries, bool parallelSort) const {
    const uint64_t n = cutSet_.size();
    const uint64_t m = otherSet_.size();
    const ExternalPointVector::const_iterator cutBegin = cutSet_.cbegin();
    ExternalPointVector::const_iterator cursor = otherSet_.cbegin();
    uint64_t otherDone = 0;
    // One buffer serves both sides in turn, so main memory must hold the larger of a stripe's two
    // parts, not a whole dataset.
    std::vector<Point> stripe;
    // Overlapped block writers: several times faster than push_back.
    ExternalPointVector::bufwriter_type cutOut(cut.stripes);
    ExternalPointVector::bufwriter_type otherOut(other.stripes);
    for (uint64_t i = 0; i < layout_.count; ++i) {
      const CutRange range = ParallelStripeCut(layout_, cutBegin, n, i);
      const StripeBoundary boundary = ParallelStripeBoundary(layout_, cutBegin, n, i, range, limits_);
      // Boundary and starts are written before the skip below, so an empty stripe still has a
      // valid place in y and a start; its sizes keep the zeros they were created with.
      boundaries.at(i) = boundary;
      cut.starts.at(i) = range.begin;
      other.starts.at(i) = otherDone;
      // An empty stripe gets no other-set points, except the one stripe of an
      // empty cut set, which takes them all.
      if (range.empty() && n != 0) continue;

      stripe.assign(cutBegin + static_cast<int64_t>(range.begin), cutBegin + static_cast<int64_t>(range.end));
      cut.sizes.at(i) = stripe.size();
      Append(stripe, parallelSort, cutOut);

      stripe.clear();
      // The upper end is exclusive: with maxY 0.5, a point at y 0.5 stays under the cursor and
      // goes to the next stripe. The cursor never moves back, so the whole split reads the other
      // set once.
      for (; otherDone < m && (*cursor).y < boundary.maxY; ++otherDone, ++cursor) stripe.push_back(*cursor);
      other.sizes.at(i) = stripe.size();
      Append(stripe, parallelSort, otherOut);
    }
    // Writes out what the writers still buffer, so both vectors are complete before a window is
    // loaded from them.
    cutOut.finish();
    otherOut.finish();
  }

 private:
  // Starting from 0.0 keeps zero inside the range whatever the data: y values from 0.2 to 0.9 give
  // 0.0 and 0.9, and an empty set changes nothing.
  static StripeLimits LimitsOf(const ExternalPointVector& a, const ExternalPointVector& b) {
    double lowest = 0.0;
    double highest = 0.0;
    for (const ExternalPointVector* set : {&a, &b}) {
      if (set->empty()) continue;
      lowest = std::min(lowest, (*set)[0].y);
      highest = std::max(highest, (*set)[set->size() - 1].y);
    }
    return MakeStripeLimits(lowest, highest);
  }

  // Sorts the caller's buffer in place, so the y order is gone afterwards; within a stripe the
  // points on disk are in x order.
  static void Append(std::vector<Point>& stripe, bool parallelSort, ExternalPointVector::bufwriter_type& out) {
    SortPointsByX(stripe, parallelSort);
    for (const Point& point : stripe) out << point;
  }

  ParallelStripeLayout layout_;
  StripeLimits limits_;
  const ExternalPointVector& cutSet_;
  const ExternalPointVector& otherSet_;
};

// Copies `count` points from `begin` on; const access, so no page turns dirty.
void LoadStripe(const ExternalPointVector& stripes, uint64_t begin, uint64_t count, std::vector<Point>& out) {
  // An empty stripe can start at the very end of the vector; its buffer is left empty without
  // touching the disk.
  if (count == 0) return;
  out.reserve(static_cast<size_t>(count));
  const ExternalPointVector::const_iterator first = stripes.cbegin() + static_cast<int64_t>(begin);
  out.assign(first, first + static_cast<int64_t>(count));
}

}  // namespace

// Keeps the problem a second time under its external type, because the base class knows only the
// in-memory one. It is not owned and must outlive the result. The stripe containers are not made
// until SplitStripes runs.
AllKnnResultStripesParallelExternal::AllKnnResultStripesParallelExternal(AllKnnProblemExternal& problem,
                                                                         const std::string& name, bool parallelSort,
                                                                         bool splitByTraining)
    : AllKnnResult(problem, name),
      splitByTraining(splitByTraining),
      parallelSort(parallelSort),
      problemExternal(&problem) {}

AllKnnResultStripesParallelExternal::~AllKnnResultStripesParallelExternal() = default;

// Sorts copies, so the problem's own vectors stay in file order; the copies are released on
// return, when the stripes are written. The returned count comes from the layout and is the one to
// loop over, as it need not equal the requested number.
uint64_t AllKnnResultStripesParallelExternal::SplitStripes(uint64_t numStripes) {
  ExternalPointVector inputSortedByY(*problemExternal->inputDatasetExternal);
  ExternalPointVector trainingSortedByY(*problemExternal->trainingDatasetExternal);
  const uint64_t budget = memory_budget::SplitSortBudget(problemExternal->memoryMegabytes);
  stxxl::sort(inputSortedByY.begin(), inputSortedByY.end(), PointYComparer(), budget);
  stxxl::sort(trainingSortedByY.begin(), trainingSortedByY.end(), PointYComparer(), budget);
  // Uses the training set's size and k, whichever set is cut afterwards.
  numStripes = ResolveStripeCount(numStripes, problemExternal->GetTrainingDatasetSize(), problemExternal->k);
  const ExternalPointVector& input = inputSortedByY;
  const ExternalPointVector& training = trainingSortedByY;
  if (splitByTraining) {
    create_fixed_stripes_training(numStripes, input, training);
  } else {
    create_fixed_stripes_input(numStripes, input, training);
  }
  return stripeBoundaries->size();
}

// Replaces all stripe containers and both pending maps, so a new split drops any points still
// waiting from an earlier one.
void AllKnnResultStripesParallelExternal::MakeStripeContainers(uint64_t count) {
  // Not reserved: an external vector reads every reserved block back from
  // disk before its first write to it, which multiplies the appends' cost
  // (20,000,000 records: 4.0 s reserved, 0.5 s growing).
  inputDatasetStripes = std::make_unique<ExternalPointVector>();
  trainingDatasetStripes = std::make_unique<ExternalPointVector>();
  const size_t n = static_cast<size_t>(count);
  inputStripeStarts = std::make_unique<std::vector<uint64_t>>(n, 0);
  // The zeros matter: the split skips empty stripes without writing their sizes.
  inputStripeSizes = std::make_unique<std::vector<uint64_t>>(n, 0);
  trainingStripeStarts = std::make_unique<std::vector<uint64_t>>(n, 0);
  trainingStripeSizes = std::make_unique<std::vector<uint64_t>>(n, 0);
  stripeBoundaries = std::make_unique<std::vector<StripeBoundary>>(n, StripeBoundary{0.0, 0.0});
  // Both maps must hold the same ids at all times: one keeps the point, the other its heap, and
  // GetPendingPoints looks up the heap of every pending point with at(), which throws if it is
  // absent.
  pendingPoints = std::make_unique<std::unordered_map<uint32_t, PendingPoint>>();
  pendingNeighbors = std::make_unique<std::unordered_map<uint32_t, KnnPointNeighbors>>();
}

// The input points decide the cuts and the training points follow them. The set given first to the
// split must be the side given first to Build, or points would land under the wrong dataset.
void AllKnnResultStripesParallelExternal::create_fixed_stripes_input(uint64_t numStripes,
                                                                     const ExternalPointVector& inputSortedByY,
                                                                     const ExternalPointVector& trainingSortedByY) {
  const ExternalSplit split(numStripes, inputSortedByY, trainingSortedByY);
  MakeStripeContainers(split.count());
  split.Build({*inputDatasetStripes, *inputStripeStarts, *inputStripeSizes},
              {*trainingDatasetStripes, *trainingStripeStarts, *trainingStripeSizes}, *stripeBoundaries, parallelSort);
}

// Mirror image of the input split: the training points decide the cuts, so both the sets and the
// sides change places.
void AllKnnResultStripesParallelExternal::create_fixed_stripes_training(uint64_t numStripes,
                                                                        const ExternalPointVector& inputSortedByY,
                                                                        const ExternalPointVector& trainingSortedByY) {
  const ExternalSplit split(numStripes, trainingSortedByY, inputSortedByY);
  MakeStripeContainers(split.count());
  split.Build({*trainingDatasetStripes, *trainingStripeStarts, *trainingStripeSizes},
              {*inputDatasetStripes, *inputStripeStarts, *inputStripeSizes}, *stripeBoundaries, parallelSort);
}

// Loads the longest run of stripes that fits, going up from `start` in the first pass and down
// from it in the second. The second pass loads training points only, as the heaps still open are
// in the pending maps by then. Returns null and sets hasAllocationError if the stripe at `start`
// alone is too large.
std::unique_ptr<StripesWindow> AllKnnResultStripesParallelExternal::GetWindow(uint64_t start, bool secondPass) {
  const uint64_t numStripes = StripeCount();
  const uint64_t k = problemExternal->k;
  const uint64_t pointCount = pendingPoints->size();
  const uint64_t heapCount = pendingNeighbors->size();
  // Pending points and heaps share memory with the window, so their counts go into the reserve
  // before any stripe is added.
  uint64_t reserved = memory_budget::WindowReserve(numStripes, k, heapCount, pointCount);
  std::cout << "pending points " << pointCount << " " << heapCount << std::endl;
  std::cout << "reserved memory " << reserved << std::endl;
  const uint64_t budget = memory_budget::WindowBudget(problemExternal->memoryMegabytes);

  // The stripes from `start` on, one way, while their costs fit on top of
  // the reserve; the first that does not fit ends the window.
  uint64_t first = start;
  uint64_t last = start;
  // Needed because `first` and `last` both equal `start` when one stripe fits and when none does.
  bool taken = false;
  if (!secondPass) {
    for (uint64_t j = start;; ++j) {
      reserved += memory_budget::FirstPassStripeCost(k, inputStripeSizes->at(j), trainingStripeSizes->at(j));
      // With a budget of 100, a reserve of 40 and stripes costing 25 each, the sums 65 and 90 are
      // accepted and 115 stops the loop, which leaves a window of two stripes.
      if (reserved > budget) break;
      taken = true;
      last = j;
      if (j == numStripes - 1) break;
    }
  } else {
    for (uint64_t j = start;; --j) {
      reserved += memory_budget::SecondPassStripeCost(trainingStripeSizes->at(j));
      if (reserved > budget) break;
      taken = true;
      // Only the lower end moves: from start 9, taking 9, 8 and 7 gives first 7, last 9 and a
      // count of 3.
      first = j;
      // Must come before the decrement, since the unsigned index would wrap around below 0.
      if (j == 0) break;
    }
  }
  if (!taken) {
    hasAllocationError = true;
    return nullptr;
  }

  const uint64_t count = last - first + 1;
  auto window = std::make_unique<StripesWindow>();
  window->firstStripe = first;
  window->lastStripe = last;
  window->secondPass = secondPass;
  const size_t entries = static_cast<size_t>(count);
  if (!secondPass) window->inputDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>(entries);
  window->trainingDatasetStripes = std::make_unique<std::vector<std::vector<Point>>>(entries);
  window->stripeBoundaries = std::make_unique<std::vector<StripeBoundary>>(entries, StripeBoundary{0.0, 0.0});
  const ExternalPointVector& input = *inputDatasetStripes;
  const ExternalPointVector& training = *trainingDatasetStripes;
  for (uint64_t j = first; j <= last; ++j) {
    // Window vectors count from 0, so stripe 7 of a window that begins at 5 is entry 2.
    const size_t i = static_cast<size_t>(j - first);
    if (!secondPass) {
      LoadStripe(input, inputStripeStarts->at(j), inputStripeSizes->at(j), (*window->inputDatasetStripes)[i]);
    }
    LoadStripe(training, trainingStripeStarts->at(j), trainingStripeSizes->at(j), (*window->trainingDatasetStripes)[i]);
    (*window->stripeBoundaries)[i] = stripeBoundaries->at(j);
  }

  if (!secondPass) {
    window->stripeNeighbors = std::make_unique<std::vector<std::vector<KnnPointNeighbors>>>(entries);
    // Needs the input stripes loaded above, as it makes one heap for each of their points.
    GetWindowNeighborsBody(*window, k, count);
    ++numFirstPassWindows;
  } else {
    ++numSecondPassWindows;
  }
  return window;
}

// Gives every input point of the window an empty heap at the point's own index, a pairing
// CommitWindow relies on. Each iteration fills only its own stripe's vector, so the parallel loop
// needs no lock.
void AllKnnResultStripesParallelExternal::GetWindowNeighborsBody(StripesWindow& window, uint64_t k,
                                                                 uint64_t numWindowStripes) {
  const std::vector<std::vector<Point>>& points = *window.inputDatasetStripes;
  std::vector<std::vector<KnnPointNeighbors>>& heaps = *window.stripeNeighbors;
  OmpDynamicFor(numWindowStripes, [&](uint64_t i) {
    const size_t n = points.at(static_cast<size_t>(i)).size();
    if (n == 0) return;
    std::vector<KnnPointNeighbors>& stripeHeaps = heaps.at(static_cast<size_t>(i));
    stripeHeaps.reserve(n);
    for (size_t j = 0; j < n; ++j) stripeHeaps.emplace_back(k);
  });
}

// Copies out the waiting points that this window can still extend, in the map's order, which is
// not sorted. The maps stay unchanged.
std::unique_ptr<std::vector<Point>> AllKnnResultStripesParallelExternal::GetPendingPoints(
    const StripesWindow& window) const {
  auto list = std::make_unique<std::vector<Point>>();
  list->reserve(pendingPoints->size());
  for (const auto& entry : *pendingPoints) {
    const KnnPointNeighbors& heap = pendingNeighbors->at(entry.second.point.id);
    // For a first-pass window of stripes 4 to 7, a heap whose highestStripe is 3 continues and one
    // at 7 does not. For a second-pass window of 2 to 5, a heap whose lowestStripe is 6 continues.
    const bool continues =
        window.secondPass ? heap.lowestStripe > window.firstStripe : heap.highestStripe < window.lastStripe;
    if (continues) list->push_back(entry.second.point);
  }
  return list;
}

// Writes one count per point, even for an empty heap, and one record per neighbour. `position`
// numbers a point's records from 0 in the order Next returns them.
void AllKnnResultStripesParallelExternal::WriteFinished(uint32_t pointId, KnnPointNeighbors& heap, CommitWriters& out) {
  out.counts << heap.GetHeapAdditions();
  for (uint32_t position = 0; heap.HasNext(); ++position) {
    const Neighbor neighbor = heap.Next();
    out.records << NeighborExt{neighbor.id, neighbor.distance, pointId, position};
  }
}

// Writes out the finished heaps and moves the window's unfinished ones into the pending maps. It
// works in two rounds, counting and then writing, and IsFinished must give the same answer in
// both, or the vectors would be grown by the wrong amount. A pending point that is not in
// `pendingList` just stays in the maps.
void AllKnnResultStripesParallelExternal::CommitWindow(StripesWindow& window, const std::vector<Point>& pendingList) {
  const auto t0 = Clock::now();
  // Not reserved: a reserved external vector reads every block back from
  // disk before its first write to it (see MakeStripeContainers).
  if (!neighborsExt) neighborsExt = std::make_unique<ExternalNeighborVector>();
  if (!heapAdditionCounts) heapAdditionCounts = std::make_unique<ExternalCountVector>();

  // A second-pass window has no input points of its own, so only the pending list is handled.
  const std::vector<std::vector<Point>>* ownPoints = window.secondPass ? nullptr : window.inputDatasetStripes.get();
  std::vector<std::vector<KnnPointNeighbors>>* ownHeaps = window.secondPass ? nullptr : window.stripeNeighbors.get();
  const size_t windowStripes = static_cast<size_t>(window.lastStripe - window.firstStripe + 1);

  // The records and counts go through buffered writers, which write whole
  // blocks; each vector grows once, by this commit's entries, so that the
  // writers never have to grow it.
  uint64_t recordCount = 0;
  uint64_t finishedCount = 0;
  auto count = [&](const KnnPointNeighbors& heap) {
    if (!IsFinished(heap)) return;
    recordCount += heap.heap.size();
    ++finishedCount;
  };
  for (const Point& point : pendingList) count(pendingNeighbors->at(point.id));
  if (ownPoints != nullptr) {
    for (size_t i = 0; i < windowStripes; ++i) {
      if (ownPoints->at(i).empty()) continue;
      for (const KnnPointNeighbors& heap : ownHeaps->at(i)) count(heap);
    }
  }
  // The old sizes are where writing starts: with 100 records present and three finished heaps of
  // 10, the new ones fill 100 to 129 and the counts grow by 3.
  const uint64_t firstRecord = neighborsExt->size();
  const uint64_t firstCount = heapAdditionCounts->size();
  neighborsExt->resize(firstRecord + recordCount);
  heapAdditionCounts->resize(firstCount + finishedCount);
  CommitWriters out{
      ExternalNeighborVector::bufwriter_type(neighborsExt->begin() + static_cast<int64_t>(firstRecord)),
      ExternalCountVector::bufwriter_type(heapAdditionCounts->begin() + static_cast<int64_t>(firstCount))};

  for (const Point& point : pendingList) {
    KnnPointNeighbors& heap = pendingNeighbors->at(point.id);
    if (!IsFinished(heap)) continue;
    // Must precede the erasures, because `heap` refers into pendingNeighbors and ends with its
    // entry.
    WriteFinished(point.id, heap, out);
    pendingPoints->erase(point.id);
    pendingNeighbors->erase(point.id);
  }

  if (ownPoints != nullptr) {
    for (size_t i = 0; i < windowStripes; ++i) {
      const std::vector<Point>& points = ownPoints->at(i);
      if (points.empty()) continue;
      std::vector<KnnPointNeighbors>& stripeHeaps = ownHeaps->at(i);
      for (size_t n = 0; n < points.size(); ++n) {
        const Point& point = points[n];
        KnnPointNeighbors& heap = stripeHeaps.at(n);
        if (IsFinished(heap)) {
          WriteFinished(point.id, heap, out);
        } else {
          // Both maps gain the id together. The heap is moved out of the window, so the window's
          // own heaps must not be used after the commit.
          pendingPoints->try_emplace(point.id, PendingPoint{point});
          pendingNeighbors->try_emplace(point.id, std::move(heap));
        }
      }
    }
  }
  // Completes the last blocks before the next commit, the sort or the statistics read these
  // vectors.
  out.records.finish();
  out.counts.finish();
  commitWindowDuration += SecondsBetween(t0, Clock::now());
}

// Records arrive in the order in which points finish, window by window, so this runs once, after
// the last commit. Does nothing if no window was committed.
void AllKnnResultStripesParallelExternal::SortNeighbors() {
  if (hasAllocationError || !neighborsExt) return;
  const uint64_t budget = memory_budget::FinalSortBudget(problemExternal->memoryMegabytes, StripeCount());
  const auto t0 = Clock::now();
  stxxl::sort(neighborsExt->begin(), neighborsExt->end(), NeighborExtComparer(), budget);
  finalSortingDuration = SecondsBetween(t0, Clock::now());
}

// Makes one pass over the counts of finished points: 12, 20 and 16 give a minimum of 12, a maximum
// of 20, a total of 48 and an average of 16.
void AllKnnResultStripesParallelExternal::CalcHeapStatistics() {
  if (hasAllocationError || !heapAdditionCounts) return;
  minHeapAdditions = UINT64_MAX;
  maxHeapAdditions = 0;
  totalHeapAdditions = 0;
  const ExternalCountVector& counts = *heapAdditionCounts;
  for (ExternalCountVector::const_iterator it = counts.cbegin(); it != counts.cend(); ++it) {
    const uint64_t additions = *it;
    if (additions < minHeapAdditions) minHeapAdditions = additions;
    if (additions > maxHeapAdditions) maxHeapAdditions = additions;
    totalHeapAdditions += additions;
  }
  avgHeapAdditions = static_cast<double>(totalHeapAdditions) / static_cast<double>(counts.size());
}

// After an allocation failure the neighbours are incomplete, so no file is written.
void AllKnnResultStripesParallelExternal::SaveToFile() const {
  if (!hasAllocationError) AllKnnResult::SaveToFile();
}

// Null means that no comparison was made, which differs from an empty list of differences; callers
// must test for it first.
std::unique_ptr<std::vector<unsigned long>> AllKnnResultStripesParallelExternal::FindDifferences(
    const AllKnnResult& reference, double accuracy) {
  if (hasAllocationError) return nullptr;
  return AllKnnResult::FindDifferences(reference, accuracy);
}

// The lists read through a plain pointer to this result's records, so the result must outlive
// them. Null after an allocation failure.
std::unique_ptr<NeighborListSource> AllKnnResultStripesParallelExternal::GetNeighborLists() const {
  if (hasAllocationError) return nullptr;
  return std::make_unique<ExternalNeighborLists>(neighborsExt.get(), problemExternal->GetInputDatasetSize(),
                                                 problemExternal->k, name);
}
