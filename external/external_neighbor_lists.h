#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "external/all_knn_result_stripes_parallel_external.h"
#include "knn/neighbor_lists.h"

// The neighbour lists of an external result: its neighbour records sorted by
// (point, position), so that record (i - 1) * k + j is entry j of point i's
// list, farthest first. Reads the records front to back with STXXL's
// overlapped block reader, from the calling thread only (STXXL's vectors are
// not shared between threads). The records must outlive the source and stay
// unchanged while it is read.
class ExternalNeighborLists : public NeighborListSource {
 public:
  // `records` may be null when there are none. `name` is the result's name,
  // for the messages. Throws ApplicationException when there are not exactly
  // n * k records.
  ExternalNeighborLists(const ExternalNeighborVector* records, uint64_t n, uint64_t k, const std::string& name);
  ~ExternalNeighborLists() override;

  uint64_t NumPoints() const override { return n_; }
  uint64_t K() const override { return k_; }

  // Throws ApplicationException naming the record when a record read does
  // not belong to point i at position j by its place.
  void Fill(uint64_t first, uint64_t count, Neighbor* out) override;

 private:
  using Reader = ExternalNeighborVector::bufreader_type;

  const ExternalNeighborVector* records_;
  uint64_t n_;
  uint64_t k_;
  std::string name_;
  // Reads on from record next_; made at the first Fill, and again when a
  // Fill does not continue where the previous one ended.
  std::unique_ptr<Reader> reader_;
  uint64_t next_ = 0;
};
