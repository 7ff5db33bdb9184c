#pragma once

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cstddef>
#include <memory>

// The TBB variants' thread rule for the length of one run: with numThreads > 0
// the work given to Run executes on exactly that many threads (also more than
// the machine has cores); otherwise TBB keeps its automatic count. Stands in
// for the task scheduler object of older TBB releases.
class TbbThreadScope {
 public:
  explicit TbbThreadScope(int numThreads) {
    if (numThreads > 0) {
      const auto count = static_cast<size_t>(numThreads);
      control_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, count);
      arena_ = std::make_unique<tbb::task_arena>(numThreads);
      arena_->initialize();
    }
  }

  // Runs `work` (TBB loops and sorts inside it included) under the scope's
  // thread count and returns its result; exceptions pass through.
  template <class Work>
  decltype(auto) Run(Work&& work) {
    if (arena_) return arena_->execute(std::forward<Work>(work));
    return work();
  }

 private:
  std::unique_ptr<tbb::global_control> control_;
  std::unique_ptr<tbb::task_arena> arena_;
};
