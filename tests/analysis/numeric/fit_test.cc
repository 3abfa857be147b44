/*
 * Checks a simplex minimiser, the curve fit and a curve sampler by their visible results. The
 * minimiser is driven with small objectives, and the tests look at the points it asks for, its
 * iteration count and its final value. The fit gets noise-free samples of a known curve and must
 * return the parameters that made them. Bad input shows up in two ways: an objective with no
 * finite value comes back as a failed result with a message, while wrong arguments throw Abort.
 */
#include "analysis/numeric/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/numeric/nelder_mead.h"
#include "base/abort.h"

namespace pyra::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Multiplies by the index instead of adding the step repeatedly, so rounding does not build up.
// The last point is start + step * (count - 1): range(5, 1, 33) ends at 37.
std::vector<double> range(double start, double step, int count) {
  std::vector<double> xs;
  for (int i = 0; i < count; ++i) xs.push_back(start + step * i);
  return xs;
}

// The first points the minimiser asks for, worked out by hand from the start simplex and
// the coefficients for n = 3 (expansion 5/3, contraction 7/12, shrink 2/3).
TEST(NelderMeadTest, FirstStepsFollowTheCoefficients) {
  using P = std::vector<double>;
  auto sq = [](double v) { return v * v; };
  // In the first case the origin is the worst vertex. The other three have their centroid at 1/60
  // in each coordinate, so reflection gives 2/60 = 1/30, and expansion gives 1/60 + 5/3 * 1/60 =
  // 2/45.
  const struct {
    const char* name;
    Objective f;
    std::vector<P> want;  // after the four start points
  } cases[] = {
      {"reflect then expand",
       [&](std::span<const double> x) { return sq(x[0] - 10) + sq(x[1] - 10) + sq(x[2] - 10); },
       {{1.0 / 30, 1.0 / 30, 1.0 / 30}, {2.0 / 45, 2.0 / 45, 2.0 / 45}}},
      {"reflect then contract inside",
       [&](std::span<const double> x) {
         // The origin is best here and the expected points replace (0, 0, 0.05). The centroid of
         // the rest is (1/60, 1/60, 0). The reflected point scores about 0.0053 against 0.0017 for
         // the worst vertex, so the step goes back inside: 1/60 - 7/12 * 1/60 = 1/144, and 7/12 *
         // 0.05 = 7/240.
         return sq(x[0] - 0.02) + sq(x[1] - 0.02) + sq(x[2] - 0.02);
       },
       {{1.0 / 30, 1.0 / 30, -0.05}, {1.0 / 144, 1.0 / 144, 7.0 / 240}}},
      {"reflect then contract outside (the worst vertex is NaN)",
       [&](std::span<const double> x) {
         // Only the start vertex (0, 0, 0.05) is NaN. The same reflected point now beats the worst
         // vertex but not the others, so the contraction stays on its side: 1/60 + 7/12 * 1/60 =
         // 19/720.
         if (x[2] > 0.02) return kNaN;
         return sq(x[0] - 0.02) + sq(x[1] - 0.02) + sq(x[2] - 0.02);
       },
       {{1.0 / 30, 1.0 / 30, -0.05}, {19.0 / 720, 19.0 / 720, -7.0 / 240}}},
      {"failed inside contraction shrinks towards the best vertex",
       [&](std::span<const double> x) {
         // The bounds single out the inside contraction point (1/144, 1/144, 7/240). The start
         // vertex (0, 0, 0.05) stays finite because its x[0] is exactly 0. The shrink then scales
         // each offset from the origin: 2/3 * 0.05 = 1/30.
         if (x[0] > 0 && x[0] < 0.01 && x[2] > 0.02) return kNaN;
         return sq(x[0] - 0.02) + sq(x[1] - 0.02) + sq(x[2] - 0.02);
       },
       {{1.0 / 30, 1.0 / 30, -0.05},
        {1.0 / 144, 1.0 / 144, 7.0 / 240},
        {1.0 / 30, 0, 0},
        {0, 1.0 / 30, 0},
        {0, 0, 1.0 / 30}}},
  };
  for (const auto& c : cases) {
    std::vector<P> seen;
    // Logs each point in the order of evaluation, so the test pins the order of the calls as well
    // as the points.
    auto recording = [&](std::span<const double> x) {
      seen.emplace_back(x.begin(), x.end());
      return c.f(x);
    };
    NelderMead(recording, P{0, 0, 0});
    std::vector<P> want = {{0, 0, 0}, {0.05, 0, 0}, {0, 0.05, 0}, {0, 0, 0.05}};
    want.insert(want.end(), c.want.begin(), c.want.end());
    // Only the opening points are compared; the minimiser goes on evaluating after them. The
    // assert also keeps the indexing below in range.
    ASSERT_GE(seen.size(), want.size()) << c.name;
    for (size_t i = 0; i < want.size(); ++i) {
      for (size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(seen[i][j], want[i][j], 1e-15) << c.name << ": point " << i << "[" << j << "]";
      }
    }
  }
}

