#pragma once

// The rules that cut a y-sorted dataset (the cut set) into stripes and assign
// the points of the other dataset to them. Shared by the in-memory splits and
// the external split; the datasets are reached through random-access
// iterators to elements with a y member (Point, or a y key of
// knn/point_sort.h), so any random-access storage works.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "knn/stripe_data.h"

namespace stripe_rules_detail {

template <class It>
double YAt(It points, uint64_t index) {
  return (*(points + static_cast<typename std::iterator_traits<It>::difference_type>(index))).y;
}

}  // namespace stripe_rules_detail

// llround(sqrt(T) / sqrt(k)): the two roots are taken separately, so 18
// points and k = 8 give 1, not 2.
// REQUIRES: k >= 1.
inline uint64_t DefaultStripeCount(uint64_t trainingSize, uint64_t k) {
  return static_cast<uint64_t>(
      std::llround(std::sqrt(static_cast<double>(trainingSize)) / std::sqrt(static_cast<double>(k))));
}

// `requested`, or the default count when it is 0; never below 1, so a tiny or
// empty training set still gets one stripe.
inline uint64_t ResolveStripeCount(uint64_t requested, uint64_t trainingSize, uint64_t k) {
  const uint64_t count = requested != 0 ? requested : DefaultStripeCount(trainingSize, k);
  return std::max<uint64_t>(count, 1);
}

// ---------------------------------------------------------------------------
// Serial split.

// Cuts the cut set C[0, n) into runs of n / numStripes + 1 points (a stripe
// never ends inside a run of equal y; the last stripe takes the rest) and
// gives each stripe the points of the other set O[0, m) up to and including
// its last cut y; stripe 0 also takes every O point below C[0].y, the last
// stripe every O point left over. Calls emit(cutBegin, cutEnd, otherBegin,
// otherEnd, boundary) once per stripe, in stripe order; the boundary is the
// closed y range of the stripe's points of both sets. An empty cut set gives
// one stripe holding all of O, so that every point is still searched.
// REQUIRES: numStripes >= 1; C and O ascending by y.
template <class CutIt, class OtherIt, class Emit>
void SerialStripeSplit(CutIt cutSet, uint64_t n, OtherIt otherSet, uint64_t m, uint64_t numStripes, Emit emit) {
  const auto cutY = [cutSet](uint64_t i) { return stripe_rules_detail::YAt(cutSet, i); };
  const auto otherY = [otherSet](uint64_t i) { return stripe_rules_detail::YAt(otherSet, i); };
  if (n == 0) {
    const StripeBoundary all = m == 0 ? StripeBoundary{0.0, 0.0} : StripeBoundary{otherY(0), otherY(m - 1)};
    emit(uint64_t{0}, uint64_t{0}, uint64_t{0}, m, all);
    return;
  }
  const uint64_t per = n / numStripes + 1;
  uint64_t s = 0;
  uint64_t e = std::min(per, n);
  uint64_t o = 0;
  while (true) {
    while (e < n && cutY(e) == cutY(e - 1)) ++e;
    double lo = cutY(s);
    if (o < m && otherY(o) < lo) lo = otherY(o);
    const double last = cutY(e - 1);
    uint64_t r;
    if (o == m || (e < n && otherY(o) > last)) {
      r = o;
    } else if (e == n) {
      r = m;
    } else {
      r = o + 1;
      while (r < m && !(otherY(r) > last)) ++r;
    }
    const double hi = r == o ? last : std::max(last, otherY(r - 1));
    emit(s, e, o, r, StripeBoundary{lo, hi});
    if (e >= n) return;
    s = e;
    o = r;
    e = n - s < per ? n : s + per;
  }
}

// ---------------------------------------------------------------------------
// Parallel split: every stripe works out its own ranges, so stripes can be
// built in any order.

// Nominal stripe size and the number of stripes made for a cut set of n
// points. A cut set of fewer points than stripes is cut into one stripe per
// point (at least one), so the size is never 0 for a non-empty cut set.
struct ParallelStripeLayout {
  uint64_t size;
  uint64_t count;
};

