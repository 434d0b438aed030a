// Summary figures of a list of timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace orvyn::bench {

struct Summary {
  double min = 0;
  double median = 0;
  double p90 = 0;
  double max = 0;
  double mean = 0;
};

/// Figures of the samples (any unit); the samples are sorted in place.
inline Summary summarize(std::vector<double>& samples) {
  Summary s;
  if (samples.empty()) {
    return s;
  }
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))];
  };
  s.min = samples.front();
  s.median = at(0.5);
  s.p90 = at(0.9);
  s.max = samples.back();
  s.mean =
      std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  return s;
}

inline double micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace orvyn::bench
