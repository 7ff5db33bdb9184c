#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "knn/all_knn_problem.h"

// Builds the external problem (an AllKnnProblemExternal, STXXL's first use)
// and reads both datasets into its external vectors, for callers outside
// external/ that reach it through the AllKnnProblem interface. Throws as the
// external problem's constructor does.
std::unique_ptr<AllKnnProblem> LoadExternalProblem(const std::string& inputDatasetFileName,
                                                   const std::string& trainingDatasetFileName, uint64_t k,
                                                   uint64_t memoryMegabytes);
