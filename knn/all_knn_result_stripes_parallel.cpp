/*
 * Builds the stripes independently of each other, so that a loop can run them in any order on any
 * thread. The ParallelSplit constructor fixes the layout and the y limits and sizes the
 * containers; after that BuildStripe(i) works out its own cut range, boundary and share of the
 * other set from the y orders, which no task changes. The two create functions differ only in
 * which dataset is cut, and Loop decides how the stripes are spread.
 */
#include "knn/all_knn_result_stripes_parallel.h"

#include <algorithm>
#include <cstddef>

#include "knn/point_sort.h"
#include "knn/stripe_cut_rules.h"

namespace {

// The per-stripe work of the parallel split, the same under both schedules.
// Stripe i writes only entry i of the three containers.
class ParallelSplit {
 public:
  // Sizes the containers for the stripes of `cutSet`.
  ParallelSplit(uint64_t numStripes, const YSortedDataset& cutSet, const YSortedDataset& otherSet,
                std::vector<std::vector<Point>>& cutStripes, std::vector<std::vector<Point>>& otherStripes,
                std::vector<StripeBoundary>& boundaries)
      : layout_(MakeParallelStripeLayout(cutSet.size(), numStripes)),
        limits_(LimitsOf(cutSet, otherSet)),
        cutSet_(cutSet),
        otherSet_(otherSet),
        cutStripes_(cutStripes),
        otherStripes_(otherStripes),
        boundaries_(boundaries) {
    // Sized before the loop starts: growing a vector while tasks write to its entries would move
    // them.
    const size_t count = static_cast<size_t>(layout_.count);
    cutStripes_.resize(count);
    otherStripes_.resize(count);
    boundaries_.resize(count, StripeBoundary{0.0, 0.0});
  }

  uint64_t count() const { return layout_.count; }

  // Const although it writes: the containers are reference members, and constness does not reach
  // through them.
  void BuildStripe(uint64_t i) const {
    const uint64_t n = cutSet_.size();
    const CutRange range = cutSet_.WithRanks([&](auto cut) { return ParallelStripeCut(layout_, cut, n, i); });
    const StripeBoundary boundary =
        cutSet_.WithRanks([&](auto cut) { return ParallelStripeBoundary(layout_, cut, n, i, range, limits_); });
    // Stored before the early return, so an empty stripe has its boundary too.
    boundaries_[i] = boundary;
    std::vector<Point>& cutStripe = cutStripes_[i];
    std::vector<Point>& otherStripe = otherStripes_[i];
    // resize keeps entries that already existed, so old points must go before new ones are
    // appended.
    cutStripe.clear();
    otherStripe.clear();
    // An empty stripe gets no other-set points, except the one stripe of an
    // empty cut set, which takes them all.
    if (range.empty() && n != 0) return;
    cutSet_.AppendRanks(range.begin, range.end, cutStripe);
    // Serial inside its task: the parallelism comes from the stripes.
    SortPointsByX(cutStripe, false);
    // Depends on this stripe's boundary alone, so no neighbour has to be finished first.
    const CutRange share =
        otherSet_.WithRanks([&](auto other) { return OtherStripeRange(other, otherSet_.size(), boundary); });
    if (share.empty()) return;
    otherSet_.AppendRanks(share.begin, share.end, otherStripe);
    SortPointsByX(otherStripe, false);
  }

 private:
  static StripeLimits LimitsOf(const YSortedDataset& a, const YSortedDataset& b) {
    // Both start at 0, so the range includes it: y from 3 to 8 gives 0 and 8.
    double lowest = 0.0;
    double highest = 0.0;
    for (const YSortedDataset* set : {&a, &b}) {
      // An empty dataset has no first or last rank to read.
      if (set->size() == 0) continue;
      set->WithRanks([&](auto ranks) {
        lowest = std::min(lowest, ranks[0].y);
        highest = std::max(highest, ranks[set->size() - 1].y);
      });
    }
    return MakeStripeLimits(lowest, highest);
  }

  ParallelStripeLayout layout_;
  StripeLimits limits_;
  // Held by reference, so both y orders and the containers must outlive the split.
  const YSortedDataset& cutSet_;
  const YSortedDataset& otherSet_;
  std::vector<std::vector<Point>>& cutStripes_;
  std::vector<std::vector<Point>>& otherStripes_;
  std::vector<StripeBoundary>& boundaries_;
};

// Builds every stripe of `split`, spread by `Loop`.
template <class Loop>
void BuildStripes(const ParallelSplit& split) {
  Loop::For(split.count(), [&split](uint64_t i) { split.BuildStripe(i); });
}

}  // namespace

template <class Loop>
void AllKnnResultStripesParallelWith<Loop>::create_fixed_stripes_input(unsigned long long numStripes,
                                                                       const YSortedDataset& inputSortedByY,
                                                                       const YSortedDataset& trainingSortedByY) {
  BuildStripes<Loop>(ParallelSplit(numStripes, inputSortedByY, trainingSortedByY, *this->inputDatasetStripes,
                                   *this->trainingDatasetStripes, *this->stripeBoundaries));
}

template <class Loop>
void AllKnnResultStripesParallelWith<Loop>::create_fixed_stripes_training(unsigned long long numStripes,
                                                                          const YSortedDataset& inputSortedByY,
                                                                          const YSortedDataset& trainingSortedByY) {
  BuildStripes<Loop>(ParallelSplit(numStripes, trainingSortedByY, inputSortedByY, *this->trainingDatasetStripes,
                                   *this->inputDatasetStripes, *this->stripeBoundaries));
}

template class AllKnnResultStripesOn<OmpDynamicLoop>;
template class AllKnnResultStripesOn<TbbLoop>;
// The create functions are defined only in this source file, so another loop type needs its own
// instantiation here to link.
template class AllKnnResultStripesParallelWith<OmpDynamicLoop>;
template class AllKnnResultStripesParallelWith<TbbLoop>;
