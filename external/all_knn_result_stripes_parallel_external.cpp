#include "external/all_knn_result_stripes_parallel_external.h"

AllKnnResultStripesParallelExternal::AllKnnResultStripesParallelExternal(AllKnnProblemExternal& problem,
                                                                         const std::string& name, bool parallelSort,
                                                                         bool splitByTraining)
    : AllKnnResult(problem, name),
      splitByTraining(splitByTraining),
      parallelSort(parallelSort),
      problemExternal(&problem) {}

AllKnnResultStripesParallelExternal::~AllKnnResultStripesParallelExternal() = default;

uint64_t AllKnnResultStripesParallelExternal::SplitStripes(uint64_t) { return 0; }
void AllKnnResultStripesParallelExternal::create_fixed_stripes_input(uint64_t, const ExternalPointVector&,
                                                                     const ExternalPointVector&) {}
void AllKnnResultStripesParallelExternal::create_fixed_stripes_training(uint64_t, const ExternalPointVector&,
                                                                        const ExternalPointVector&) {}
std::unique_ptr<StripesWindow> AllKnnResultStripesParallelExternal::GetWindow(uint64_t, bool) { return nullptr; }
void AllKnnResultStripesParallelExternal::GetWindowNeighborsBody(StripesWindow&, uint64_t, uint64_t) {}
std::unique_ptr<std::vector<Point>> AllKnnResultStripesParallelExternal::GetPendingPoints(const StripesWindow&) const {
  return std::make_unique<std::vector<Point>>();
}
void AllKnnResultStripesParallelExternal::CommitWindow(StripesWindow&, const std::vector<Point>&) {}
void AllKnnResultStripesParallelExternal::SortNeighbors() {}
void AllKnnResultStripesParallelExternal::CalcHeapStatistics() {}
