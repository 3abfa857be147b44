/*
 * Turns the sample indices of a detected manoeuvre and the recorded curves into the reported
 * spirometry numbers. Units are written apart from the values, so they stand even when no result
 * follows. For a measurement, one manoeuvre fills the volumes, flows, times and index pairs; for a
 * verification, a list of strokes is reduced to counts and to means that reuse two of the same
 * fields. One pass over flow and pressure yields the device resistance and checks the pressure
 * samples. Computed manoeuvre values and stroke means that are not finite never reach their field.
 */
#include "analysis/spiro/values.h"

#include <algorithm>
#include <cmath>

namespace pyra::spiro {

namespace {

// Writes x unless it is not a finite number.
void set(model::SpiroValue& v, double x) {
  if (std::isfinite(x)) v.Value = x;
}

}  // namespace

void initializeUnits(model::SpiroValues& v) {
  for (model::SpiroValue* x : {&v.FEF25, &v.FEF2575, &v.FEF50, &v.FEF75, &v.PEF, &v.PEF1L}) {
    x->Unit = "l/s";
  }
  for (model::SpiroValue* x : {&v.FEV1, &v.FEV3, &v.FEV6, &v.FVC, &v.IVCA, &v.IVCB}) x->Unit = "l";
  // The other volumes are in litres; this unit goes with the factor 1000 that writeManoeuvreValues
  // applies to VE.
  v.VE.Unit = "ml";
  for (model::SpiroValue* x : {&v.HT, &v.RT, &v.TR, &v.TTPEF, &v.TZ}) x->Unit = "ms";
  v.P1L.Unit = "Pa";
  v.MeanDevRes.Unit = "Pa*s/l";
}

// Both limits themselves are still in range: a lowest flow of -14.0 with one sample at the limit
// gives false, while -14.1 or a count of 2 gives true.
bool rangeExcess(double lowest_flow, int64_t flow_low_limit) {
  return lowest_flow < kFlowRangeLow || flow_low_limit > 1;
}

PressurePass pressurePass(std::span<const double> flow, std::span<const double> pressure,
                          double max_magnitude) {
  const size_t n = std::min(flow.size(), pressure.size());
  PressurePass out;
  // Partial sums over every other sample, so that the additions do not wait on each other.
  double sum0 = 0, sum1 = 0;
  size_t count = 0;
  bool in_range = true;
  auto inBand = [](double f) {
    const double a = std::abs(f);
    return a > kResistanceFlowLow && a < kResistanceFlowHigh;
  };
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    // A NaN fails the comparison and clears the flag just as a too large magnitude does. The pass
    // still runs on, so the mean covers the whole common length.
    in_range &= std::abs(pressure[i]) <= max_magnitude;
    in_range &= std::abs(pressure[i + 1]) <= max_magnitude;
    // The band excludes zero flow, so the division is never by zero. A flow of -0.5 with a
    // pressure of 20 adds 40.
    if (inBand(flow[i])) sum0 += std::abs(pressure[i] / flow[i]), ++count;
    if (inBand(flow[i + 1])) sum1 += std::abs(pressure[i + 1] / flow[i + 1]), ++count;
  }
  // An odd length leaves one sample over: with n = 5 the loop ends at i = 4.
  if (i < n) {
    in_range &= std::abs(pressure[i]) <= max_magnitude;
    if (inBand(flow[i])) sum0 += std::abs(pressure[i] / flow[i]), ++count;
  }
  if (!in_range) {
    // This needs no bound on i, because a cleared flag proves that some sample below n fails the
    // test.
    for (i = 0; std::abs(pressure[i]) <= max_magnitude; ++i) {
    }
    out.out_of_range = i;
  }
  if (count > 0) out.mean_resistance = (sum0 + sum1) / static_cast<double>(count);
  return out;
}

std::optional<double> meanDeviceResistance(std::span<const double> flow,
                                           std::span<const double> pressure) {
  return pressurePass(flow, pressure, INFINITY).mean_resistance;
}

