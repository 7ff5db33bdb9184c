#pragma once

#include <memory>

#include <tbb/global_control.h>

// Limits TBB to `numThreads` threads for the life of the object; with
// numThreads < 1 TBB keeps its automatic count. Stands in for the task
// scheduler object of older TBB releases, alive for one run.
class TbbThreadScope {
 public:
  explicit TbbThreadScope(int numThreads) {
    if (numThreads > 0) {
      control_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       static_cast<size_t>(numThreads));
    }
  }

 private:
  std::unique_ptr<tbb::global_control> control_;
};
