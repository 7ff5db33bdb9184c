#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "knn/point.h"
#include "knn/point_neighbors.h"
#include "knn/stripe_data.h"

// The in-memory copy of a run of consecutive stripes [firstStripe,
// lastStripe] (absolute indices, at least one stripe). Every container is
// indexed by the window stripe index, absolute index - firstStripe; the
// point vectors keep their stripe's x order. A second-pass window holds only
// training points: inputDatasetStripes and stripeNeighbors are null.
class StripesWindow {
 public:
  virtual ~StripesWindow() = default;

  // The three point and boundary containers as the sweeps read them.
  StripeData AsStripeData() const {
    return {inputDatasetStripes.get(), trainingDatasetStripes.get(), stripeBoundaries.get()};
  }

  uint64_t firstStripe = 0;
  uint64_t lastStripe = 0;
  bool secondPass = false;
  std::unique_ptr<std::vector<std::vector<Point>>> inputDatasetStripes;
  std::unique_ptr<std::vector<std::vector<Point>>> trainingDatasetStripes;
  std::unique_ptr<std::vector<StripeBoundary>> stripeBoundaries;
  // Element j of entry i: the heap of input point j of window stripe i.
  std::unique_ptr<std::vector<std::vector<KnnPointNeighbors>>> stripeNeighbors;
};