TEST(NelderMeadTest, StopsAfterAHundredIterationsWithoutProgress) {
  const double x0[] = {1.5, -2};
  const struct {
    const char* name;
    Objective f;
    double value;
  } cases[] = {
      {"flat", [](std::span<const double>) { return 4.0; }, 4.0},
      {"NaN everywhere", [](std::span<const double>) { return kNaN; },
       std::numeric_limits<double>::infinity()},
      {"infinite everywhere",
       [](std::span<const double>) { return std::numeric_limits<double>::infinity(); },
       std::numeric_limits<double>::infinity()},
  };
  // A NaN objective has to be reported as infinity, which can be compared with EXPECT_EQ; NaN
  // would not equal even itself.
  for (const auto& c : cases) {
    Minimum m = NelderMead(c.f, x0);
    EXPECT_EQ(m.iterations, kConvergedIterations) << c.name;
    EXPECT_EQ(m.value, c.value) << c.name;
    EXPECT_EQ(m.x, (std::vector<double>{1.5, -2})) << c.name;  // no vertex was ever better
  }
}

TEST(NelderMeadTest, DropsBelowTheThresholdDoNotCountAsProgress) {
  // One improvement of 5e-11 right at the start, then flat: still a hundred iterations.
  Minimum m = NelderMead([](std::span<const double> x) { return x[0] > 0.5 ? 1.0 - 5e-11 : 1.0; },
                         std::vector<double>{0.5});
  EXPECT_EQ(m.iterations, kConvergedIterations);
  // The tiny drop does not restart the count, yet the lower value must still be the one returned.
  EXPECT_EQ(m.value, 1.0 - 5e-11);
}

TEST(FitTest, RecoversKnownCurves) {
  const struct {
    const char* name;
    ModelFunction model;
    std::vector<double> truth;
    std::vector<double> start;
    std::vector<double> xs;
    double tolerance;
  } cases[] = {
      {"a + b x^2",
       [](double x, std::span<const double> p) { return p[0] + p[1] * x * x; },
       {1.5, -0.7},
       {0, 0},
       range(-2, 0.1, 41),
       1e-4},
      {"a exp(-b x)",
       [](double x, std::span<const double> p) { return p[0] * std::exp(-p[1] * x); },
       {2.0, 0.5},
       {1, 1},
       range(0, 0.25, 25),
       1e-4},
      {"one parameter",
       [](double x, std::span<const double> p) { return p[0]; },
       {3.7},
       {0},
       range(0, 1, 5),
       1e-4},
      {"a + b/f + c f (three parameters)",
       [](double x, std::span<const double> p) { return p[0] + p[1] / x + p[2] * x; },
       {0.3, -2.0, 0.01},
       {0.1, -1, 0},
       range(5, 1, 33),
       1e-3},
  };
  // The samples come from the model itself, so the tolerance covers only what the minimiser leaves
  // over.
  for (const auto& c : cases) {
    std::vector<double> ys;
    for (double x : c.xs) ys.push_back(c.model(x, c.truth));
    auto r = GetFitResultForFunction(c.model, c.start, c.xs, ys);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
    ASSERT_EQ(r->parameters.size(), c.truth.size()) << c.name;
    for (size_t j = 0; j < c.truth.size(); ++j) {
      EXPECT_NEAR(r->parameters[j], c.truth[j], c.tolerance) << c.name << " p[" << j << "]";
    }
    // Exact equality holds because the returned function must be the model bound to the fitted
    // parameters, with nothing interpolated between samples. The midpoint need not be a sample.
    for (double x : {c.xs.front(), c.xs.back(), 0.5 * (c.xs.front() + c.xs.back())}) {
      EXPECT_EQ(r->function(x), c.model(x, r->parameters)) << c.name;
    }
  }
}

