#pragma once

#include <memory>
#include <vector>

#include "algorithms/abstract_all_knn_algorithm.h"
#include "app/arguments.h"

using VariantList = std::vector<std::unique_ptr<AbstractAllKnnAlgorithm>>;

// The variant of selection bit `bit` with its settings, or null when this
// build has no class for the bit.
std::unique_ptr<AbstractAllKnnAlgorithm> CreateVariant(int bit, const RunSettings& settings);

// One variant per enabled bit, bit 0 first.
VariantList CreateVariants(const RunSettings& settings);
