#include "external/all_knn_problem_external.h"

#include "knn/dataset_reader.h"
#include "knn/stopwatch.h"

namespace {

// Appends to an external vector. It does not reserve the count a ".bin" file
// declares: an external vector reads every reserved block back from disk
// before its first write to it.
class ExternalPointSink : public PointSink {
 public:
  explicit ExternalPointSink(ExternalPointVector& points) : points_(points) {}
  void Reserve(uint64_t) override {}
  void Append(const Point* points, size_t count) override {
    for (size_t i = 0; i < count; ++i) points_.push_back(points[i]);
  }

 private:
  ExternalPointVector& points_;
};

}  // namespace

AllKnnProblemExternal::AllKnnProblemExternal(const std::string& inputDatasetFileName,
                                             const std::string& trainingDatasetFileName, uint64_t k, bool load,
                                             uint64_t memoryMegabytes)
    : AllKnnProblem(inputDatasetFileName, trainingDatasetFileName, k),
      memoryMegabytes(memoryMegabytes),
      inputDatasetExternal(std::make_unique<ExternalPointVector>()),
      trainingDatasetExternal(std::make_unique<ExternalPointVector>()) {
  if (!load) return;
  const auto t0 = Clock::now();
  ExternalPointSink input(*inputDatasetExternal);
  ReadInputDataset(inputDatasetFileName, input);
  ExternalPointSink training(*trainingDatasetExternal);
  ReadDataset(trainingDatasetFileName, training);
  loadDuration = SecondsBetween(t0, Clock::now());
}

AllKnnProblemExternal::~AllKnnProblemExternal() = default;

void AllKnnProblemExternal::LoadTextDataset(const std::string& fileName, ExternalPointVector& dataset) {
  ExternalPointSink sink(dataset);
  ReadTextDataset(fileName, sink);
}
