// Times the replacement of a heap's top (the innermost step of every sweep)
// on replayed replacement streams: many heaps of k placeholders laid out one
// after another, visited in a random order, each given the replacements one
// query point's sweep makes.
//   heap_replace_benchmark [HEAP_MIB=16] [REPEAT=5] [K...]
// Streams (see MakeStreams): `stripes` and `plane` as the striped and the
// plain plane sweep on a million uniform points, `ties` with many equal
// distances, `random`. Functions: `standard` (std::pop_heap, store,
// std::push_heap), `ReplaceHeapTop` (knn/neighbor.h) and two branch-free
// descents that measured slower. Every function sees the same entries. Prints
// one line per stream, k and function: ns per replacement, best of REPEAT,
// after checking that the function leaves every heap exactly as `standard`.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/tool_arguments.h"
#include "bench/tool_timing.h"
#include "knn/neighbor.h"

namespace {

// The reference: the library's pop, the new entry in the freed slot, push.
inline void StandardReplace(Neighbor* first, size_t size, const Neighbor& neighbor) {
  std::pop_heap(first, first + size, NeighborComparer());
  first[size - 1] = neighbor;
  std::push_heap(first, first + size, NeighborComparer());
}

// ReplaceHeapTop's steps with the child chosen by arithmetic on the comparison.
inline void BranchlessReplace(Neighbor* first, size_t size, const Neighbor& neighbor) {
  const ptrdiff_t len = static_cast<ptrdiff_t>(size) - 1;
  ptrdiff_t hole = 0;
  ptrdiff_t child = 0;
  while (child < (len - 1) / 2) {
    child = 2 * child + 2;
    child -= first[child].distance < first[child - 1].distance;
    first[hole] = first[child];
    hole = child;
  }
  neighbor_heap_detail::FinishReplacement(first, len, hole, child, neighbor);
}

// ReplaceHeapTop's steps with the hole taken down two levels per step while both
// children continue the descent: the six distances of the children and
// grandchildren are loaded at once and the choice is made by arithmetic, so a
// step waits for one load and one comparison instead of two.
inline void PairStepReplace(Neighbor* first, size_t size, const Neighbor& neighbor) {
  const ptrdiff_t len = static_cast<ptrdiff_t>(size) - 1;
  const ptrdiff_t stop = (len - 1) / 2;
  ptrdiff_t hole = 0;
  while (2 * hole + 2 < stop) {
    const ptrdiff_t child = 2 * hole + 1;
    const ptrdiff_t grand = 2 * child + 1;
    const ptrdiff_t right = !(first[child + 1].distance < first[child].distance);
    const ptrdiff_t rightOfLeft = !(first[grand + 1].distance < first[grand].distance);
    const ptrdiff_t rightOfRight = !(first[grand + 3].distance < first[grand + 2].distance);
    const ptrdiff_t picked = child + right;
    const ptrdiff_t pickedGrand = grand + 2 * right + (rightOfLeft ^ ((rightOfLeft ^ rightOfRight) & right));
    first[hole] = first[picked];
    first[picked] = first[pickedGrand];
    hole = pickedGrand;
  }
  ptrdiff_t child = hole;
  while (child < stop) {
    child = 2 * child + 2;
    if (first[child].distance < first[child - 1].distance) --child;
    first[hole] = first[child];
    hole = child;
  }
  neighbor_heap_detail::FinishReplacement(first, len, hole, child, neighbor);
}

// Replacements for `heaps` heaps of k entries: heap visit[v] takes
// entries[begin[v], begin[v + 1]).
struct Streams {
  std::vector<uint32_t> visit;
  std::vector<size_t> begin;
  std::vector<Neighbor> entries;
};

// One heap's stream: a max-heap of k placeholders (kept by the reference,
// whose top every exact replacement shares) offered candidate distances, the
// candidates nearer than the top recorded in order.
class StreamMaker {
 public:
  StreamMaker(uint64_t k, Streams& streams) : heap_(k, Neighbor{0, DBL_MAX}), streams_(streams) {}
  ~StreamMaker() { streams_.begin.push_back(streams_.entries.size()); }

  double Top() const { return heap_.front().distance; }

  void Offer(double d) {
    ++id_;
    if (Top() > d) {
      const Neighbor entry{id_, d};
      StandardReplace(heap_.data(), heap_.size(), entry);
      streams_.entries.push_back(entry);
    }
  }

