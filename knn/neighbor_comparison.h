#pragma once

#include <cstdint>
#include <vector>

#include "knn/neighbor_lists.h"

// Identifiers (1 to lists.NumPoints(), ascending, each once) of the points
// whose neighbour distances differ from `reference`'s: compared pairwise,
// farthest first, a pair differs when |a - b| > accuracy (a difference that
// is not a number does not count); lists of different lengths always differ.
// Identifiers are never compared. Reads both sources in blocks of
// `blockEntries` neighbours (64 MiB each by default, so that each parallel
// phase is long against the cost of waking its threads) and compares each
// block in parallel.
// Throws ApplicationException when `reference` holds fewer lists than
// `lists`, and whatever the sources' Fill throws.
constexpr uint64_t kComparisonBlockEntries = uint64_t{1} << 22;
std::vector<unsigned long> FindDifferingPoints(NeighborListSource& lists, NeighborListSource& reference,
                                               double accuracy, uint64_t blockEntries = kComparisonBlockEntries);
