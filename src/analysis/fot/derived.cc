/*
 * Fills in missing target frequencies by straight lines and derives the reactance area and the
 * resonance from the same kind of line. calculateDerivesValues writes the filled-in entries into
 * the maps first, but the area walk follows only the frequency list it was given, so those entries
 * never shape AX or Fres. The list must be ascending for the neighbour pairs and the walk to make
 * sense.
 */
#include "analysis/fot/derived.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pyra::fot {

namespace {

constexpr Component kComponents[] = {&model::InExMean::In, &model::InExMean::Ex,
                                     &model::InExMean::Mean};

// The neighbour pair of a target: the two nearest ends outside the measured range, else the
// pair around it.
std::pair<int64_t, int64_t> neighbours(std::span<const int64_t> l, int64_t c) {
  // Needs at least two frequencies, which the caller checks. For 7, 11, 17 and 19 Hz, target 5
  // gets (7, 11), target 10 also (7, 11), and target 20 gets (17, 19).
  const size_t n = l.size();
  if (c < l[0]) return {l[0], l[1]};
  if (l[n - 1] < c) return {l[n - 2], l[n - 1]};
  size_t k = 1;
  while (k < n && !(l[k] > c)) ++k;
  if (k == n) k = n - 1;  // an unordered list with nothing above c past its start
  return {l[k - 1], l[k]};
}

// The target's entry along the line through the neighbours' entries, component by component;
// the value of a two-point line is exact, so no fit is needed.
void interpolateFreq(int64_t c, int64_t x0, int64_t x1, json::Map<model::InExMean>& map) {
  // Starts from an entry already stored, so a component that cannot be computed keeps its old
  // value. Outside the measured range the line is extended: -0.8 at 7 Hz and -0.4 at 11 Hz give
  // -1.0 at 5 Hz.
  model::InExMean entry;
  if (auto it = map.find(c); it != map.end()) entry = it->second;
  const auto e0 = map.find(x0);
  const auto e1 = map.find(x1);
  for (Component comp : kComponents) {
    if (e0 == map.end() || e1 == map.end()) break;
    const std::optional<double>& y0 = e0->second.*comp;
    const std::optional<double>& y1 = e1->second.*comp;
    if (!y0 || !y1) continue;
    const double slope = (*y1 - *y0) / static_cast<double>(x1 - x0);
    entry.*comp = *y0 + slope * static_cast<double>(c - x0);
  }
  map[c] = entry;
}

int64_t nearest(std::span<const int64_t> l, int64_t c) {
  int64_t choice = l[0];
  for (int64_t e : l) {
    // The strict comparison lets the earlier entry win a tie: for target 10, the list 8, 12 gives
    // 8.
    if (std::llabs(c - e) < std::llabs(c - choice)) choice = e;
  }
  return choice;
}

template <class V>
void copyEntry(json::Map<V>& map, int64_t to, int64_t from) {
  auto it = map.find(from);
  map[to] = it == map.end() ? V{} : it->second;
}

}  // namespace

std::optional<double> getMeanOrNone(std::span<const double> values) {
  double sum = 0;
  size_t count = 0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    sum += v;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

std::vector<int64_t> getAllFreq(const model::MeasurementOrVerification& item) {
  std::vector<int64_t> out;
  for (const auto& segment : item.GetFotTransformedData().Frequencies) {
    out.insert(out.end(), segment.begin(), segment.end());
  }
  return out;
}

// Integrates y = c + m * x in closed form. From (10, -1) to (20, 1), m is 0.2 and c is -3, so the
// root is 15, the whole area 0 and the partial area -2.5.
LineParameters getLineParameters(double y0, double y1, double x0, double x1) {
  const double m = (y1 - y0) / (x1 - x0);
  if (m == 0 || !std::isfinite(m)) return {};
  const double c = y0 - x0 * m;
  const double root = -c / m;
  LineParameters out;
  out.root = root;
  out.area = (x1 - x0) * c + (x1 * x1 - x0 * x0) * m / 2;
  out.partialArea = root > x0 ? (root - x0) * c + (root * root - x0 * x0) * m / 2 : 0;
  return out;
}

std::optional<FresAndAx> calcFresAndAxSum(std::span<const int64_t> frequencies,
                                          const json::Map<model::InExMean>& reactances,
                                          Component component) {
  FresAndAx out;
  auto at = [&](int64_t f) -> std::optional<double> {
    auto it = reactances.find(f);
    return it == reactances.end() ? std::nullopt : it->second.*component;
  };
  for (size_t i = 0; i + 1 < frequencies.size(); ++i) {
    const double x0 = static_cast<double>(frequencies[i]);
    const double x1 = static_cast<double>(frequencies[i + 1]);
    const std::optional<double> y0 = at(frequencies[i]);
    const std::optional<double> y1 = at(frequencies[i + 1]);
    // A gap before the crossing voids the result; one beyond it does no harm, because the walk has
    // already returned.
    if (!y0 || !y1) return std::nullopt;
    const LineParameters line = getLineParameters(*y0, *y1, x0, x1);
    // Both ends count, so a root exactly on a measured frequency ends the walk. A root outside the
    // segment means the line keeps its sign here, and its full area is added.
    if (x0 <= line.root && line.root <= x1) {
      out.crossing = line.root;
      out.area += line.partialArea;
      return out;
    }
    out.area += line.area;
  }
  return out;
}

Status calculateDerivesValues(std::span<const int64_t> l, model::FotValues& values) {
  for (int64_t c : kTargetFrequencies) {
    if (std::find(l.begin(), l.end(), c) != l.end()) continue;
    if (l.size() < 2) continue;
    const auto [x0, x1] = neighbours(l, c);
    // A repeated frequency can give a pair of equal neighbours, which would make the slope divide
    // by zero.
    if (x0 == x1) continue;
    interpolateFreq(c, x0, x1, values.Resistances);
    interpolateFreq(c, x0, x1, values.Reactances);
    const int64_t from = nearest(l, c);
    copyEntry(values.BlockingRate, c, from);
    copyEntry(values.BreathingFreq, c, from);
    copyEntry(values.CoughingRate, c, from);
    copyEntry(values.ExhaleCycles, c, from);
    copyEntry(values.InhaleCycles, c, from);
  }

  const auto in = calcFresAndAxSum(l, values.Reactances, &model::InExMean::In);
  const auto ex = calcFresAndAxSum(l, values.Reactances, &model::InExMean::Ex);
  const auto mean = calcFresAndAxSum(l, values.Reactances, &model::InExMean::Mean);
  // Reactance below zero up to the crossing gives a negative area, so the sign is turned to report
  // AX as positive.
  auto negated = [](const std::optional<FresAndAx>& r) -> std::optional<double> {
    if (!r) return std::nullopt;
    return -r->area;
  };
  values.Ax.In = negated(in);
  values.Ax.Ex = negated(ex);
  values.Ax.Mean = negated(mean);
  // A crossing of 0 stands for none found; Fres then keeps what it held. Only the mean component
  // sets it.
  if (mean && mean->crossing > 0) values.Fres = {false, mean->crossing};
  return Status::Ok();
}

}  // namespace pyra::fot
