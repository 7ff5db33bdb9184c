/*
 * Maps each selection bit to a configured algorithm object. CreateVariants walks the bits in
 * ascending order and calls CreateVariant for those switched on; the helpers Striped and External
 * build the families that share one constructor shape. The bit numbers are the positions in the
 * user's bitstream, so renumbering a case changes what existing command lines run.
 */
#include "app/variant_factory.h"

#include "algorithms/brute_force_algorithm.h"
#include "algorithms/plane_sweep_algorithm.h"
#include "algorithms/plane_sweep_copy_algorithm.h"
#include "algorithms/plane_sweep_stripes_algorithm.h"
#include "external/plane_sweep_stripes_parallel_external_algorithm.h"

namespace {

// A parallel striped variant with the run's stripe and thread counts.
template <class Variant>
std::unique_ptr<AbstractAllKnnAlgorithm> Striped(const RunSettings& settings, bool parallelSort, bool parallelSplit,
                                                 bool splitByTraining) {
  // The three flags are positional bools, so swapping two of them still compiles but silently
  // selects another configuration.
  return std::make_unique<Variant>(settings.numStripes, settings.numThreads, parallelSort, parallelSplit,
                                   splitByTraining);
}

// An external variant: the stripes argument as a 64-bit count (a negative
// one is already 0), always with parallel sorting.
template <class Variant>
std::unique_ptr<AbstractAllKnnAlgorithm> External(const RunSettings& settings, bool splitByTraining) {
  // The sign is tested before the cast because a negative int would convert to a huge unsigned
  // count.
  const uint64_t numStripes = settings.numStripes > 0 ? static_cast<uint64_t>(settings.numStripes) : 0;
  return std::make_unique<Variant>(numStripes, settings.numThreads, true, splitByTraining);
}

}  // namespace

// The settings are read only here, at construction: thread and stripe counts are passed on
// unchanged, and 0 is handed over like any other value.
std::unique_ptr<AbstractAllKnnAlgorithm> CreateVariant(int bit, const RunSettings& settings) {
  switch (bit) {
    case 0:
      return std::make_unique<BruteForceAlgorithm>();
    case 1:
      return std::make_unique<BruteForceParallelAlgorithm>(settings.numThreads);
    case 2:
      return std::make_unique<BruteForceParallelTBBAlgorithm>(settings.numThreads);
    case 3:
      return std::make_unique<PlaneSweepAlgorithm>();
    case 4:
      return std::make_unique<PlaneSweepCopyAlgorithm>();
    case 5:
      // Bits 5 and 6 differ only in the second constructor argument; bits 7 and 8 repeat the pair
      // with the TBB class.
      return std::make_unique<PlaneSweepCopyParallelAlgorithm>(settings.numThreads, false);
    case 6:
      return std::make_unique<PlaneSweepCopyParallelAlgorithm>(settings.numThreads, true);
    case 7:
      return std::make_unique<PlaneSweepCopyParallelTBBAlgorithm>(settings.numThreads, false);
    case 8:
      return std::make_unique<PlaneSweepCopyParallelTBBAlgorithm>(settings.numThreads, true);
    case 9:
      return std::make_unique<PlaneSweepStripesAlgorithm>(settings.numStripes);
    case 10:
      // For bits 10 to 25, bit - 10 is a four-digit binary number: from the lowest digit up it
      // selects parallel split, parallel sort, the TBB class and splitting by training. Bit 23
      // gives 13, binary 1101: split by training, TBB, serial sort, parallel split.
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, false, false, false);
    case 11:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, false, true, false);
    case 12:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, true, false, false);
    case 13:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, true, true, false);
    case 14:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, false, false, false);
    case 15:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, false, true, false);
    case 16:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, true, false, false);
    case 17:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, true, true, false);
    case 18:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, false, false, true);
    case 19:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, false, true, true);
    case 20:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, true, false, true);
    case 21:
      return Striped<PlaneSweepStripesParallelAlgorithm>(settings, true, true, true);
    case 22:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, false, false, true);
    case 23:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, false, true, true);
    case 24:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, true, false, true);
    case 25:
      return Striped<PlaneSweepStripesParallelTBBAlgorithm>(settings, true, true, true);
    case 26:
      // The external cases start at kFirstExternalBit (26), and the two must stay in step. Odd
      // bits split by training; bits 28 and 29 use the TBB class.
      return External<PlaneSweepStripesParallelExternalAlgorithm>(settings, false);
    case 27:
      return External<PlaneSweepStripesParallelExternalAlgorithm>(settings, true);
    case 28:
      return External<PlaneSweepStripesParallelExternalTBBAlgorithm>(settings, false);
    case 29:
      return External<PlaneSweepStripesParallelExternalTBBAlgorithm>(settings, true);
    default:
      // Reached only for a bit outside 0 to 29; CreateVariants skips a null, so its list holds
      // none.
      return nullptr;
  }
}

VariantList CreateVariants(const RunSettings& settings) {
  VariantList variants;
  // Relies on the bitstream having at least 30 characters, which the default and the padding in
  // ParseArguments ensure. Characters beyond the 30th are never looked at.
  for (int bit = 0; bit < kNumAlgorithmBits; ++bit) {
    if (!settings.IsEnabled(bit)) continue;
    // List positions are not bit numbers: with bits 1 and 3 on, they land at positions 0 and 1.
    // The lowest enabled bit comes first and so becomes the reference in RunBenchmark.
    if (auto variant = CreateVariant(bit, settings)) variants.push_back(std::move(variant));
  }
  return variants;
}
