/*
 * Minimises a function without derivatives by moving the worst vertex of a simplex. Each iteration
 * reflects that vertex through the centroid of the others, then expands, contracts or shrinks
 * depending on how the new value ranks. Coordinates and values stay in place while a separate
 * order list is sorted, so the ranks hold only until the next Sort, which must follow every change
 * of values.
 */
#include "analysis/numeric/nelder_mead.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace pyra::numeric {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The simplex: n + 1 vertices of n coordinates, kept in one block.
class Simplex {
 public:
  Simplex(const Objective& objective, size_t n)
      : objective_(objective), n_(n), points_((n + 1) * n), values_(n + 1), order_(n + 1) {
    std::iota(order_.begin(), order_.end(), size_t{0});
  }

  std::span<double> Point(size_t v) { return {points_.data() + v * n_, n_}; }
  double& Value(size_t v) { return values_[v]; }

  // Vertex numbers from best to worst; equal values keep their previous rank.
  void Sort() {
    std::stable_sort(order_.begin(), order_.end(),
                     [&](size_t a, size_t b) { return values_[a] < values_[b]; });
  }
  size_t Ranked(size_t r) const { return order_[r]; }

  // NaN becomes +inf because NaN compares false with everything and would break the ordering that
  // the sort needs.
  double Evaluate(std::span<const double> x) {
    ++evaluations_;
    double f = objective_(x);
    return std::isnan(f) ? kInf : f;
  }
  int64_t evaluations() const { return evaluations_; }

 private:
  // Held by reference, so the objective must outlive the simplex.
  const Objective& objective_;
  size_t n_;
  std::vector<double> points_;
  std::vector<double> values_;
  std::vector<size_t> order_;
  int64_t evaluations_ = 0;
};

// out = from + t * (to - from), coordinate by coordinate.
void Along(std::span<const double> from, std::span<const double> to, double t,
           std::vector<double>& out) {
  // A t below 0 lands beyond from, on the side away from to; a t above 1 overshoots to.
  for (size_t j = 0; j < from.size(); ++j) out[j] = from[j] + t * (to[j] - from[j]);
}

}  // namespace

Minimum NelderMead(const Objective& objective, std::span<const double> x0) {
  const size_t n = x0.size();
  Minimum result;
  result.x.assign(x0.begin(), x0.end());
  // Handled apart because the coefficients below divide by n.
  if (n == 0) {
    double f = objective(result.x);
    result.value = std::isnan(f) ? kInf : f;
    result.evaluations = 1;
    return result;
  }

  const double dn = static_cast<double>(n);
  const double reflection = 1;
  // For n = 2 this gives expansion 2, contraction 0.5 and shrink 0.5. For n = 1 shrink is 0, which
  // puts the other vertex on the best one.
  const double expansion = 1 + 2 / dn;
  const double contraction = 0.75 - 1 / (2 * dn);
  const double shrink = 1 - 1 / dn;

  Simplex s(objective, n);
  for (size_t v = 0; v <= n; ++v) {
    auto p = s.Point(v);
    std::copy(x0.begin(), x0.end(), p.begin());
    if (v > 0) p[v - 1] += kSimplexStep;
    s.Value(v) = s.Evaluate(p);
  }
  s.Sort();

  std::vector<double> centroid(n), reflected(n), trial(n);
  double reference = s.Value(s.Ranked(0));
  int stalled = 0;
  int64_t iterations = 0;
  while (true) {
    ++iterations;
    const size_t best = s.Ranked(0);
    // For n = 1 this is the best vertex itself, so the plain reflection branch below is never
    // taken.
    const size_t second_worst = s.Ranked(n - 1);
    const size_t worst = s.Ranked(n);

    std::fill(centroid.begin(), centroid.end(), 0.0);
    // Ranks 0 to n - 1 only: the worst vertex is left out.
    for (size_t r = 0; r < n; ++r) {
      auto p = s.Point(s.Ranked(r));
      for (size_t j = 0; j < n; ++j) centroid[j] += p[j];
    }
    for (double& c : centroid) c /= dn;

    auto replace_worst = [&](const std::vector<double>& x, double f) {
      std::copy(x.begin(), x.end(), s.Point(worst).begin());
      s.Value(worst) = f;
    };

    // In one coordinate with centroid 2 and worst 5, the reflection is -1. With the coefficients
    // for n = 2, expansion then tries -4, outside contraction 0.5 and inside contraction 3.5.
    Along(centroid, s.Point(worst), -reflection, reflected);
    const double fr = s.Evaluate(reflected);
    bool do_shrink = false;
    if (fr < s.Value(best)) {
      Along(centroid, reflected, expansion, trial);
      const double fe = s.Evaluate(trial);
      if (fe < fr) {
        replace_worst(trial, fe);
      } else {
        replace_worst(reflected, fr);
      }
    } else if (fr < s.Value(second_worst)) {
      replace_worst(reflected, fr);
    } else if (fr < s.Value(worst)) {
      Along(centroid, reflected, contraction, trial);  // outside
      const double fc = s.Evaluate(trial);
      if (fc <= fr) {
        replace_worst(trial, fc);
      } else {
        do_shrink = true;
      }
    } else {
      Along(centroid, s.Point(worst), contraction, trial);  // inside
      const double fc = s.Evaluate(trial);
      if (fc < s.Value(worst)) {
        replace_worst(trial, fc);
      } else {
        do_shrink = true;
      }
    }
    if (do_shrink) {
      auto b = s.Point(best);
      // Starts at rank 1, so the best vertex stays and the best value cannot get worse.
      for (size_t r = 1; r <= n; ++r) {
        const size_t v = s.Ranked(r);
        auto p = s.Point(v);
        for (size_t j = 0; j < n; ++j) p[j] = b[j] + shrink * (p[j] - b[j]);
        s.Value(v) = s.Evaluate(p);
      }
    }
    s.Sort();

    // reference - drop is +inf while no vertex has had a number, so the first finite value
    // always counts as progress.
    const double now = s.Value(s.Ranked(0));
    // The reference moves only on a sufficient drop, so small gains add up: with drops of 2e-11
    // per iteration, about the sixth counts as progress and resets the counter.
    if (now < reference - kConvergedDrop) {
      reference = now;
      stalled = 0;
    } else if (++stalled >= kConvergedIterations) {
      break;
    }
  }

  auto b = s.Point(s.Ranked(0));
  result.x.assign(b.begin(), b.end());
  result.value = s.Value(s.Ranked(0));
  result.iterations = iterations;
  result.evaluations = s.evaluations();
  return result;
}

}  // namespace pyra::numeric