 private:
  std::vector<Neighbor> heap_;
  Streams& streams_;
  uint32_t id_ = 0;
};

// Candidates met by one query point's sweep in a plane of unit density
// (squared distances in units of the mean spacing), only those nearer than the
// top entering. `plane`: one sweep by ascending |dx| over a band 1000 high
// around the query, until dx² reaches the top (the plane sweep on a million
// points). `stripes`: the sweep of the query's own stripe of height sqrt(k),
// the query anywhere in it, then of the stripes above and below in turn with
// the squared y gap added, each until dx² plus the gap reaches the top (the
// striped sweep). `ties`: `stripes` with distances rounded down to integers.
// `random`: 8k uniform distances in [0, 1).
Streams MakeStreams(const std::string& kind, uint64_t k, uint64_t heaps, uint64_t seed) {
  Streams streams;
  std::mt19937_64 rng(seed);
  streams.visit.resize(heaps);
  std::iota(streams.visit.begin(), streams.visit.end(), 0u);
  std::shuffle(streams.visit.begin(), streams.visit.end(), rng);
  streams.begin.push_back(0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::exponential_distribution<double> spacing(1.0);
  const bool round = kind == "ties";
  const double height = kind == "plane" ? 1000.0 : std::sqrt(static_cast<double>(k));
  for (uint64_t h = 0; h < heaps; ++h) {
    StreamMaker maker(k, streams);
    if (kind == "random") {
      for (uint64_t i = 0; i < 8 * k; ++i) maker.Offer(unit(rng));
      continue;
    }
    const double y = unit(rng) * height;
    // Sweeps the stripe [low, low + height) whose squared gap to the query is gap.
    auto sweep = [&](double low, double gap) {
      for (double dx = spacing(rng) / (2.0 * height); dx * dx + gap < maker.Top();
           dx += spacing(rng) / (2.0 * height)) {
        const double dy = low + unit(rng) * height - y;
        const double d = dx * dx + dy * dy;
        maker.Offer(round ? std::floor(d) : d);
      }
    };
    sweep(0.0, 0.0);
    if (kind == "plane") continue;
    for (int64_t j = 1;; ++j) {
      const double above = static_cast<double>(j) * height - y;
      const double below = y - static_cast<double>(1 - j) * height;
      const bool reachAbove = above * above < maker.Top();
      const bool reachBelow = below * below < maker.Top();
      if (!reachAbove && !reachBelow) break;
      if (reachAbove) sweep(static_cast<double>(j) * height, above * above);
      if (below * below < maker.Top()) sweep(-static_cast<double>(j) * height, below * below);
    }
  }
  return streams;
}

void Reset(std::vector<Neighbor>& heaps) { std::fill(heaps.begin(), heaps.end(), Neighbor{0, DBL_MAX}); }

// Not inlined, so that a profile shows each function's replay on its own.
template <class Replace>
[[gnu::noinline]] void Replay(const Streams& streams, uint64_t k, std::vector<Neighbor>& heaps, Replace replace) {
  Neighbor* const base = heaps.data();
  const Neighbor* const entries = streams.entries.data();
  for (size_t v = 0; v < streams.visit.size(); ++v) {
    Neighbor* const first = base + static_cast<size_t>(streams.visit[v]) * k;
    for (size_t e = streams.begin[v]; e < streams.begin[v + 1]; ++e) replace(first, k, entries[e]);
  }
}

bool SameHeaps(const std::vector<Neighbor>& a, const std::vector<Neighbor>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || !(a[i].distance == b[i].distance)) return false;
  }
  return true;
}

template <class Replace>
void Measure(const char* stream, const char* name, uint64_t k, uint64_t repeat, const Streams& streams,
             const std::vector<Neighbor>& expected, Replace replace) {
  std::vector<Neighbor> heaps(expected.size());
  double best = 1e300;
  for (uint64_t r = 0; r < repeat; ++r) {
    Reset(heaps);
    best = std::min(best, BestSeconds(1, [&] { Replay(streams, k, heaps, replace); }));
    if (!SameHeaps(heaps, expected)) Fail(std::string(name) + " leaves other heaps than the reference");
  }
  const double replacements = static_cast<double>(streams.entries.size());
  std::printf("stream=%s k=%llu heaps=%zu replacements_per_heap=%.1f function=%s ns_per_replacement=%.2f\n", stream,
              static_cast<unsigned long long>(k), streams.visit.size(),
              replacements / static_cast<double>(streams.visit.size()), name, best * 1e9 / replacements);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const uint64_t heapMib = argc > 1 ? ParseUnsigned(argv[1], "HEAP_MIB", 1, 16384) : 16;
    const uint64_t repeat = argc > 2 ? ParseUnsigned(argv[2], "REPEAT", 1, 1000) : 5;
    std::vector<uint64_t> ks;
    for (int i = 3; i < argc; ++i) ks.push_back(ParseUnsigned(argv[i], "K", 1, 100000));
    if (ks.empty()) ks = {1, 4, 10, 20, 50, 100};
    for (const char* stream : {"stripes", "plane", "ties", "random"}) {
      for (const uint64_t k : ks) {
        const uint64_t heaps = std::max<uint64_t>(1, (heapMib << 20) / (k * sizeof(Neighbor)));
        const Streams streams = MakeStreams(stream, k, heaps, 1000 + k);
        std::vector<Neighbor> expected(heaps * k);
        Reset(expected);
        Replay(streams, k, expected, StandardReplace);
        // Lambdas, so that each function is inlined into its own replay loop.
        Measure(stream, "standard", k, repeat, streams, expected,
                [](Neighbor* first, size_t size, const Neighbor& n) { StandardReplace(first, size, n); });
        Measure(stream, "ReplaceHeapTop", k, repeat, streams, expected,
                [](Neighbor* first, size_t size, const Neighbor& n) { ReplaceHeapTop(first, size, n); });
        Measure(stream, "branchless", k, repeat, streams, expected,
                [](Neighbor* first, size_t size, const Neighbor& n) { BranchlessReplace(first, size, n); });
        Measure(stream, "pairs", k, repeat, streams, expected,
                [](Neighbor* first, size_t size, const Neighbor& n) { PairStepReplace(first, size, n); });
      }
    }
  } catch (const Failure& failure) {
    std::cerr << "heap_replace_benchmark: " << failure.message << "\n"
              << "usage: heap_replace_benchmark [HEAP_MIB=16] [REPEAT=5] [K...]\n";
    return 1;
  }
  return 0;
}
