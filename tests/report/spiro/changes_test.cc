// The PRE to POST changes and the z-scores of the best spirometry values.

#include <gtest/gtest.h>

#include <cmath>

#include "report/spiro/internal.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {
namespace {

using internal::getDiffValuePercent;
using internal::getZScoreLS;
using internal::getZScoreSd;

// Both values are rounded to whole hundredths first, then the difference is divided by the size of
// the PRE value: 3.00 to 2.85 is (285 - 300) / 300 = -5 %. Dividing by the absolute value keeps a
// rise from -2.0 to -1.0 positive.
TEST(SpiroChangeTest, Percent) {
  const struct {
    double pre, post, want;
  } cases[] = {
      {4.00, 4.40, 10},  {3.00, 2.85, -5},
      {4.00, 4.00, 0},   {0.333, 0.25, -24.242424242424242},  // taken to hundredths: 33 and 25
      {1.005, 1.10, 10},                                      // 100.49999... stays 100: 100 -> 110
      {-2.0, -1.0, 50},                                       // no sign rule: (-100 - -200) / 200
      {80.0, 84.0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(getDiffValuePercent(c.pre, c.post), c.want, 1e-9) << c.pre << " " << c.post;
  }
  // Hundredths halves go away from zero: 0.125 -> 13, and 0.135 (a little above) -> 14.
  EXPECT_NEAR(getDiffValuePercent(0.125, 0.135), (14.0 - 13.0) / 13 * 100, 1e-9);
  // 0.004 rounds to 0 hundredths, so the division is 100 / 0 here and 0 / 0 below. The function
  // hands both results back, and its caller has to drop them.
  EXPECT_TRUE(std::isinf(getDiffValuePercent(0.004, 1.0)));
  EXPECT_TRUE(std::isnan(getDiffValuePercent(0.004, 0.001)));
}

// Sets just the fields that the changes and z-scores read; the rest keep their defaults.
SpiroMetrics Best(double fvc, double fev1, double ratio, double pef, bool processable = true) {
  SpiroMetrics m;
  m.Processable = processable;
  m.Fvc = fvc;
  m.Fev1 = fev1;
  m.RFev1Fvc = ratio;
  m.Pef = pef;
  return m;
}

// The ratio is already in percent and goes through the same rounding: 75 and 64.77 become 7500 and
// 6477, a relative change of -13.64 % and not the 10.23 points between them.
TEST(SpiroChangeTest, PrePost) {
  SpiroReportParameters params;
  params.Metrics.Pre = Best(4.00, 3.00, 75, 8.0);
  params.Metrics.Post = Best(4.40, 2.85, 64.77, 8.4);
  std::optional<SpiroPrePost> d = GetDiffValues(params);
  ASSERT_TRUE(d);
  EXPECT_NEAR(*d->FvcPercent, 10, 1e-12);
  EXPECT_NEAR(*d->FvcMilliliter, 0.4, 1e-12);  // litres, not 400
  EXPECT_NEAR(*d->Fev1Percent, -5, 1e-12);
  EXPECT_NEAR(*d->Fev1Milliliter, -0.15, 1e-12);
  EXPECT_NEAR(*d->RFev1FvcPercent, (6477.0 - 7500) / 7500 * 100, 1e-12);
  EXPECT_NEAR(*d->PefPercent, 5, 1e-12);

  // An invalid PRE FVC leaves out only the FVC change.
  params.Metrics.Pre->Fvc = missingValue;
  d = GetDiffValues(params);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->FvcPercent || d->FvcMilliliter);
  EXPECT_TRUE(d->Fev1Percent && d->Fev1Milliliter && d->RFev1FvcPercent && d->PefPercent);

  // An absent POST FEV1 likewise; a change that is no number is left out with its litres.
  params.Metrics.Post->Fev1.reset();
  // A PRE PEF of 0.004 rounds to 0 hundredths, which makes the change infinite.
  params.Metrics.Pre->Pef = 0.004;
  d = GetDiffValues(params);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->Fev1Percent || d->Fev1Milliliter || d->PefPercent);
  EXPECT_TRUE(d->RFev1FvcPercent);
}

// The flag is cleared on one side at a time, so checking a single phase would not pass.
TEST(SpiroChangeTest, NeedsTwoProcessablePhases) {
  SpiroReportParameters params;
  params.Metrics.Pre = Best(4.0, 3.0, 75, 8);
  EXPECT_FALSE(GetDiffValues(params));
  params.Metrics.Post = Best(4.4, 3.3, 75, 8, false);
  EXPECT_FALSE(GetDiffValues(params));
  params.Metrics.Post->Processable = true;
  params.Metrics.Pre->Processable = false;
  EXPECT_FALSE(GetDiffValues(params));
  params.Metrics.Pre->Processable = true;
  EXPECT_TRUE(GetDiffValues(params));
}

