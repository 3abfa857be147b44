// The metrics of one FOT phase from hand-made trials: classes, usability, the per-trial lists,
// the means over the trials nearest the R5 median, the curves and the processable flag.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "report/fot/fot.h"
#include "report/fot/internal.h"
#include "report/fot/trials.h"

namespace pyra::report::fot {
namespace {

using testing::Patient;
using testing::Phase;
using testing::Trial;
using I = std::vector<int64_t>;
using V = std::vector<double>;
// Fills the place of an absent value in the per-trial lists, so that an index in a list is still
// the number of the trial.
constexpr double M = missingValue;

// At 45 the resonance and area rows are filled, as they are above 13 years, and the grading uses
// the adult COV limit of 0.10.
const model::MeasurementOutput kAdult = Patient(45);

json::Map<double> rates(double r5, double r10, double r20) {
  return {{5, r5}, {10, r10}, {20, r20}};
}

// A rate map has level 0 when its rates are all below 0.1, level 1 when they are all below 0.5,
// and level 2 otherwise, so the largest rate decides. The codes in the case names put the blocking
// level before the coughing level. The worse of the two sets the class: 'A' for 0, 'U' for 1, 'N'
// for 2, and only 'N' makes the trial unusable. With codes 12 and 21 a single level 2 is enough.
TEST(FotMetricsTest, RatesGiveTheLevelsClassAndUsability) {
  const std::optional<json::Map<double>> none;
  const struct {
    const char* what;
    std::optional<json::Map<double>> blocking, coughing;
    int blocking_level, coughing_level;  // -1: no map, not counted
    char quality;
    bool usable;
  } cases[] = {
      {"no rate maps", none, none, -1, -1, 'A', true},
      {"all rates low", rates(0.05, 0.05, 0.05), rates(0, 0, 0), 0, 0, 'A', true},
      {"0.1 is not below 0.1", rates(0.05, 0.05, 0.1), rates(0, 0, 0), 1, 0, 'U', true},
      {"0.5 is not below 0.5", rates(0.2, 0.3, 0.5), rates(0, 0, 0), 2, 0, 'N', false},
      {"a missing frequency reads 0", json::Map<double>{{10, 0.3}}, none, 1, -1, 'U', true},
      {"an empty map is a map", json::Map<double>::Empty(), none, 0, -1, 'A', true},
      {"code 1", rates(0, 0, 0), rates(0.4, 0, 0), 0, 1, 'U', true},
      {"code 2", none, rates(0, 0.5, 0), -1, 2, 'N', false},
      {"code 11", rates(0.1, 0.1, 0.1), rates(0.1, 0.2, 0.3), 1, 1, 'U', true},
      {"code 12", rates(0.1, 0, 0), rates(0.9, 0, 0), 1, 2, 'N', false},
      {"code 21", rates(0.6, 0, 0), rates(0.1, 0, 0), 2, 1, 'N', false},
      {"code 22", rates(1, 1, 1), rates(1, 1, 1), 2, 2, 'N', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Phase phase;
    model::FotValues& v = phase.Add(Trial(0.3)).Parameters.Fot.Values;
    // A map is set only when the case has one. A trial without a map is counted at none of the
    // three levels, whereas an empty map counts as level 0.
    if (c.blocking) v.BlockingRate = *c.blocking;
    if (c.coughing) v.CoughingRate = *c.coughing;
    const FotMetrics m = GetMetrics(phase.Items(), kAdult);

    EXPECT_EQ(m.NumberOfTrialsWithoutBlocking, c.blocking_level == 0 ? 1 : 0);
    EXPECT_EQ(m.NumberOfTrialsWithBlocking, c.blocking_level == 1 ? 1 : 0);
    EXPECT_EQ(m.NumberOfTrialsWithSignificantBlocking, c.blocking_level == 2 ? 1 : 0);
    EXPECT_EQ(m.Trials.TrialsWithBlocking, c.blocking_level == 1 ? I{0} : I{});
    EXPECT_EQ(m.Trials.TrialsWithSignificantBlocking, c.blocking_level == 2 ? I{0} : I{});
    EXPECT_EQ(m.NumberOfTrialsWithoutCoughing, c.coughing_level == 0 ? 1 : 0);
    EXPECT_EQ(m.NumberOfTrialsWithCoughing, c.coughing_level == 1 ? 1 : 0);
    EXPECT_EQ(m.NumberOfTrialsWithSignificantCoughing, c.coughing_level == 2 ? 1 : 0);
    EXPECT_EQ(m.Trials.TrialsWithCoughing, c.coughing_level == 1 ? I{0} : I{});
    EXPECT_EQ(m.Trials.TrialsWithSignificantCoughing, c.coughing_level == 2 ? I{0} : I{});
    // These lists grow only for a trial that has a map, so their index is not a trial number once
    // some trial lacks one.
    EXPECT_EQ(m.Trials.BlockingRate.size(), c.blocking ? 1u : 0u);
    EXPECT_EQ(m.Trials.CoughingRate.size(), c.coughing ? 1u : 0u);

    // The class letter is stored as its character code in a list of integers: 'A' is 65.
    EXPECT_EQ(m.Trials.TrialsQuality, I{c.quality});
    EXPECT_EQ(m.NumberOfTrialsWithoutArtificat, c.quality == 'A' ? 1 : 0);
    EXPECT_EQ(m.NumberOfTrialsWithArtificat, c.quality == 'U' ? 1 : 0);
    EXPECT_EQ(m.NumberOfTrialsWithSignificantArtificat, c.quality == 'N' ? 1 : 0);
    EXPECT_EQ(m.Trials.TrialsWithoutArtifact, c.quality == 'A' ? I{0} : I{});
    EXPECT_EQ(m.Trials.TrialsWithArtifact, c.quality == 'U' ? I{0} : I{});
    EXPECT_EQ(m.Trials.TrialsWithSignificantArtifact, c.quality == 'N' ? I{0} : I{});

    EXPECT_EQ(m.NumberOfTrialsUsable, c.usable ? 1 : 0);
    // An excluded trial remains visible in three ways: false in Used, the missing value in Usable,
    // and its measured value in All.
    EXPECT_EQ(m.Trials.Used.R5, std::vector<bool>{c.usable});
    EXPECT_EQ(m.Trials.Usable.R5, V{c.usable ? 0.3 : M});
    EXPECT_EQ(m.Trials.All.R5, V{0.3});
  }
}

// Both limits belong to the permitted range: X5 may be at most -0.01 and R5 at most 4. An absent
// value passes its check, so a trial is excluded by what was measured and not by what is missing.
TEST(FotMetricsTest, UsableWithinTheReactanceAndResistanceLimits) {
  const struct {
    const char* what;
    std::optional<double> r5, x5;
    bool usable;
  } cases[] = {
      {"within", 0.3, -0.12, true},
      {"X5 -0.005 is above -0.01", 0.3, -0.005, false},
      {"X5 exactly -0.01", 0.3, -0.01, true},
      {"X5 positive", 0.3, 0.02, false},
      {"R5 exactly 4", 4.0, -0.12, true},
      {"R5 above 4", 4.01, -0.12, false},
      {"no X5 does not exclude", 0.3, std::nullopt, true},
      {"no R5 does not exclude", std::nullopt, -0.12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Phase phase;
    model::FotValues& v = phase.Add(Trial(0.3)).Parameters.Fot.Values;
    v.Resistances[5].Mean = c.r5;
    v.Reactances[5].Mean = c.x5;
    const FotMetrics m = GetMetrics(phase.Items(), kAdult);
    // The R10 value is the same in each case, so its Used entry shows the verdict on the trial
    // alone. The R5 entry also needs an R5 value, which is why the two differ in the case without
    // R5.
    EXPECT_EQ(m.Trials.Used.R10, std::vector<bool>{c.usable});
    EXPECT_EQ(m.Trials.Used.R5, std::vector<bool>{c.usable && c.r5.has_value()});
    // Only a usable trial with an R5 value counts.
    EXPECT_EQ(m.NumberOfTrialsUsable, c.usable && c.r5 ? 1 : 0);
    EXPECT_EQ(m.Trials.All.R5, V{c.r5.value_or(M)});
  }
}

// One complete trial and one with gaps. A gap must leave a missing value in its own row and in the
// rows derived from it, never a shorter list, or later trials would move to the wrong index.
TEST(FotMetricsTest, TrialListsKeepOneEntryPerTrial) {
  Phase phase;
  model::MeasurementOutput& full = phase.Add(Trial(0.3, -0.12));
  full.CreatedAt = Time::FromUnix(1'700'000'000);
  model::FotValues& a = full.Parameters.Fot.Values;
  a.Reactances[5] = {-0.2, -0.1, -0.15};  // ex, in, mean
  // The mixed signs show that the area rows hold absolute values: -0.7 is listed as 0.7 and 0.4
  // stays 0.4.
  a.Ax = {-0.7, 0.4, -0.5};
  a.BlockingRate = rates(0.01, 0.02, 0.03);
  // 5 and 20 are left out and 7 is added, to tell the percent list, which has fixed frequencies,
  // from the raw map, which keeps its own keys.
  a.CoughingRate = json::Map<double>{{10, 0.04}, {7, 0.2}};

  model::MeasurementOutput& partial = phase.Add(Trial(0.4));
  partial.CreatedAt = Time::FromUnix(1'700'000'600);
  // Frequencies other than 5, 10 and 20 mark the trial as noise, which is what IsPrn reports
  // below.
  partial.Parameters.Fot.TransformedData.Frequencies = {{5, 7, 11, 13}};  // noise
  model::FotValues& b = partial.Parameters.Fot.Values;
  // Without the 20 Hz resistance both R20 and the difference DR5R20 are missing for this trial. R5
  // is unaffected.
  b.Resistances.erase(20);
  // The inspiratory value is needed for X5In and Dx5 only, so X5 and X5Ex keep their -0.12.
  b.Reactances[5].In.reset();
  b.Fres.Value = 0;  // no resonance: no reactance area either

  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  const FotTrialsAll& all = m.Trials.All;
  EXPECT_EQ(m.NumberOfTrials, 2);
  EXPECT_EQ(all.R5, (V{0.3, 0.4}));
  EXPECT_EQ(all.R20, (V{0.25, M}));
  // EXPECT_EQ compares doubles exactly, so expected differences are written as subtractions: 0.3 -
  // 0.25 is not the same double as 0.05.
  EXPECT_EQ(all.DR5R20, (V{0.3 - 0.25, M}));
  EXPECT_EQ(all.X5, (V{-0.15, -0.12}));
  EXPECT_EQ(all.X5In, (V{-0.1, M}));
  EXPECT_EQ(all.X5Ex, (V{-0.2, -0.12}));
  // Dx5 is inspiration minus expiration, -0.1 - -0.2. Dax5 below runs the other way, expiration
  // minus inspiration, on the absolute areas.
  EXPECT_EQ(all.Dx5, (V{-0.1 - -0.2, M}));
  EXPECT_EQ(all.Fres, (V{14, M}));
  EXPECT_EQ(all.Ax5, (V{0.5, M}));
  EXPECT_EQ(all.Ax5In, (V{0.4, M}));
  EXPECT_EQ(all.Ax5Ex, (V{0.7, M}));
  EXPECT_EQ(all.Dax5, (V{0.7 - 0.4, M}));
  EXPECT_EQ(m.Trials.Usable.R20, (V{0.25, M}));
  EXPECT_EQ(m.Trials.Used.R20, (std::vector<bool>{true, false}));
  // Going through the rows by number covers each of them, so a row that skips a trial is reported
  // by name.
  for (size_t row = 0; row < FotRows<double>::kCount; ++row) {
    EXPECT_EQ(all[row].size(), 2u) << FotRows<double>::Names()[row];
    EXPECT_EQ(m.Trials.Usable[row].size(), 2u) << FotRows<double>::Names()[row];
    EXPECT_EQ(m.Trials.Used[row].size(), 2u) << FotRows<double>::Names()[row];
  }
  EXPECT_TRUE(all.Inflection.empty());
  EXPECT_TRUE(m.Trials.Usable.Inflection.empty());

  EXPECT_EQ(all.Datetime, (std::vector<Time>{full.CreatedAt, partial.CreatedAt}));
  EXPECT_EQ(all.IsPrn, (std::vector<bool>{false, true}));
  ASSERT_EQ(all.Blocking.size(), 2u);
  EXPECT_EQ(all.Blocking[0], (RateMap{{5, 1}, {10, 2}, {20, 3}}));
  // No map at all gives missing values, while a map that lacks a frequency gives 0 there, as the
  // coughing rates at 5 and 20 show in the next check.
  EXPECT_EQ(all.Blocking[1], (RateMap{{5, M}, {10, M}, {20, M}}));
  EXPECT_EQ(all.Coughing[0], (RateMap{{5, 0}, {10, 4}, {20, 0}}));
  // The rate maps themselves, as the analysis gave them, only for trials that have one.
  EXPECT_EQ(m.Trials.BlockingRate, (std::vector<RateMap>{{{5, 0.01}, {10, 0.02}, {20, 0.03}}}));
  // The raw map keeps 7 and gains no entries for 5 and 20, and its rates stay fractions.
  EXPECT_EQ(m.Trials.CoughingRate, (std::vector<RateMap>{{{7, 0.2}, {10, 0.04}}}));
}

// The boundary is exclusive: 13.0 leaves these rows empty and 13.5 fills them. Empty means no
// entries at all here, not one missing value per trial. X20 is checked as a row that does not
// depend on age.
TEST(FotMetricsTest, ResonanceAndAreaRowsOnlyAbove13Years) {
  for (const double age : {13.0, 13.5}) {
    SCOPED_TRACE(age);
    Phase phase;
    for (double r5 : {0.3, 0.32, 0.31}) phase.Add(Trial(r5));
    const FotMetrics m = GetMetrics(phase.Items(), Patient(age));
    const bool filled = age > 13;
    // Pointers to members let one loop read the same row from All and Usable, which share the row
    // type. Used holds booleans, a different type, so it is checked separately after the loop.
    for (auto row : {&FotRows<std::vector<double>>::Fres, &FotRows<std::vector<double>>::Ax5,
                     &FotRows<std::vector<double>>::Ax5In, &FotRows<std::vector<double>>::Ax5Ex,
                     &FotRows<std::vector<double>>::Dax5}) {
      EXPECT_EQ((m.Trials.All.*row).size(), filled ? 3u : 0u);
      EXPECT_EQ((m.Trials.Usable.*row).size(), filled ? 3u : 0u);
    }
    EXPECT_EQ(m.Trials.Used.Fres.size(), filled ? 3u : 0u);
    EXPECT_EQ(m.Mean.Fres.has_value(), filled);
    EXPECT_EQ(m.Mean.Ax5.has_value(), filled);
    EXPECT_EQ(m.Mean.Ax5In.has_value(), filled);
    EXPECT_EQ(m.Mean.Ax5Ex.has_value(), filled);
    EXPECT_EQ(m.Mean.Dax5.has_value(), filled);
    EXPECT_TRUE(m.Mean.X20.has_value());
  }
  // A verification as the current item has no patient: the rows stay empty.
  Phase phase;
  phase.Add(Trial(0.3));
  const FotMetrics m = GetMetrics(phase.Items(), model::VerificationOutput{});
  EXPECT_TRUE(m.Trials.All.Fres.empty());
  EXPECT_EQ(m.Trials.All.R5.size(), 1u);
}

// The median of the four R5 values is 0.28. The nearest three are 0.34, 0.22 and 0.36, which
// leaves out trial 0 and gives 0.92 / 3. R5 makes this choice for the whole phase, so that the
// means of the other rows describe the same trials.
TEST(FotMetricsTest, MeansAreTakenOverTheTrialsNearestTheR5Median) {
  Phase phase;
  // X5 changes with R5, so a mean over a different set of trials would show: trials 1 to 3 have
  // -0.122, -0.134 and -0.136.
  for (double r5 : {0.20, 0.22, 0.34, 0.36}) phase.Add(Trial(r5, -0.1 - r5 / 10));
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  EXPECT_EQ(m.NumberOfTrialsUsable, 4);
  ASSERT_TRUE(m.Mean.R5.has_value());
  EXPECT_NEAR(m.Mean.R5->Value, 0.30667, 5e-6);
  EXPECT_NEAR(m.Mean.R5->Sd, 0.075719, 5e-7);
  EXPECT_NEAR(m.Mean.R5->Cov, 0.24691, 5e-6);
  EXPECT_EQ(m.Indices, (I{1, 2, 3}));
  // Every other row over trials 1, 2 and 3, plainly.
  ASSERT_TRUE(m.Mean.R20.has_value());
  EXPECT_NEAR(m.Mean.R20->Value, (0.17 + 0.29 + 0.31) / 3, 1e-15);
  // A row averaged over given trials has no median of its own. Its absence shows that R20 did not
  // make its own selection.
  EXPECT_FALSE(m.Mean.R20->Median.has_value());
  EXPECT_EQ(m.Mean.R20->Indices, (I{1, 2, 3}));
  ASSERT_TRUE(m.Mean.X5.has_value());
  EXPECT_NEAR(m.Mean.X5->Value, -0.1 - 0.092 / 3, 1e-15);
  ASSERT_TRUE(m.Mean.Fres.has_value());
  EXPECT_EQ(m.Mean.Fres->Value, 14);
  EXPECT_EQ(m.Mean.Fres->Sd, 0);

  // The adult limit is 0.10: a COV of 0.247 is "E"; at 12 years (0.15) it is "D".
  FotReportParameters params;
  params.Metrics.Pre = m;
  // For the adult, 0.247 lies between 2 L = 0.20 and 2.5 L = 0.25. At 12 years it lies between 1.5
  // L = 0.225 and 2 L = 0.30.
  EXPECT_EQ(GetGrading(params, kAdult.Patient).Pre, "E");
  EXPECT_EQ(GetGrading(params, Patient(12).Patient).Pre, "D");
}

// Trial 1 is excluded by its blocking rates, yet the indices still count it. The median of 0.30,
// 0.31, 0.29 and 0.50 is 0.305, so trials 0, 2 and 3 are averaged. Numbering only the usable
// trials would give 0, 1 and 2 and make the other rows read the wrong entries.
TEST(FotMetricsTest, ATrialThatIsNotUsableKeepsItsPlace) {
  Phase phase;
  phase.Add(Trial(0.30));
  phase.Add(Trial(0.25)).Parameters.Fot.Values.BlockingRate = rates(0.6, 0.6, 0.6);
  phase.Add(Trial(0.31));
  phase.Add(Trial(0.29));
  phase.Add(Trial(0.50));
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  EXPECT_EQ(m.Trials.Usable.R5, (V{0.30, M, 0.31, 0.29, 0.50}));
  EXPECT_EQ(m.NumberOfTrialsUsable, 4);
  EXPECT_EQ(m.Indices, (I{0, 2, 3}));
  EXPECT_NEAR(m.Mean.R10->Value, 0.28, 1e-15);
}

TEST(FotMetricsTest, NoUsableTrialGivesNoMeansAndNoCurves) {
  Phase phase;
  // Each trial breaks a different limit: this one has a positive X5, the next an R5 above 4.
  phase.Add(Trial(0.3, 0.05));
  phase.Add(Trial(4.5));
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  EXPECT_EQ(m.NumberOfTrials, 2);
  EXPECT_EQ(m.NumberOfTrialsUsable, 0);
  for (size_t row = 0; row < FotRows<double>::kCount; ++row) {
    EXPECT_FALSE(m.Mean[row].has_value()) << FotRows<double>::Names()[row];
  }
  EXPECT_TRUE(m.Indices.empty());
  // The curve object exists even when there is nothing to fit; only its R and X parts are absent.
  // Callers have to test the parts as well. The same holds for an empty phase below.
  ASSERT_TRUE(m.Curve.has_value());
  EXPECT_FALSE(m.Curve->R || m.Curve->X);
  EXPECT_FALSE(m.Processable);

  const FotMetrics empty = GetMetrics({}, kAdult);
  EXPECT_EQ(empty.NumberOfTrials, 0);
  ASSERT_TRUE(empty.Curve.has_value());
  EXPECT_FALSE(empty.Curve->R || empty.Curve->X);
  EXPECT_FALSE(empty.Processable);
}

// Means that lie exactly on the two models, so the fitted curves are known.
double knownR(double f) { return 0.2 + 0.1 / std::atan(f); }
// At 5 Hz this gives about -0.139, which is below -0.01, so the trial built from it is usable. The
// logarithm is the natural one.
double knownX(double f) { return -0.3 + 0.1 * std::log(f); }

model::MeasurementOutput onTheModels() {
  model::MeasurementOutput t = Trial(0.3);
  model::FotValues& v = t.Parameters.Fot.Values;
  for (int64_t f : {5, 10, 20}) {
    const double r = knownR(static_cast<double>(f)), x = knownX(static_cast<double>(f));
    // Expiration, inspiration and mean are equal, so the expected curve does not depend on which
    // of them is fitted.
    v.Resistances[f] = {r, r, r};
    v.Reactances[f] = {x, x, x};
  }
  return t;
}

// Steps of 0.1 from 4 up to but not including 21 make 170 points. With a single trial the means
// are that trial's own values and lie on the models.
TEST(FotMetricsTest, CurvesAreTheFittedModelsFrom4HzBelow21Hz) {
  Phase phase;
  phase.Add(onTheModels());
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  ASSERT_TRUE(m.Curve && m.Curve->R && m.Curve->X);
  EXPECT_TRUE(m.Processable);
  for (const PlotXYFloat* c : {&*m.Curve->R, &*m.Curve->X}) {
    ASSERT_EQ(c->X.size(), 170u);
    ASSERT_EQ(c->Y.size(), 170u);
    EXPECT_EQ(c->X.front(), 4);
    // Repeated addition of 0.1, not 4 + 169 * 0.1.
    EXPECT_EQ(c->X.back(), 20.900000000000027);
    const bool r = c == &*m.Curve->R;
    // Every 13th point is compared, 14 in all. As 169 is 13 * 13, both the first and the last
    // point are among them.
    for (size_t i = 0; i < c->X.size(); i += 13) {
      EXPECT_NEAR(c->Y[i], r ? knownR(c->X[i]) : knownX(c->X[i]), 1e-4) << c->X[i];
    }
  }
}

// Without the 20 Hz resistance there is no R20 mean, so the R curve is absent while the X curve is
// still fitted. One curve is not enough for a processable phase.
TEST(FotMetricsTest, ACurveNeedsAllThreeMeans) {
  Phase phase;
  phase.Add(onTheModels()).Parameters.Fot.Values.Resistances.erase(20);
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  ASSERT_TRUE(m.Curve.has_value());
  EXPECT_FALSE(m.Curve->R.has_value());
  EXPECT_TRUE(m.Curve->X.has_value());
  EXPECT_FALSE(m.Processable);
}

TEST(FotMetricsTest, AFitThatFailsLeavesTheCurveAbsent) {
  // A reactance so large that the fit's objective overflows: the fit reports a failure.
  Phase phase;
  // The value is far below -0.01 and so passes the usability check. The trial has to be usable, or
  // the curve would be absent for lack of means.
  phase.Add(Trial(0.3, -1e200));
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  // With the three means present, a missing X curve can only come from the fit. R is fitted on its
  // own and is not affected.
  ASSERT_TRUE(m.Mean.X5 && m.Mean.X10 && m.Mean.X20);
  ASSERT_TRUE(m.Curve.has_value());
  EXPECT_TRUE(m.Curve->R.has_value());
  EXPECT_FALSE(m.Curve->X.has_value());
  EXPECT_FALSE(m.Processable);

  // A model that returns NaN at each point reaches the same failure without going through a phase.
  // The result must be absent, not a curve of NaN values.
  const numeric::ModelFunction broken = [](double, std::span<const double>) {
    return std::nan("");
  };
  EXPECT_FALSE(internal::fitCurve(broken, 1, 2, 3).has_value());
}

// The limit of 4 is inclusive, as it is for a measured R5. The trials are the same in both rounds
// and give both curves, so the prediction alone changes the flag.
TEST(FotMetricsTest, APredictedR5Above4IsNotProcessable) {
  for (const auto& [pred, processable] : {std::pair{4.2, false}, std::pair{4.0, true}}) {
    SCOPED_TRACE(pred);
    model::MeasurementOutput current = Patient(45);
    // The prediction is read from the current item passed as the second argument, not from the
    // trials of the phase.
    current.Parameters.Fot.References.Values.R5 =
        model::FotReferenceValue{"Berger2021", 0.2, pred, 0, 0};
    Phase phase;
    phase.Add(onTheModels());
    EXPECT_EQ(GetMetrics(phase.Items(), current).Processable, processable);
  }
}

TEST(FotMetricsTest, AValueThatIsNotFiniteIsAnAbsentValue) {
  Phase phase;
  model::FotValues& v = phase.Add(Trial(0.3)).Parameters.Fot.Values;
  v.Resistances[10].Mean = std::nan("");
  // NaN compares false with both 0.1 and 0.5, so the rate falls through to level 2. The test for a
  // level must therefore ask whether a rate is below the limit; asking whether it is at or above
  // would let NaN pass as level 0.
  v.BlockingRate = rates(std::nan(""), 0, 0);
  const FotMetrics m = GetMetrics(phase.Items(), kAdult);
  EXPECT_EQ(m.Trials.All.R10, V{M});
  // A rate that is not a number is below no limit: the trial counts as blocked.
  EXPECT_EQ(m.NumberOfTrialsWithSignificantBlocking, 1);
  EXPECT_EQ(m.Trials.All.Blocking[0].at(5), M);
  // The raw maps replace NaN as well, though finite rates go through them unchanged.
  EXPECT_EQ(m.Trials.BlockingRate[0].at(5), M);
}

}  // namespace
}  // namespace pyra::report::fot
