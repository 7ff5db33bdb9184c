#pragma once

#include <cstdint>

#include "knn/neighbor.h"

// Read access to the finished neighbour lists of one result: input points 1
// to n, k entries each, every list in the order its neighbour-file line shows
// it (farthest first; among equal distances the order in which the point's
// heap gives them up). The neighbour file and the comparison read every
// kind of result through it.
class NeighborListSource {
 public:
  virtual ~NeighborListSource() = default;

  // n, the number of input points.
  virtual uint64_t NumPoints() const = 0;
  // k, the entries of every list.
  virtual uint64_t K() const = 0;

  // Writes the lists of points first + 1 to first + count, one after the
  // other, to out[0, count * K()).
  // REQUIRES: first + count <= NumPoints(). Callers read the points in
  // ascending blocks from one thread; a source may work in parallel inside.
  // Throws ApplicationException when the stored lists are not complete.
  virtual void Fill(uint64_t first, uint64_t count, Neighbor* out) = 0;
};
