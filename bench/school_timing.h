// Timing helpers of the school benchmark.
#pragma once

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/samples.h"

namespace school {

using Clock = std::chrono::steady_clock;

inline double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

using bench::median;

// Runs `op(i)` for i = 0 .. repeats-1 and gives the median of their
// microseconds; a failed op is reported and gives a negative result.
template <typename Op>
double median_micros(int repeats, const char* what, Op op) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    if (!op(i)) {
      std::fprintf(stderr, "%s failed\n", what);
      return -1;
    }
    times.push_back(micros_since(start));
  }
  return median(times);
}

}  // namespace school
