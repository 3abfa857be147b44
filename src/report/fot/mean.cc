// The averaging of one FOT row: the values nearest to the R5 median fix the trials, and the
// other rows are averaged over the same trials.

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/fot/internal.h"

namespace pyra::report::fot::internal {

namespace {

double mean(std::span<const double> values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Divisor n - 1; 0 where it is undefined (a single value).
double sampleSd(std::span<const double> values, double m) {
  if (values.size() < 2) return 0;
  double sum = 0;
  for (double v : values) sum += (v - m) * (v - m);
  return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

}  // namespace

std::optional<FotMedian> MeanOfThreeNearestToMedian(std::span<const double> values,
                                                    const std::vector<int64_t>* indices) {
  if (values.empty()) return std::nullopt;
  if (indices != nullptr) {
    FotMedian out;
    out.Mean = mean(values);
    out.Nearest = std::vector<double>(values.begin(), values.end());
    out.Indices = *indices;
    return out;
  }

  // A value that is not finite is no more a measurement than missingValue is.
  std::vector<double> candidates;
  for (double v : values) {
    if (!IsMissing(v) && std::isfinite(v)) candidates.push_back(v);
  }
  if (candidates.empty()) return std::nullopt;

  std::sort(candidates.begin(), candidates.end());
  const size_t n = candidates.size();
  const double median =
      n % 2 == 1 ? candidates[n / 2] : (candidates[n / 2 - 1] + candidates[n / 2]) / 2;
  // Stable, so that at equal distance the smaller value stays first.
  std::stable_sort(candidates.begin(), candidates.end(), [median](double a, double b) {
    return std::abs(a - median) < std::abs(b - median);
  });
  candidates.resize(std::min<size_t>(3, n));

  FotMedian out;
  out.Mean = mean(candidates);
  out.Median = median;
  // Each chosen value claims the earliest unclaimed position holding it.
  std::vector<double> unmatched = candidates;
  for (size_t i = 0; i < values.size() && !unmatched.empty(); ++i) {
    const auto hit = std::find(unmatched.begin(), unmatched.end(), values[i]);
    if (hit == unmatched.end()) continue;
    out.Indices.push_back(static_cast<int64_t>(i));
    unmatched.erase(hit);
  }
  out.Nearest = std::move(candidates);
  return out;
}

std::optional<FotMetric> calculateMean(std::span<const double> values,
                                       const std::vector<int64_t>* indices) {
  if (values.empty()) return std::nullopt;
  std::optional<FotMedian> median;
  if (indices != nullptr && !indices->empty()) {
    std::vector<double> picks;
    for (size_t k = 0; k < indices->size() && k < values.size(); ++k) {
      const int64_t index = (*indices)[k];
      if (index < 0 || static_cast<uint64_t>(index) >= values.size()) continue;
      const double v = values[static_cast<size_t>(index)];
      if (!IsMissing(v) && std::isfinite(v)) picks.push_back(v);
    }
    median = MeanOfThreeNearestToMedian(picks, indices);
  } else {
    // An empty list of indices is no list: a plain mean over every entry would average the
    // missingValue markers too.
    median = MeanOfThreeNearestToMedian(values, nullptr);
  }
  if (!median) return std::nullopt;

  FotMetric out;
  out.Value = median->Mean;
  out.Sd = sampleSd(*median->Nearest, median->Mean);
  // 0 / 0 would store a NaN; no spread around a zero mean is an undefined COV, taken as the
  // worst.
  out.Cov =
      out.Sd == 0 && out.Value == 0 ? std::numeric_limits<double>::infinity() : out.Sd / out.Value;
  out.Median = median->Median;
  out.Nearest = std::move(median->Nearest);
  out.Indices = std::move(median->Indices);
  return out;
}

}  // namespace pyra::report::fot::internal
