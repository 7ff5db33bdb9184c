#pragma once

#include <chrono>

using Clock = std::chrono::system_clock;

// Seconds between two clock readings: whole nanoseconds divided by 1e9.
inline double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e9;
}
