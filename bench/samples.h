// What the benchmarks make of their timed samples.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The median of `samples` (of an even count, the upper of the middle two);
// 0 for none.
inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

}  // namespace bench
