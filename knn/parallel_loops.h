#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <utility>

#include "knn/omp_exception_guard.h"

// The two parallel loop shapes every parallel form is built from, so that an
// OpenMP form and its TBB twin differ only in which of the two they call.
// `body(i)` is called once for every i in [0, count), each i on one thread.

// One OpenMP region with schedule(dynamic, chunk) on the current default
// team, or on the calling thread alone when `parallel` is false (a region
// that does not fork leaves a loop nested in its body free to). The first
// exception a body throws is rethrown after the region; the iterations not
// yet started are skipped.
template <class Body>
void OmpDynamicFor(uint64_t count, Body&& body, int chunk = 1, bool parallel = true) {
  OmpExceptionGuard guard;
  const unsigned long long n = count;
#pragma omp parallel for schedule(dynamic, chunk) if (parallel)
  for (unsigned long long i = 0; i < n; ++i) guard.Run([&] { body(static_cast<uint64_t>(i)); });
  guard.Rethrow();
}

// The same with OpenMP's default static schedule: with T threads, contiguous
// blocks in thread order, the first count mod T of them one longer.
template <class Body>
void OmpStaticFor(uint64_t count, Body&& body, bool parallel = true) {
  OmpExceptionGuard guard;
  const unsigned long long n = count;
#pragma omp parallel for if (parallel)
  for (unsigned long long i = 0; i < n; ++i) guard.Run([&] { body(static_cast<uint64_t>(i)); });
  guard.Rethrow();
}

// tbb::parallel_for over blocked_range(0, count) with grain size 1 and the
// auto partitioner, on the calling thread's arena (run it inside a
// TbbThreadScope for a thread limit). Exceptions reach the caller.
template <class Body>
void TbbFor(uint64_t count, Body&& body) {
  if (count == 0) return;
  using Range = tbb::blocked_range<unsigned long long>;
  tbb::parallel_for(
      Range(0, count, 1),
      [&body](const Range& range) {
        for (unsigned long long i = range.begin(); i != range.end(); ++i) body(static_cast<uint64_t>(i));
      },
      tbb::auto_partitioner());
}

// The two loops as types, for a form that takes its loop as a template
// parameter and calls Loop::For(count, body).
struct OmpDynamicLoop {
  template <class Body>
  static void For(uint64_t count, Body&& body) {
    OmpDynamicFor(count, std::forward<Body>(body));
  }
};

struct TbbLoop {
  template <class Body>
  static void For(uint64_t count, Body&& body) {
    TbbFor(count, std::forward<Body>(body));
  }
};