// The second field stays 0 because the score does not use it; prediction, L and S are enough.
model::SpiroReferenceValueLlnLS Lms(double pred, double l, double s) {
  return {l, 0, "GLI2012", pred, s};
}

// The score is ((value / pred)^L - 1) / (L * S). For 3.0 against 3.5: 0.857143^1.1 = 0.84403, and
// -0.15597 / 0.132 = -1.18158.
TEST(SpiroZScoreTest, Formulas) {
  std::optional<Zscore> z = getZScoreLS(Lms(3.5, 1.1, 0.12), 3.0);
  ASSERT_TRUE(z && z->Value);
  EXPECT_NEAR(*z->Value, -1.18158, 5e-6);
  EXPECT_FALSE(z->Tag);

  z = getZScoreLS(Lms(0.8, 1, 0.1), 0.80);
  EXPECT_NEAR(*z->Value, 0, 1e-12);
  EXPECT_FALSE(z->Tag);

  const struct {
    double value, pred, sd;
    double want;
    std::optional<std::string> tag;
  } pef[] = {
      {3.0, 9.0, 0.9, -6.666666666666667, "<-6"},
      {6.0, 9.0, 1.2, -2.5, std::nullopt},  // below zero the tag starts at -6
      {9.0 - 6 * 1.5, 9.0, 1.5, -6, std::nullopt},
      {12.0, 9.0, 1.2, 2.5, ">2"},
      {12.0, 9.0, 1.5, 2.0, std::nullopt},
  };
  // Here the score is (value - pred) / sd, so 3.0 against 9.0 with 0.9 gives -6.67. Both tag
  // limits are strict: exactly -6 and exactly 2 carry no tag.
  for (const auto& c : pef) {
    z = getZScoreSd({0, "ECCS1993", c.pred, c.sd}, c.value);
    ASSERT_TRUE(z && z->Value) << c.value;
    EXPECT_NEAR(*z->Value, c.want, 1e-9) << c.value;
    EXPECT_EQ(z->Tag, c.tag) << c.value;
  }

  // z not a number: no entry rather than one that cannot be shown.
  EXPECT_FALSE(getZScoreLS(Lms(3.5, 0, 0.12), 3.0));
  // With L at 0 the formula is 0 / 0, but with S at 0 it is a negative number over zero, minus
  // infinity. Infinite scores are therefore dropped too.
  EXPECT_FALSE(getZScoreLS(Lms(3.5, 1.1, 0), 3.0));
  EXPECT_FALSE(getZScoreSd({0, "ECCS1993", 9.0, 0}, 9.0));
}

TEST(SpiroZScoreTest, Phase) {
  model::SpiroReferences refs;
  refs.Values.Fev1 = Lms(3.5, 1.1, 0.12);
  refs.Values.Fvc = Lms(4.5, 1.0, 0.1);
  refs.Values.RFev1Fvc = Lms(0.8, 1, 0.1);
  refs.Values.Pef = model::SpiroReferenceValueLlnSd{7.0, "ECCS1993", 9.0, 0.9};
  // An FVC of 1.25 times the prediction, with L = 1 and S = 0.1, scores 0.25 / 0.1 = 2.5. The
  // measured ratio is in percent and its reference a fraction, so 80 must be scaled to 0.8 before
  // scoring.
  SpiroMetrics m = Best(4.5 * 1.25, 3.0, 80, 3.0);
  std::optional<SpiroZScoresValues> z = GetZScores(refs, m);
  ASSERT_TRUE(z && z->Fev1 && z->Fvc && z->RFev1Fvc && z->Pef);
  EXPECT_NEAR(*z->Fev1->Value, -1.18158, 5e-6);
  EXPECT_NEAR(*z->Fvc->Value, 2.5, 1e-12);
  EXPECT_EQ(z->Fvc->Tag, ">2");
  EXPECT_NEAR(*z->RFev1Fvc->Value, 0, 1e-12);  // 80 % against 0.8
  EXPECT_NEAR(*z->Pef->Value, -6.667, 5e-4);
  EXPECT_EQ(z->Pef->Tag, "<-6");

  // Entries without a reference or a best value are absent.
  refs.Values.Fvc.reset();
  m.Pef.reset();
  z = GetZScores(refs, m);
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->Fev1 && z->RFev1Fvc);
  EXPECT_FALSE(z->Fvc || z->Pef);

  m.Processable = false;
  // An unprocessable phase yields no result at all, although its FEV1 and ratio could still be
  // scored.
  EXPECT_FALSE(GetZScores(refs, m));
  EXPECT_FALSE(GetZScores(refs, std::nullopt));
}

}  // namespace
}  // namespace pyra::report::spiro
