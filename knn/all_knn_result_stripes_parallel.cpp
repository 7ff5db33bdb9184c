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
  ParallelSplit(uint64_t numStripes, const std::vector<Point>& cutSet, const std::vector<Point>& otherSet,
                std::vector<std::vector<Point>>& cutStripes, std::vector<std::vector<Point>>& otherStripes,
                std::vector<StripeBoundary>& boundaries)
      : layout_(MakeParallelStripeLayout(cutSet.size(), numStripes)),
        limits_(LimitsOf(cutSet, otherSet)),
        cutSet_(cutSet),
        otherSet_(otherSet),
        cutStripes_(cutStripes),
        otherStripes_(otherStripes),
        boundaries_(boundaries) {
    const size_t count = static_cast<size_t>(layout_.count);
    cutStripes_.resize(count);
    otherStripes_.resize(count);
    boundaries_.resize(count, StripeBoundary{0.0, 0.0});
  }

  uint64_t count() const { return layout_.count; }

  void BuildStripe(uint64_t i) const {
    const uint64_t n = cutSet_.size();
    const auto cut = cutSet_.begin();
    const CutRange range = ParallelStripeCut(layout_, cut, n, i);
    const StripeBoundary boundary = ParallelStripeBoundary(layout_, cut, n, i, range, limits_);
    boundaries_[i] = boundary;
    std::vector<Point>& cutStripe = cutStripes_[i];
    std::vector<Point>& otherStripe = otherStripes_[i];
    cutStripe.clear();
    otherStripe.clear();
    // An empty stripe gets no other-set points, except the one stripe of an
    // empty cut set, which takes them all.
    if (range.empty() && n != 0) return;
    cutStripe.assign(cut + static_cast<ptrdiff_t>(range.begin), cut + static_cast<ptrdiff_t>(range.end));
    // Serial inside its task: the parallelism comes from the stripes.
    SortPointsByX(cutStripe, false);
    const CutRange share = OtherStripeRange(otherSet_.begin(), otherSet_.size(), boundary);
    if (share.empty()) return;
    const auto other = otherSet_.begin();
    otherStripe.assign(other + static_cast<ptrdiff_t>(share.begin), other + static_cast<ptrdiff_t>(share.end));
    SortPointsByX(otherStripe, false);
  }

 private:
  static StripeLimits LimitsOf(const std::vector<Point>& a, const std::vector<Point>& b) {
    double lowest = 0.0;
    double highest = 0.0;
    for (const std::vector<Point>* set : {&a, &b}) {
      if (set->empty()) continue;
      lowest = std::min(lowest, set->front().y);
      highest = std::max(highest, set->back().y);
    }
    return MakeStripeLimits(lowest, highest);
  }

  ParallelStripeLayout layout_;
  StripeLimits limits_;
  const std::vector<Point>& cutSet_;
  const std::vector<Point>& otherSet_;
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
                                                                       const std::vector<Point>& inputSortedByY,
                                                                       const std::vector<Point>& trainingSortedByY) {
  BuildStripes<Loop>(ParallelSplit(numStripes, inputSortedByY, trainingSortedByY, *inputDatasetStripes,
                                   *trainingDatasetStripes, *stripeBoundaries));
}

template <class Loop>
void AllKnnResultStripesParallelWith<Loop>::create_fixed_stripes_training(unsigned long long numStripes,
                                                                          const std::vector<Point>& inputSortedByY,
                                                                          const std::vector<Point>& trainingSortedByY) {
  BuildStripes<Loop>(ParallelSplit(numStripes, trainingSortedByY, inputSortedByY, *trainingDatasetStripes,
                                   *inputDatasetStripes, *stripeBoundaries));
}

template class AllKnnResultStripesParallelWith<OmpDynamicLoop>;
template class AllKnnResultStripesParallelWith<TbbLoop>;
