/*
 * Estimates the impedance at one frequency by a single-bin transform of pressure and flow and
 * corrects it. analyzeCycles widens each range by half a window at both ends, takes the
 * window-times-kernel weights for that length from a probeCache, divides the weighted pressure sum
 * by the weighted flow sum, and lets the magnitude of the quotient pick correctComplexDes or
 * correctComplex. NaN marks a range that cannot be evaluated and passes through the correction.
 */
#include "analysis/fot/impedance.h"

#include <cmath>
#include <numbers>

#include "model/fot_values.h"

namespace pyra::fot {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Hann window times the transform kernel at bin k, for n samples.
std::vector<std::complex<double>> binWeights(size_t n, size_t k) {
  std::vector<std::complex<double>> w(n);
  const double denominator = static_cast<double>(n) - 1;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 * (1 - std::cos(2 * kPi * static_cast<double>(i) / denominator));
    // The kernel's angle taken modulo a whole turn keeps it accurate for long segments.
    const double turn = static_cast<double>((i * k) % n) / static_cast<double>(n);
    // For n = 80 and k = 2, sample 50 has (50 * 2) % 80 = 20, a quarter turn instead of one and a
    // quarter.
    w[i] = std::polar(hann, -2 * kPi * turn);
  }
  return w;
}

struct binProbe {
  size_t n = 0;
  std::vector<std::complex<double>> weights;
};

// The weights of each segment length met so far; ranges of one length share them.
class probeCache {
 public:
  probeCache(int64_t f, int rate) : f_(f), rate_(rate) {}
  // The reference holds only until the next call, because push_back may move the entries;
  // analyzeCycles finishes with it inside one turn of its loop.
  const binProbe& get(size_t n) {
    for (const binProbe& p : probes_) {
      if (p.n == n) return p;
    }
    probes_.push_back({n, binWeights(n, nearestBin(n, f_, rate_))});
    return probes_.back();
  }

 private:
  int64_t f_;
  int rate_;
  std::vector<binProbe> probes_;
};

std::complex<double> weightedSum(const std::vector<std::complex<double>>& w, const double* x) {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < w.size(); ++i) sum += w[i] * x[i];
  return sum;
}

}  // namespace

size_t nearestBin(size_t n, int64_t f, int rate) {
  const size_t last = n / 2;  // bins 0 .. n / 2
  if (last == 0) return 0;
  const double step = static_cast<double>(rate / 2);
  size_t best = 0;
  double best_distance = std::abs(0 - static_cast<double>(f));
  // With n = 80 and rate = 200 the bins lie 100 / 40 = 2.5 Hz apart, so f = 5 gives bin 2. An f
  // above rate / 2 ends at the last bin.
  for (size_t k = 1; k <= last; ++k) {
    const double frequency = static_cast<double>(k) * step / static_cast<double>(last);
    const double distance = std::abs(frequency - static_cast<double>(f));
    if (distance < best_distance) {
      best = k;
      best_distance = distance;
    }
  }
  return best;
}

std::complex<double> analyzeSegment(std::span<const double> x, int64_t f, int rate) {
  if (x.empty()) return {kNaN, kNaN};
  return weightedSum(binWeights(x.size(), nearestBin(x.size(), f, rate)), x.data());
}

CorrectedImpedance correctComplexDes(std::complex<double> z, std::complex<double> corrA,
                                     std::complex<double> corrB) {
  const std::complex<double> y = 1.0 / z;
  const std::complex<double> zc = corrA / (y - corrB);
  return {zc.real(), zc.imag(), std::abs(zc)};
}

CorrectedImpedance correctComplex(std::complex<double> z, double absCorr, double b) {
  const double phi = std::atan2(z.imag(), z.real());
  const double theta = phi + b * std::sin(phi);
  // A phase of 2.5 with b = 0 becomes 2.5 - pi = -0.64, which flips the sign of both parts. For
  // -2.5 the result is -5.64, the same direction as 0.64, so one subtraction serves both signs.
  double r = std::fmod(theta, kPi);
  // Back to the half-plane of positive resistance: a turn by pi names the same impedance.
  if (std::abs(r) >= kPi / 2) r -= kPi;
  const std::complex<double> zc = std::polar(absCorr * std::abs(z), r);
  return {zc.real(), zc.imag(), std::abs(zc)};
}

CycleImpedances analyzeCycles(const numeric::TimeSeries& segment, std::span<const Range> ranges,
                              int64_t f, int rate, int window, const Corrections& corrections) {
  CycleImpedances out;
  out.resistances.reserve(ranges.size());
  out.reactances.reserve(ranges.size());
  out.magnitudes.reserve(ranges.size());
  const int64_t half = window / 2;
  const int64_t n = static_cast<int64_t>(std::min(segment.Pressure.size(), segment.Flow.size()));
  probeCache cache(f, rate);
  for (const Range& range : ranges) {
    const int64_t from = range.start - half;
    int64_t to = range.end + half;
    // Keeps the sample count even: with window = 80, range [100, 200] reads 60 up to 240 and so
    // does [100, 201], 180 samples each.
    if ((range.end - range.start) % 2 != 0) --to;
    std::complex<double> z{kNaN, kNaN};
    if (from >= 0 && to <= n && to > from) {
      const binProbe& probe = cache.get(static_cast<size_t>(to - from));
      const std::complex<double> p = weightedSum(probe.weights, segment.Pressure.data() + from);
      const std::complex<double> q = weightedSum(probe.weights, segment.Flow.data() + from);
      z = p / q;
    }
    CorrectedImpedance c;
    // NaN compares false, so a range outside the segment takes the second branch, whatever the
    // threshold.
    if (std::abs(z) > corrections.minAbsImp) {
      c = correctComplexDes(z, corrections.corrA, corrections.corrB);
      out.name = model::kCorrectionDesager;
    } else {
      c = correctComplex(z, corrections.absCorr, corrections.b);
      out.name = model::kCorrectionBasano;
    }
    out.resistances.push_back(c.real);
    out.reactances.push_back(c.imag);
    out.magnitudes.push_back(c.magnitude);
  }
  return out;
}

}  // namespace pyra::fot
