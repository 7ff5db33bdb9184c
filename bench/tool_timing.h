#pragma once

// Wall-clock timing shared by the benchmark tools.

#include <algorithm>
#include <chrono>
#include <cstdint>

// Seconds from `from` to now, on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The shortest of `repeat` runs of `work`, in seconds.
template <class Work>
double BestSeconds(uint64_t repeat, Work&& work) {
  double best = 1e300;
  for (uint64_t i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    best = std::min(best, SecondsSince(t0));
  }
  return best;
}
