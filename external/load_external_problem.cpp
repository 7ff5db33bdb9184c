/*
 * Builds the external problem and passes its ownership to the caller through the base-class
 * pointer; an exception from the constructor propagates, and no object is returned.
 */
#include "external/load_external_problem.h"

#include "external/all_knn_problem_external.h"

std::unique_ptr<AllKnnProblem> LoadExternalProblem(const std::string& inputDatasetFileName,
                                                   const std::string& trainingDatasetFileName, uint64_t k,
                                                   uint64_t memoryMegabytes) {
  return std::make_unique<AllKnnProblemExternal>(inputDatasetFileName, trainingDatasetFileName, k, true,
                                                 memoryMegabytes);
}
