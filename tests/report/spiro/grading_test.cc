// The FEV1 and FVC grades of a phase and the grading of the visit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/spiro/internal.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {
namespace {

using internal::calculateGrade;
using internal::getRepeatabilityGradeAB;
using internal::getRepeatabilityGradeC;
using internal::getRepeatabilityGradeD;

// The gap between the two largest acceptable values decides the grade. 4.10, 4.20 and 4.32 span
// 0.22, yet 4.32 - 4.20 = 0.12 earns an A; the same gap with two values is a B. A single
// acceptable value gives E whatever the usable ones are, and usable values count for a U just when
// no acceptable one exists.
TEST(SpiroGradingTest, Grade) {
  const struct {
    const char* what;
    std::vector<double> acceptable, usable;
    bool child;
    const char* grade;
  } cases[] = {
      {"three within 0.150", {4.10, 4.20, 4.32}, {}, false, "A"},
      {"unsorted", {4.32, 4.10, 4.20}, {}, false, "A"},
      {"two within 0.150", {4.20, 4.32}, {}, false, "B"},
      {"0.25 exactly: inclusive", {4.00, 4.25}, {}, false, "D"},
      {"0.19", {4.00, 4.19}, {}, false, "C"},
      {"0.24", {4.00, 4.24}, {}, false, "D"},
      {"0.30", {4.00, 4.30}, {}, false, "E"},
      {"three, the two largest 0.19 apart", {3.0, 4.00, 4.19}, {}, false, "C"},
      {"one acceptable", {4.0}, {3.5, 3.9}, false, "E"},
      {"only usable", {}, {3.5, 3.9}, false, "U"},
      {"none", {}, {}, false, "F"},
      {"child: a tenth of 1.95", {1.80, 1.95}, {}, true, "B"},
      {"adult: 1.95 - 1.80 is just below 0.15", {1.80, 1.95}, {}, false, "B"},
      {"child: floor 0.100", {0.80, 0.89}, {}, true, "B"},
      {"child: 0.12 is above the floor", {0.80, 0.92}, {}, true, "C"},
      {"child: C floor 0.150", {0.80, 0.95}, {}, true, "C"},
      {"child: D floor 0.200", {0.80, 1.00}, {}, true, "D"},
      {"child: beyond D", {0.80, 1.01}, {}, true, "E"},
      {"child: a tenth of 3.0", {2.71, 3.0}, {}, true, "B"},
  };
  // A child's tolerance is the larger of a fixed floor and a tenth of the largest value. For 0.80
  // and 0.92 the tenth is 0.092, so the B floor of 0.100 applies; the gap of 0.12 misses it and
  // falls under the C floor of 0.150.
  for (const auto& c : cases) {
    EXPECT_EQ(calculateGrade(c.acceptable, c.usable, c.child), c.grade) << c.what;
  }
}

// The adult limits are 0.150, 0.200 and 0.250 l. A gap of exactly 0.25 still passes the last one.
TEST(SpiroGradingTest, Tolerances) {
  EXPECT_TRUE(getRepeatabilityGradeAB({4.0, 4.14}, false));
  EXPECT_FALSE(getRepeatabilityGradeAB({4.0, 4.16}, false));
  EXPECT_TRUE(getRepeatabilityGradeC({4.0, 4.19}, false));
  EXPECT_FALSE(getRepeatabilityGradeC({4.0, 4.21}, false));
  EXPECT_TRUE(getRepeatabilityGradeD({4.0, 4.25}, false));
  EXPECT_FALSE(getRepeatabilityGradeD({4.0, 4.26}, false));
  // A child's tolerance grows with the largest value: 0.25 for 2.5 l.
  EXPECT_TRUE(getRepeatabilityGradeAB({2.26, 2.5}, true));
  // The tenth, 0.25, also exceeds the D floor of 0.200, so the gap of 0.24 passes here as well.
  EXPECT_TRUE(getRepeatabilityGradeD({2.26, 2.5}, true));
  EXPECT_FALSE(getRepeatabilityGradeAB({2.24, 2.5}, true));
}

// The trial count is set apart from the lists, so a phase can hold acceptable values and still
// report no trials.
SpiroMetrics PhaseOf(std::vector<double> fev1, std::vector<double> fvc, int64_t trials = 3,
                     bool processable = true) {
  SpiroMetrics m;
  m.Fev1Acceptable = std::move(fev1);
  m.FvcAcceptable = std::move(fvc);
  m.NumberOfTrials = trials;
  m.Processable = processable;
  return m;
}

model::Patient Aged(double age) {
  model::Patient p;
  p.Age = age;
  return p;
}

// Being unprocessable does not stop the grading; the flag is merely passed on. The absent POST
// phase still gets an entry, with both grades empty, and PRE supplies the current values.
TEST(SpiroGradingTest, PreOnly) {
  SpiroReportParameters params;
  params.Metrics.Pre = PhaseOf({3.0, 3.1, 3.15}, {4.0, 4.19}, 4, false);
  const SpiroGradings g = GetGrading(params, Aged(40));
  ASSERT_TRUE(g.Pre && g.Post && g.CurrentGrading);
  EXPECT_EQ(g.Pre->Fev1, "A");
  EXPECT_EQ(g.Pre->Fvc, "C");
  EXPECT_FALSE(g.Post->Fev1 || g.Post->Fvc);
  EXPECT_EQ(g.CurrentGrading->Fev1, "A");
  EXPECT_EQ(g.CurrentGrading->Fvc, "C");
  EXPECT_FALSE(g.CurrentProcessable);
  EXPECT_EQ(g.CurrentCount, 4);
  EXPECT_EQ(g.Gradings, (std::vector<std::string>{"C", "A"}));  // FVC first
  // The metrics are only read.
  EXPECT_EQ(params.Metrics.Pre->Fev1Acceptable, (std::vector<double>{3.0, 3.1, 3.15}));
}

// POST becomes the current phase as soon as it has metrics, even though it is unprocessable and
// graded worse than PRE. The list holds the PRE pair and then the POST pair, each with FVC first:
// E, B, F, U.
TEST(SpiroGradingTest, PreAndPost) {
  SpiroReportParameters params;
  params.Metrics.Pre = PhaseOf({3.0, 3.1}, {4.0}, 3);
  params.Metrics.Post = PhaseOf({}, {}, 2, false);
  params.Metrics.Post->Fev1Usable = {3.3};
  const SpiroGradings g = GetGrading(params, Aged(40));
  EXPECT_EQ(g.Pre->Fev1, "B");
  EXPECT_EQ(g.Pre->Fvc, "E");
  EXPECT_EQ(g.Post->Fev1, "U");
  EXPECT_EQ(g.Post->Fvc, "F");
  EXPECT_EQ(g.CurrentGrading->Fev1, "U");
  EXPECT_EQ(g.CurrentGrading->Fvc, "F");
  EXPECT_FALSE(g.CurrentProcessable);
  EXPECT_EQ(g.CurrentCount, 2);
  EXPECT_EQ(g.Gradings, (std::vector<std::string>{"E", "B", "F", "U"}));
}

// A count of 0 suppresses the grades although the lists would earn a B. The phase still leads, so
// CurrentGrading is set but empty, unlike the case below with no metrics.
TEST(SpiroGradingTest, PhaseWithoutTrials) {
  SpiroReportParameters params;
  params.Metrics.Pre = PhaseOf({3.0, 3.1}, {4.0, 4.1}, 0);
  SpiroGradings g = GetGrading(params, Aged(40));
  ASSERT_TRUE(g.Pre && g.CurrentGrading);
  EXPECT_FALSE(g.Pre->Fev1 || g.Pre->Fvc);
  EXPECT_FALSE(g.CurrentGrading->Fev1 || g.CurrentGrading->Fvc);
  EXPECT_TRUE(g.Gradings.empty());

  // Without any metrics nothing leads.
  g = GetGrading(SpiroReportParameters{}, Aged(40));
  ASSERT_TRUE(g.Pre && g.Post);
  EXPECT_FALSE(g.CurrentGrading);
  EXPECT_TRUE(g.Gradings.empty());
  EXPECT_EQ(g.CurrentCount, 0);
}

// The age is compared unrounded: 6 is still a child, 6.5 is not. The gap of 0.16 then misses the
// adult 0.150 but lies within 0.200, hence C.
TEST(SpiroGradingTest, ChildAge) {
  SpiroReportParameters params;
  params.Metrics.Pre = PhaseOf({1.80, 1.96}, {1.80, 1.96});  // 0.16 apart
  EXPECT_EQ(GetGrading(params, Aged(6)).Pre->Fev1, "B");     // tolerance 0.196
  EXPECT_EQ(GetGrading(params, Aged(6.5)).Pre->Fev1, "C");   // tolerance 0.150
}

}  // namespace
}  // namespace pyra::report::spiro
