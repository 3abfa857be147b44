// Phase grades from the R5 COV and the usable trials, the current grade, and the PRE to
// POST changes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "report/fot/fot.h"
#include "report/fot/internal.h"

namespace pyra::report::fot {
namespace {

using internal::covLimit;
using internal::getDiffValueHelper;
using internal::getPostGrade;
using internal::getPreGrade;
using std::nullopt;
using Grade = std::optional<std::string>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sd follows from the other two because a COV is a fraction of the mean: 0.3 at COV 0.1 gives Sd
// 0.03. With the default COV the spread is zero.
FotMetric metric(double value, double cov = 0) {
  FotMetric m;
  m.Value = value;
  m.Cov = cov;
  m.Sd = cov * value;
  return m;
}

// A phase with `usable` usable trials of `trials`, an R5 mean of the given COV (none when
// absent) and optionally an X5 mean.
FotMetrics phase(int64_t usable, std::optional<double> cov, std::optional<double> x5 = -0.12,
                 int64_t trials = -1) {
  // A negative `trials` means "as many as usable". Zero cannot play that part, since it is needed
  // for a phase that has no trials at all.
  FotMetrics m;
  m.NumberOfTrials = trials < 0 ? usable : trials;
  m.NumberOfTrialsUsable = usable;
  if (cov) m.Mean.R5 = metric(0.3, *cov);
  if (x5) m.Mean.X5 = metric(*x5);
  // Set whatever the arguments are, even for a phase without usable trials. A test that needs an
  // unprocessable phase clears the flag afterwards.
  m.Processable = true;
  return m;
}

model::Patient aged(double age) {
  model::Patient p;
  p.Age = age;
  return p;
}

// Exactly 17 still has the wider limit, while 17.5 has the adult one. The age must therefore be
// compared as a fraction: cut to whole years, 17.5 would get 0.15.
TEST(FotGradeTest, LimitByAge) {
  EXPECT_EQ(covLimit(17), 0.15);
  EXPECT_EQ(covLimit(17.5), 0.10);
  EXPECT_EQ(covLimit(5), 0.15);
}

// With L as the age's limit, three usable trials give "A" up to L, then "C" up to 1.5 L, "D" up to
// 2 L, "E" up to 2.5 L and "U" beyond. For an adult L is 0.10, so 0.16 is "D" and 0.26 is "U". Two
// usable trials turn an "A" into "B", and a single one gives "U" even at COV 0. An X5 mean above
// -0.01 gives "F" before R5 is looked at, so it also decides when the R5 mean is absent.
TEST(FotGradeTest, GradeOfOnePhase) {
  const struct {
    const char* what;
    bool post;
    double age;
    FotMetrics m;
    Grade grade;
  } cases[] = {
      {"3 usable, COV 0.09", false, 45, phase(3, 0.09), "A"},
      {"the limit itself", false, 45, phase(3, 0.10), "A"},
      {"2 usable, COV 0.09", false, 45, phase(2, 0.09), "B"},
      {"COV 0.12", false, 45, phase(3, 0.12), "C"},
      // 1.5 x 0.1 in double is 0.15000000000000002: 0.15 is still "C".
      {"COV 0.15 for an adult", false, 17.5, phase(3, 0.15), "C"},
      {"COV 0.15 at 17 years", false, 17, phase(3, 0.15), "A"},
      {"COV 0.16", false, 45, phase(3, 0.16), "D"},
      {"COV 0.2 = L + L", false, 45, phase(3, 0.2), "D"},
      {"COV 0.25 = 2.5 L", false, 45, phase(3, 0.25), "E"},
      {"COV 0.26", false, 45, phase(3, 0.26), "U"},
      // 1.5 x 0.15 in double is 0.22499999999999998, just below 0.225.
      {"age 10, 2 usable, COV 0.225", false, 10, phase(2, 0.225), "D"},
      {"one usable trial", false, 45, phase(1, 0), "U"},
      {"a COV that is not a number", false, 45, phase(3, kNaN), "U"},
      {"an infinite COV", false, 45, phase(3, kInf), "U"},
      {"no usable trial but an R5 mean", false, 45, phase(0, 0.05, -0.12, 3), "F"},
      {"X5 mean -0.005", false, 45, phase(3, 0.01, -0.005), "F"},
      {"X5 mean -0.01 is not above", false, 45, phase(3, 0.01, -0.01), "A"},
      {"no X5 mean", false, 45, phase(3, 0.01, nullopt), "A"},
      {"no R5 mean", false, 45, phase(3, nullopt), nullopt},
      {"X5 fails before the missing R5", false, 45, phase(3, nullopt, 0.1), "F"},
      {"no trials", false, 45, phase(0, nullopt, nullopt, 0), nullopt},
      {"POST, one usable trial, COV 0", true, 45, phase(1, 0), "U"},
      {"POST, 3 usable, COV 0.09", true, 45, phase(3, 0.09), "A"},
      {"POST, COV beyond E", true, 45, phase(3, 0.3), "U"},
      {"POST with trials but none usable", true, 45, phase(0, 0.05, -0.12, 3), nullopt},
      {"POST, X5 fails", true, 45, phase(2, 0.05, 0.01), "F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The other phase stays absent, so each grade has to come from its own phase. The two
    // functions differ when there are trials but none is usable: PRE is "F", POST has no grade.
    FotReportParameters params;
    (c.post ? params.Metrics.Post : params.Metrics.Pre) = c.m;
    const Grade g = c.post ? getPostGrade(params, aged(c.age)) : getPreGrade(params, aged(c.age));
    EXPECT_EQ(g, c.grade);
  }
}

TEST(FotGradeTest, TheCurrentGradeIsPostsWhenThereIsOne) {
  const model::Patient adult = aged(45);
  {
    FotReportParameters p;
    // Total and usable trials differ in both phases, so the count of 5 expected below can only be
    // POST's total, not a number of usable trials or a figure from PRE.
    p.Metrics.Pre = phase(2, 0.09, -0.12, 4);   // "B"
    p.Metrics.Post = phase(3, 0.05, -0.12, 5);  // "A"
    // PRE stays processable, so a false CurrentProcessable shows that the flag is taken from the
    // phase that supplied the current grade.
    p.Metrics.Post->Processable = false;
    const FotGrading g = GetGrading(p, adult);
    EXPECT_EQ(g.Pre, "B");
    EXPECT_EQ(g.Post, "A");
    EXPECT_EQ(g.CurrentGrading, "A");
    EXPECT_EQ(g.Gradings, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(g.CurrentCount, 5);
    EXPECT_FALSE(g.CurrentProcessable);
  }
  {
    FotReportParameters p;
    p.Metrics.Pre = phase(3, 0.12, -0.12, 6);  // "C"
    const FotGrading g = GetGrading(p, adult);
    EXPECT_EQ(g.CurrentGrading, "C");
    EXPECT_FALSE(g.Post.has_value());
    EXPECT_EQ(g.Gradings, std::vector<std::string>{"C"});
    EXPECT_EQ(g.CurrentCount, 6);
    EXPECT_TRUE(g.CurrentProcessable);
  }
  {
    // POST trials but none usable: no POST grade, PRE stands.
    FotReportParameters p;
    p.Metrics.Pre = phase(3, 0.12, -0.12, 3);
    // PRE supplies the count as well as the grade: 3 is expected, not the 4 trials of the ungraded
    // POST phase.
    p.Metrics.Post = phase(0, nullopt, nullopt, 4);
    const FotGrading g = GetGrading(p, adult);
    EXPECT_EQ(g.CurrentGrading, "C");
    EXPECT_EQ(g.CurrentCount, 3);
    EXPECT_EQ(g.Gradings, std::vector<std::string>{"C"});
  }
  {
    FotReportParameters p;
    p.Metrics.Post = phase(3, 0.05, -0.12, 3);
    const FotGrading g = GetGrading(p, adult);
    EXPECT_FALSE(g.Pre.has_value());
    EXPECT_EQ(g.CurrentGrading, "A");
    EXPECT_EQ(g.Gradings, std::vector<std::string>{"A"});
  }
  {
    // Without either phase the grades are absent, the list is empty, and the count and flag have
    // their zero values.
    const FotGrading g = GetGrading(FotReportParameters{}, adult);
    EXPECT_FALSE(g.Pre || g.Post || g.CurrentGrading);
    EXPECT_TRUE(g.Gradings.empty());
    EXPECT_FALSE(g.CurrentProcessable);
    EXPECT_EQ(g.CurrentCount, 0);
  }
}

// The change is (PRE - POST) / PRE in percent, on values taken to whole hundredths. Dividing by
// the signed PRE makes a move toward zero positive for resistance and reactance alike: (40 - 30) /
// 40 is 25, (-20 + 10) / -20 is 50. A zero on either side or a change of sign gives no value.
TEST(FotDiffTest, ChangeTowardNormalInPercent) {
  const struct {
    const char* what;
    double pre, post;
    std::optional<double> change;
  } cases[] = {
      {"resistance falls", 0.40, 0.30, 25},
      {"resistance rises", 0.40, 0.50, -25},
      {"reactance rises toward zero", -0.20, -0.10, 50},
      {"reactance crosses zero", -0.10, 0.05, nullopt},
      {"PRE zero", 0, 10, nullopt},
      {"POST zero", 10, 0, nullopt},
      {"taken to hundredths first: 33 and 25", 0.333, 0.250, 800.0 / 33},
      // 100 x 0.285 is 28.499999999999996.
      {"0.285 is 28 hundredths", 0.285, 0.30, -200.0 / 28},
      // -12.5 goes away from zero, to -13.
      {"halves away from zero", -0.125, -0.10, 300.0 / 13},
      {"no change", 0.30, 0.30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = getDiffValueHelper(metric(c.pre), metric(c.post));
    ASSERT_EQ(d.has_value(), c.change.has_value());
    if (!d) continue;
    EXPECT_NEAR(*d, *c.change, 1e-12);
    EXPECT_FALSE(std::signbit(*d) && *d == 0) << "a zero change is printed as 0, not -0";
  }
  EXPECT_FALSE(getDiffValueHelper(nullopt, metric(0.3)).has_value());
  EXPECT_FALSE(getDiffValueHelper(metric(0.3), nullopt).has_value());
}

// A PRE value of exactly zero gives no result, but 0.004 is not zero until it has been taken to
// hundredths, so it gets through to the division.
TEST(FotDiffTest, APreValueBelowAHundredthDividesByZero) {
  // Kept as the system computes it: the renderer shows what it gets.
  EXPECT_EQ(*getDiffValueHelper(metric(0.004), metric(0.30)), -kInf);
  // In size this is again a step from 0 to 30 hundredths away from normal, so the infinity is
  // negative here too.
  EXPECT_EQ(*getDiffValueHelper(metric(-0.004), metric(-0.30)), -kInf);
  // Both values become 0 hundredths, and 0 / 0 is NaN.
  EXPECT_TRUE(std::isnan(*getDiffValueHelper(metric(0.004), metric(0.003))));
}

TEST(FotDiffTest, BothPhasesMustBeProcessable) {
  FotMetrics pre = phase(3, 0.05, -0.20);
  pre.Mean.R5 = metric(0.40);
  pre.Mean.R20 = metric(0.30);
  // Given to PRE only: a row needs a mean in both phases, and one that lacks it is absent without
  // affecting the others.
  pre.Mean.Ax5 = metric(1.0);
  pre.Mean.Fres = metric(14);
  pre.Mean.R10 = metric(0.5);
  FotMetrics post = phase(3, 0.05, -0.10);
  post.Mean.R5 = metric(0.30);
  post.Mean.R20 = metric(0.33);
  post.Mean.Fres = metric(10.5);
  post.Mean.R10 = metric(0.1);

  FotReportParameters p;
  p.Metrics.Pre = pre;
  p.Metrics.Post = post;
  const auto d = GetDiffValues(p);
  ASSERT_TRUE(d.has_value());
  EXPECT_NEAR(*d->R5, 25, 1e-12);
  EXPECT_NEAR(*d->R20, -10, 1e-12);
  EXPECT_NEAR(*d->X5, 50, 1e-12);
  EXPECT_FALSE(d->Ax5.has_value());  // no POST mean
  EXPECT_NEAR(*d->Fres, 25, 1e-12);  // 14 Hz to 10.5 Hz

  // Each flag is cleared while the other is set, so neither phase can stand in for the other.
  // Unlike a missing row, this removes the whole result.
  p.Metrics.Post->Processable = false;
  EXPECT_FALSE(GetDiffValues(p).has_value());
  p.Metrics.Post->Processable = true;
  p.Metrics.Pre->Processable = false;
  EXPECT_FALSE(GetDiffValues(p).has_value());
  p.Metrics.Pre.reset();
  EXPECT_FALSE(GetDiffValues(p).has_value());
}

}  // namespace
}  // namespace pyra::report::fot
