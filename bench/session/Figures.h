#pragma once
// The summary a bench prints for a series of times in milliseconds.
#include <algorithm>
#include <chrono>
#include <vector>

namespace velkor::bench {

struct Figures {
  double median = 0, p90 = 0, worst = 0;
};

inline Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace velkor::bench
