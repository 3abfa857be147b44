/*
 * Limits and cleans the frequency lists of a FOT item. Amplitudes and frequencies are paired by
 * segment and position; what survives goes into new lists, which then pass through the check, so
 * limits and duplicates are judged on the frequencies left. The inputs stay unchanged, and a
 * failure returns no partial result.
 */
#include "analysis/transform/frequencies.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace pyra::transform {

Status CheckFrequencyLists(const IntLists& frequencies) {
  if (frequencies.size() > kMaxFotSegments) {
    return Error(fmt::format(
        "ERROR: The FOT item holds frequencies for {} segments, more than the {} it may have",
        frequencies.size(), kMaxFotSegments));
  }
  for (size_t k = 0; k < frequencies.size(); ++k) {
    const auto& f = frequencies[k];
    // Sorting a copy makes equal frequencies neighbours, which adjacent_find needs: {5, 11, 5}
    // becomes {5, 5, 11} and 5 is reported.
    std::vector<int64_t> sorted(f.begin(), f.end());
    std::sort(sorted.begin(), sorted.end());
    auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end()) {
      return Error(fmt::format(
          "ERROR: Segment {} of the FOT item lists the frequency {} Hz more than once", k, *twice));
    }
    if (f.size() > kMaxFrequenciesPerSegment) {
      return Error(fmt::format(
          "ERROR: Segment {} of the FOT item has {} frequencies, more than the {} it may have", k,
          f.size(), kMaxFrequenciesPerSegment));
    }
  }
  return Status();
}

Result<IntLists> dropZeroAmplitueFrequencies(const IntLists& amplitudes,
                                             const IntLists& frequencies) {
  // Makes amplitudes[k] below a valid index; surplus amplitude segments are ignored.
  if (amplitudes.size() < frequencies.size()) {
    return Error(fmt::format(
        "ERROR: The MOQ record holds amplitudes for {} segments while {} have frequencies",
        amplitudes.size(), frequencies.size()));
  }
  IntLists out = IntLists::Empty();
  out.reserve(frequencies.size());
  for (size_t k = 0; k < frequencies.size(); ++k) {
    const auto& f = frequencies[k];
    const auto& a = amplitudes[k];
    if (a.size() < f.size()) {
      return Error(fmt::format(
          "ERROR: The MOQ amplitudes of segment {} hold {} values while {} frequencies are given",
          k, a.size(), f.size()));
    }
    json::List<int64_t> kept = json::List<int64_t>::Empty();
    for (size_t j = 0; j < f.size(); ++j) {
      // Frequencies {11, 5, 19} with amplitudes {2, 0, 1} leave {11, 19}.
      if (a[j] != 0) kept.push_back(f[j]);
    }
    std::sort(kept.begin(), kept.end());
    // Pushed even when empty, since processMeasurement compares the number of lists with the
    // decoded segments.
    out.push_back(std::move(kept));
  }
  PYRA_RETURN_IF_ERROR(CheckFrequencyLists(out));
  return out;
}

}  // namespace pyra::transform
