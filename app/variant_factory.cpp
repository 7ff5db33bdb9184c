#include "app/variant_factory.h"

#include "algorithms/brute_force_algorithm.h"
#include "algorithms/plane_sweep_algorithm.h"
#include "algorithms/plane_sweep_copy_algorithm.h"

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
      return std::make_unique<PlaneSweepCopyParallelAlgorithm>(settings.numThreads, false);
    case 6:
      return std::make_unique<PlaneSweepCopyParallelAlgorithm>(settings.numThreads, true);
    case 7:
      return std::make_unique<PlaneSweepCopyParallelTBBAlgorithm>(settings.numThreads, false);
    case 8:
      return std::make_unique<PlaneSweepCopyParallelTBBAlgorithm>(settings.numThreads, true);
    default:
      return nullptr;
  }
}

VariantList CreateVariants(const RunSettings& settings) {
  VariantList variants;
  for (int bit = 0; bit < kNumAlgorithmBits; ++bit) {
    if (!settings.IsEnabled(bit)) continue;
    if (auto variant = CreateVariant(bit, settings)) variants.push_back(std::move(variant));
  }
  return variants;
}