TEST(FitTest, NoFinitePointIsAnError) {
  // The argument of the root is at most -1 for any real p[0], so every prediction is NaN whatever
  // the minimiser tries.
  auto model = [](double x, std::span<const double> p) { return std::sqrt(-1 - p[0] * p[0]) * x; };
  const double initial[] = {1};
  const double xs[] = {1, 2};
  const double ys[] = {1, 2};
  auto r = GetFitResultForFunction(model, initial, xs, ys);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "fit: objective is not finite");
}

TEST(FitTest, BadArgumentsAbort) {
  auto model = [](double x, std::span<const double> p) { return p[0] * x; };
  const double one[] = {1};
  const double two[] = {1, 2};
  // Each case breaks one condition only, so the message shows which check fired.
  const struct {
    std::span<const double> initial, xs, ys;
    const char* message;
  } cases[] = {
      {one, one, two, "fit: mismatch length"},
      {one, two, one, "fit: mismatch length"},
      {{}, two, two, "fit: invalid number of initial parameters"},
  };
  for (const auto& c : cases) {
    try {
      (void)GetFitResultForFunction(model, c.initial, c.xs, c.ys);
      // Reached only when the call returns normally; without it a missing check would pass
      // unnoticed.
      ADD_FAILURE() << "no abort for " << c.message;
    } catch (const Abort& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(PlotCurveTest, RepeatedAddition) {
  auto f = [](double x) { return 2 * x + 1; };
  SampledCurve c = PlotCurve(f, 4, 4.3, 0.1);
  // The values are running sums, compared exactly: 4 + 0.1 + 0.1 is 4.199999999999999, not 4.2.
  // The fourth sum falls just short of the end 4.3, so it is kept.
  EXPECT_EQ(c.xs, (std::vector<double>{4.0, 4.1, 4.199999999999999, 4.299999999999999}));
  ASSERT_EQ(c.ys.size(), c.xs.size());
  for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_EQ(c.ys[i], f(c.xs[i]));

  // The end itself is excluded: 0 to 1 by 0.25 gives 0, 0.25, 0.5 and 0.75. From 4 to 14 by 0.1
  // there are 101 points, not 100, because the rounded sum is still below 14 after a hundred
  // steps. A start that is not below the end, or a NaN end, gives an empty curve, even with a
  // negative step.
  const struct {
    double start, end, step;
    size_t count;
  } cases[] = {
      {4, 21, 0.1, 170}, {4, 14, 0.1, 101}, {0, 1, 0.25, 4}, {0, 1.01, 0.25, 5},
      {4, 4, 0.1, 0},    {5, 4, 0.1, 0},    {5, 4, -1, 0},   {0, kNaN, 1, 0},
  };
  for (const auto& k : cases) {
    SampledCurve s = PlotCurve(f, k.start, k.end, k.step);
    EXPECT_EQ(s.xs.size(), k.count) << k.start << ".." << k.end << " by " << k.step;
    EXPECT_EQ(s.ys.size(), k.count);
  }
}

TEST(PlotCurveTest, StepThatCannotReachTheEndAborts) {
  auto f = [](double x) { return x; };
  // Here start is below end, so the step matters. Near 1e17 neighbouring doubles are 16 apart, so
  // adding 0.1 or 1 changes nothing; in the case ending at 1e17 + 64 the quotient is a
  // harmless-looking 64, so a limit on the point count alone would miss it. A step of 1e-9 does
  // advance, but would need a billion points.
  const struct {
    double start, end, step;
  } cases[] = {
      {0, 1, 0},
      {0, 1, -0.1},
      {0, 1, kNaN},
      {1e17, 2e17, 0.1},
      {0, 1, 1e-9},
      {0, 1e300, 1e-300},
      {1e17, 1e17 + 64, 1},
      {-std::numeric_limits<double>::infinity(), 0, 1},
  };
  for (const auto& k : cases) {
    EXPECT_THROW(PlotCurve(f, k.start, k.end, k.step), Abort)
        << k.start << ".." << k.end << " by " << k.step;
  }
}

}  // namespace
}  // namespace pyra::numeric
