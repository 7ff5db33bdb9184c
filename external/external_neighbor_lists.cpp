/*
 * Serves neighbour records already sorted by point and position as per-point lists, checking them
 * as they are read. The constructor compares only the record count; Fill checks each record's
 * identity against its place. One reader is carried from call to call, so adjoining ascending
 * ranges share a single pass.
 */
#include "external/external_neighbor_lists.h"

#include <string>

#include "knn/application_exception.h"

ExternalNeighborLists::ExternalNeighborLists(const ExternalNeighborVector* records, uint64_t n, uint64_t k,
                                             const std::string& name)
    : records_(records), n_(n), k_(k), name_(name) {
  const uint64_t held = records ? records->size() : 0;
  if (held != n * k) {
    throw ApplicationException("The result '" + name + "' holds " + std::to_string(held) +
                               " neighbour records instead of " + std::to_string(n * k) + " (" + std::to_string(n) +
                               " input points, k = " + std::to_string(k) + ").");
  }
}

ExternalNeighborLists::~ExternalNeighborLists() = default;

void ExternalNeighborLists::Fill(uint64_t first, uint64_t count, Neighbor* out) {
  if (count == 0) return;
  const uint64_t begin = first * k_;
  const uint64_t end = begin + count * k_;
  // Resetting first releases the old reader before its successor is built, so the two never
  // coexist.
  if (!reader_ || next_ != begin) {
    reader_.reset();
    reader_ = std::make_unique<Reader>(records_->cbegin() + static_cast<int64_t>(begin), records_->cend());
    next_ = begin;
  }
  Reader& reader = *reader_;
  for (uint64_t r = begin; r < end; ++r, ++reader) {
    const NeighborExt record = *reader;
    // The place alone fixes the expected owner: with k = 3, record 7 must be point 3 at position
    // 1.
    const uint64_t point = r / k_ + 1;
    const uint64_t position = r % k_;
    if (record.pointId != point || record.position != position) {
      // The reader has moved past next_ by now; dropping it makes a repeated Fill reopen at its
      // own start.
      reader_.reset();
      throw ApplicationException("Neighbour record " + std::to_string(r) + " of the result '" + name_ +
                                 "' belongs to input point " + std::to_string(record.pointId) + " at position " +
                                 std::to_string(record.position) + " instead of point " + std::to_string(point) +
                                 " at position " + std::to_string(position) + ".");
    }
    out[r - begin] = Neighbor{record.id, record.distance};
  }
  next_ = end;
  // The reader frees itself at the end of its range; drop it with it.
  if (next_ == records_->size()) reader_.reset();
}
