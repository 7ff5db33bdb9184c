#pragma once

#include <cstdint>
#include <vector>

#include "knn/neighbor.h"

// Reads a point's kept neighbours farthest first and puts them back.
// A reader takes entries with Next while HasNext, then hands what it took to
// Restore; nothing is added in between.
class NeighborsEnumerator {
 public:
  virtual bool HasNext() = 0;
  virtual Neighbor Next() = 0;
  virtual void Restore(const std::vector<Neighbor>& taken) = 0;
  virtual uint64_t GetHeapAdditions() = 0;
  virtual ~NeighborsEnumerator() = default;
};