// REQUIRES: numStripes >= 1.
inline ParallelStripeLayout MakeParallelStripeLayout(uint64_t n, uint64_t numStripes) {
  if (n < numStripes) numStripes = std::max<uint64_t>(n, 1);
  const uint64_t size = n / numStripes;
  const uint64_t rem = n % numStripes;
  const uint64_t count = rem == 0 ? numStripes : numStripes + rem / size + 1;
  return {size, count};
}

// The outer bounds of the half-open stripe intervals: 0 and 1.0001 for data
// inside [0, 1.0001); minus or plus infinity on a side where either set
// reaches past them. So every point lies in exactly one interval, and every
// bound stays a true bound of its stripe's points, which the neighbour-stripe
// gap test needs: a stripe reaching the end of the cut set would otherwise
// hold points above its maxY of 1.0001.
struct StripeLimits {
  double bottom;
  double top;
};

inline constexpr double kStripeTopY = 1.0001;

inline StripeLimits MakeStripeLimits(double lowestY, double highestY) {
  return {lowestY < 0.0 ? -std::numeric_limits<double>::infinity() : 0.0,
          highestY >= kStripeTopY ? std::numeric_limits<double>::infinity() : kStripeTopY};
}

// Half-open range [begin, end) of cut points.
struct CutRange {
  uint64_t begin;
  uint64_t end;
  bool empty() const { return begin >= end; }
};

// The cut points of stripe i: its nominal range moved forward past runs of
// equal y, never beyond the next stripe's nominal end. Stripe i starts exactly
// where stripe i - 1 ends.
// REQUIRES: i < layout.count; C ascending by y.
template <class CutIt>
CutRange ParallelStripeCut(const ParallelStripeLayout& layout, CutIt cutSet, uint64_t n, uint64_t i) {
  const auto cutY = [cutSet](uint64_t index) { return stripe_rules_detail::YAt(cutSet, index); };
  const uint64_t size = layout.size;
  uint64_t s = i * size;
  uint64_t e;
  if (n - s <= size) {
    e = n;
  } else {
    e = s + size;
    const uint64_t limit = n - e > size ? e + size : n;
    while (e < limit && cutY(e) == cutY(e - 1)) ++e;
  }
  if (i > 0) {
    const uint64_t limit = (i + 1) * size;
    while (s < e && s < limit && cutY(s) == cutY(s - 1)) ++s;
  }
  return {s, e};
}

// The interval [minY, maxY) of stripe i with cut range `cut`: stripe 0 starts
// at the bottom limit, a stripe reaching the end of the cut set (and the last
// stripe) ends at the top limit, every other bound is the y of a cut point. An
// empty stripe stands at its cut point, or at the top limit past the end; the
// single stripe of an empty cut set spans both limits.
template <class CutIt>
StripeBoundary ParallelStripeBoundary(const ParallelStripeLayout& layout, CutIt cutSet, uint64_t n, uint64_t i,
                                      const CutRange& cut, const StripeLimits& limits) {
  const auto cutY = [cutSet](uint64_t index) { return stripe_rules_detail::YAt(cutSet, index); };
  if (n == 0) return {limits.bottom, limits.top};
  if (cut.empty()) {
    const double at = cut.begin < n ? cutY(cut.begin) : limits.top;
    return {at, at};
  }
  const double minY = i == 0 ? limits.bottom : cutY(cut.begin);
  const double maxY = i + 1 < layout.count && cut.end < n ? cutY(cut.end) : limits.top;
  return {minY, maxY};
}

// The other-set points O[begin, end) with minY <= y < maxY: the first by
// bisection, the rest by a forward scan.
// REQUIRES: O ascending by y.
template <class OtherIt>
CutRange OtherStripeRange(OtherIt otherSet, uint64_t m, const StripeBoundary& boundary) {
  using Diff = typename std::iterator_traits<OtherIt>::difference_type;
  const OtherIt end = otherSet + static_cast<Diff>(m);
  const OtherIt first =
      std::lower_bound(otherSet, end, boundary.minY, [](const auto& point, double y) { return point.y < y; });
  const OtherIt last = std::find_if(first, end, [&](const auto& point) { return !(point.y < boundary.maxY); });
  return {static_cast<uint64_t>(first - otherSet), static_cast<uint64_t>(last - otherSet)};
}
