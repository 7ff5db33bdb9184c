#pragma once

#include <atomic>
#include <exception>
#include <mutex>

// Carries the first exception out of an OpenMP parallel region, which no
// exception may leave. Inside the region wrap each iteration's work in Run;
// after the region call Rethrow.
//
//   OmpExceptionGuard guard;
//   #pragma omp parallel for schedule(dynamic, 1)
//   for (long i = 0; i < n; ++i) guard.Run([&] { Work(i); });
//   guard.Rethrow();
class OmpExceptionGuard {
 public:
  // Runs `work` unless an earlier iteration has failed; keeps the first
  // exception it throws.
  template <class Work>
  void Run(Work&& work) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }

  // Throws the kept exception, if any.
  void Rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr first_;
};
