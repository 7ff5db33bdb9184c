#include "knn/all_knn_result.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "knn/application_exception.h"
#include "knn/container_neighbor_lists.h"
#include "knn/output_file.h"

AllKnnResult::AllKnnResult(AllKnnProblem& problem, const std::string& name) : problem(&problem), name(name) {}

namespace {

// Takes every entry of `heap` farthest first into `taken`.
void TakeAll(KnnPointNeighbors& heap, std::vector<Neighbor>& taken) {
  taken.clear();
  while (heap.HasNext()) taken.push_back(heap.Next());
}

}  // namespace

void AppendNeighborsLine(std::string& line, uint32_t id, const std::vector<Neighbor>& farthestFirst) {
  char buffer[64];
  line.append(buffer, static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%" PRIu32, id)));
  for (const Neighbor& neighbor : farthestFirst) {
    // "%g" with precision 6 is the stream's default floating format.
    const int length = neighbor.id == 0
                           ? std::snprintf(buffer, sizeof buffer, "\t(NULL %g)", neighbor.distance)
                           : std::snprintf(buffer, sizeof buffer, "\t(%" PRIu32 " %g)", neighbor.id, neighbor.distance);
    line.append(buffer, static_cast<size_t>(length));
  }
}

void AllKnnResult::SaveToFile() const {
  const auto milliseconds = static_cast<int64_t>(totalDuration * 1000.0);
  std::ostringstream stem;
  stem << name << "_" << LocalTimeStamp() << "_" << milliseconds;
  const std::string fileName = FreeFileName(stem.str(), ".txt");
  std::ofstream out = CreateOutputFile(fileName);

  constexpr size_t kFlushBytes = size_t{1} << 20;
  std::string buffer;
  std::vector<Neighbor> taken;
  for (const Point& point : problem->GetInputDataset()) {
    KnnPointNeighbors& heap = neighborsContainer->at(point.id - 1u);
    TakeAll(heap, taken);
    AppendNeighborsLine(buffer, point.id, taken);
    buffer.push_back('\n');
    heap.Restore(taken);
    if (buffer.size() >= kFlushBytes) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      CheckOutputFile(out, fileName);
      buffer.clear();
    }
  }
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  CloseOutputFile(out, fileName);
}

std::unique_ptr<std::vector<unsigned long>> AllKnnResult::FindDifferences(const AllKnnResult& reference,
                                                                          double accuracy) {
  if (!reference.neighborsContainer) {
    throw ApplicationException("The reference result '" + reference.name + "' holds no neighbour lists to compare.");
  }
  auto differences = std::make_unique<std::vector<unsigned long>>();
  std::vector<Neighbor> takenA;
  std::vector<Neighbor> takenB;
  for (const Point& point : problem->GetInputDataset()) {
    KnnPointNeighbors& a = neighborsContainer->at(point.id - 1u);
    KnnPointNeighbors& b = reference.neighborsContainer->at(point.id - 1u);
    takenA.clear();
    takenB.clear();
    bool differs = false;
    while (a.HasNext()) {
      if (!b.HasNext()) {
        differs = true;
        break;
      }
      takenA.push_back(a.Next());
      takenB.push_back(b.Next());
      if (std::fabs(takenA.back().distance - takenB.back().distance) > accuracy) {
        differs = true;
        break;
      }
    }
    if (!differs && b.HasNext()) differs = true;
    if (differs) differences->push_back(point.id);
    a.Restore(takenA);
    b.Restore(takenB);
  }
  return differences;
}

std::unique_ptr<NeighborListSource> AllKnnResult::GetNeighborLists() const {
  if (!neighborsContainer) return nullptr;
  return std::make_unique<ContainerNeighborLists>(*neighborsContainer, problem->GetK());
}

void AllKnnResult::CalcHeapStatistics() {
  minHeapAdditions = UINT64_MAX;
  maxHeapAdditions = 0;
  totalHeapAdditions = 0;
  const size_t count = neighborsContainer ? neighborsContainer->size() : 0;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t additions = neighborsContainer->at(i).GetHeapAdditions();
    if (additions < minHeapAdditions) minHeapAdditions = additions;
    if (additions > maxHeapAdditions) maxHeapAdditions = additions;
    totalHeapAdditions += additions;
  }
  avgHeapAdditions = static_cast<double>(totalHeapAdditions) / static_cast<double>(count);
}