// The indices in p must lie inside the curves, since none is checked here. An idx3 or idx6 beyond
// the end of the expiration makes FEV3 or FEV6 equal to the FVC.
void writeManoeuvreValues(const Parameter& p, const Samples& s, model::SpiroValues& v) {
  std::span<const double> time = s.time, flow = s.flow, vol = s.vol;
  const size_t a = p.volIdx, e = p.startItr;
  const double fvc = std::abs(vol[a] - vol[e]);
  set(v.FVC, fvc);
  set(v.FEV1, std::abs(vol[a] - vol[p.idx1]));
  set(v.FEV3, e < p.idx3 ? fvc : std::abs(vol[a] - vol[p.idx3]));
  set(v.FEV6, e < p.idx6 ? fvc : std::abs(vol[a] - vol[p.idx6]));
  set(v.IVCA, std::abs(vol[p.ivcIdxA] - vol[e]));
  set(v.IVCB, std::abs(vol[a] - vol[p.ivcIdxB]));
  set(v.PEF, std::abs(p.mCalc));

  // The samples where the expired volume is nearest to 25, 50 and 75 % of the FVC (a < e).
  const double fractions[3] = {0.25, 0.5, 0.75};
  size_t at[3] = {a, a, a};
  double best[3];
  for (int k = 0; k < 3; ++k) best[k] = std::abs(std::abs(vol[a] - vol[a]) - fractions[k] * fvc);
  for (size_t i = a + 1; i < e; ++i) {
    const double expired = std::abs(vol[a] - vol[i]);
    for (int k = 0; k < 3; ++k) {
      const double d = std::abs(expired - fractions[k] * fvc);
      // The strict comparison keeps the earliest of equally near samples. With an FVC of 4 l the
      // first target is 1 l, so an expired volume of 0.9 l beats one of 1.2 l.
      if (d < best[k]) best[k] = d, at[k] = i;
    }
  }
  set(v.FEF25, std::abs(flow[at[0]]));
  set(v.FEF50, std::abs(flow[at[1]]));
  set(v.FEF75, std::abs(flow[at[2]]));
  // The volume need not rise steadily, so the 75 % sample may come before the 25 % one. Both can
  // also be the same sample, which would leave nothing to average.
  const size_t lo = std::min(at[0], at[2]), hi = std::max(at[0], at[2]);
  if (lo == hi) {
    set(v.FEF2575, std::abs(flow[lo]));
  } else {
    double sum = 0;
    // The upper sample is excluded to match the divisor: lo = 10 and hi = 14 average samples 10 to
    // 13.
    for (size_t i = lo; i < hi; ++i) sum += flow[i];
    set(v.FEF2575, std::abs(sum / static_cast<double>(hi - lo)));
  }

  set(v.VE, (vol[a] - p.volt0) * 1000);
  if (p.liter1Idx && fvc > 1) {
    set(v.PEF1L, std::abs(flow[*p.liter1Idx]));
    set(v.P1L, std::abs(s.pressure[*p.liter1Idx]));
  }
  set(v.TTPEF, std::abs(time[p.pefIdx] - time[a]));
  set(v.TR, time[p.idx0] - time[a]);
  set(v.TZ, p.time0 * 1000);
  if (p.pef10 && p.pef90) set(v.RT, time[*p.pef90] - time[*p.pef10]);
  set(v.HT, p.hTime);
  v.Plateau = p.isPlateau;
  // The FVC pair holds the end of the expiration first: a = 100 and e = 700 give {700, 100}.
  v.FvcIndices = {static_cast<int64_t>(e), static_cast<int64_t>(a)};
  v.IvcaIndices = {static_cast<int64_t>(p.ivcIdxA), static_cast<int64_t>(e)};
  v.IvcbIndices = {static_cast<int64_t>(a), static_cast<int64_t>(p.ivcIdxB)};
}

void writeStrokes(std::span<const Parameter> kept, std::span<const double> vol,
                  model::SpiroValues& v) {
  int64_t strokes_in = 0, strokes_out = 0;
  double sum_in = 0, sum_out = 0;
  for (const Parameter& p : kept) {
    const double in = std::abs(vol[p.ivcIdxA] - vol[p.startItr]);
    const double out = std::abs(vol[p.volIdx] - vol[p.startItr]);
    // Each direction is tested on its own, so one entry can count as a stroke in, a stroke out,
    // both or neither. Inspired volumes of 3.0, 2.4 and 3.2 l give two strokes with a mean of 3.1
    // l.
    if (in > kStrokeVolume) ++strokes_in, sum_in += in;
    if (out > kStrokeVolume) ++strokes_out, sum_out += out;
  }
  v.StrokesIn = strokes_in;
  v.StrokesOut = strokes_out;
  // Counts are written even when zero, but a mean needs at least one stroke to divide by.
  if (strokes_in > 0) set(v.IVCA, sum_in / static_cast<double>(strokes_in));
  if (strokes_out > 0) set(v.FVC, sum_out / static_cast<double>(strokes_out));
}

}  // namespace pyra::spiro
