// z-scores and range tags of the phase means, per reference model and kind; the expected
// values are worked out from the models' scales by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "report/fot/fot.h"
#include "report/fot/internal.h"

namespace pyra::report::fot {
namespace {

using internal::getZScoreFot;
using internal::getZScoresHelperFot;
using std::nullopt;
// An infinite z-score is kept as a value, whereas NaN is stored as no value, so the table needs
// both kInf and nullopt.
constexpr double kInf = std::numeric_limits<double>::infinity();
using Tag = std::optional<std::string>;

TEST(FotZscoreTest, PerModelAndKind) {
  const struct {
    const char* model;
    const char* kind;
    // The standard deviation comes before the prediction, in the order getZScoreFot takes them.
    double sd, pred, value;
    std::optional<double> z;
    // nullopt and an empty string are different expectations: the first means no tag, the second a
    // tag that is present and blank.
    Tag tag;
  } cases[] = {
      // ln(4 / 3) / 0.2
      {"Berger2021", "r", 0.2, 0.3, 0.4, 1.4384103622589042, nullopt},
      {"Berger2021", "r", 0.2, 0.3, 1.2, 6.931471805599452, ">6"},  // ln 4 / 0.2
      {"Berger2021", "r", 0.2, 0.3, 0.0, -kInf, "<-2"},
      {"Berger2021", "r", 0.2, 0.3, -0.1, -kInf, "<-2"},  // ln of a negative: -inf
      {"Berger2021", "r", 0.0, 0.3, 0.4, kInf, ">6"},
      {"Berger2021", "r", 0.0, 0.3, 0.3, nullopt, nullopt},               // 0 / 0: no NaN stored
      {"Berger2021", "dr", 0.1, 0.02, 0.05, 2.231435513142098, nullopt},  // ln(1.5 / 1.2) / 0.1
      {"Berger2021", "dr", 0.1, 0.02, -0.2, -kInf, "<-2"},
      {"Berger2021", "x", 0.1, -0.15, -0.1, 1.8232155679395468, nullopt},  // ln(3 / 2.5) / 0.1
      {"Berger2021", "x", 0.1, -0.15, 0.1, 6.931471805599451, ">2"},       // ln(5 / 2.5) / 0.1
      {"Berger2021", "x", 0.1, -0.15, -0.5, -kInf, "<-6"},                 // 10v + 4 < 0
      {"Berger2021", "ax", 0.5, 0.3, 0.5, 1.021651247531981, nullopt},     // ln(5 / 3) / 0.5
      {"Berger2021", "ax", 0.5, 0.3, 0.0, -kInf, "<-2"},                   // ln 0
      {"Berger2021", "ax", 0.5, 0.3, -0.1, nullopt, nullopt},              // ln of a negative: NaN
      {"Berger2021", "fres", 0.3, 10, 20, 2.3104906018664817, nullopt},    // ln 2 / 0.3
      {"Berger2021", "q", 0.3, 10, 20, nullopt, nullopt},

      {"Colagero2013", "r", 0.2, 0.3, 0.4, 1.4384103622589042, nullopt},
      {"Colagero2013", "r", 0.2, -0.3, 0.4, 12.424533248940001, ">6"},       // (A + B) / s
      {"Colagero2013", "r", 0.2, -0.3, -0.4, -1.4384103622589042, nullopt},  // (B - A) / s
      {"Colagero2013", "r", 0.2, 0.3, -0.4, -12.424533248940001, "<-2"},     // (-A - B) / s
      {"Colagero2013", "r", 0.2, 0.3, 0.0, -kInf, "<-2"},
      {"Colagero2013", "r", 0.2, 0.0, 0.0, nullopt, nullopt},
      // (sqrt 12 - sqrt 11) / 0.3
      {"Colagero2013", "x", 0.3, -0.2, -0.1, 0.49158941594118194, nullopt},
      {"Colagero2013", "x", 0.3, -0.2, 2.0, nullopt, nullopt},             // sqrt of a negative
      {"Colagero2013", "ax", 0.5, 0.3, 0.5, 1.0080343398618252, nullopt},  // (√5 - √3) / 0.5
      {"Colagero2013", "ax", 0.5, 0.3, 0.0, nullopt, ""},
      {"Colagero2013", "fres", 1, 10, 12, 2, nullopt},
      {"Colagero2013", "fres", 1, 10, 7, -3, "<-2"},
      {"Colagero2013", "fres", 1, 10, -1, nullopt, "<-2"},
      {"Colagero2013", "fres", 1, 10, 0, -10, "<-2"},
      {"Colagero2013", "dr", 0.1, 0.02, 0.05, nullopt, nullopt},

      {"Nowowiejska2008", "r", 0.2, -0.3, 0.4, 12.424533248940001, ">6"},
      {"Nowowiejska2008", "r", 0.2, 0.3, 0.4, 1.4384103622589042, nullopt},
      {"Nowowiejska2008", "x", 0.05, -0.3, -0.1, 4, ">2"},
      {"Nowowiejska2008", "x", 0.05, -0.3, -0.7, -8, "<-6"},
      {"Nowowiejska2008", "ax", 0.5, 0.3, 0.5, 1.021651247531981, nullopt},
      {"Nowowiejska2008", "ax", 0.5, 0.3, 0.0, nullopt, ""},
      {"Nowowiejska2008", "ax", 0.0, 0.3, 0.5, nullopt, ""},
      {"Nowowiejska2008", "fres", 0.1, 10, 20, 6.931471805599445, ">6"},
      {"Nowowiejska2008", "fres", 0.1, 10, 0, nullopt, "<-2"},
      {"Nowowiejska2008", "dr", 0.1, 0.02, 0.05, nullopt, nullopt},

      {"berger2021", "r", 0.2, 0.3, 0.4, nullopt, nullopt},  // ids match exactly
      {"GLI2012", "r", 0.2, 0.3, 0.4, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.kind + " v=" + std::to_string(c.value) +
                 " p=" + std::to_string(c.pred) + " s=" + std::to_string(c.sd));
    // The limits 99 and -99 lie far from the numbers in the table, so a score that leaned on them
    // would miss its expected value.
    const Zscore z = getZScoreFot(c.model, c.kind, c.sd, c.pred, 99, -99, c.value);
    // An ASSERT, because the lines below dereference both optionals and rely on them being present
    // together.
    ASSERT_EQ(z.Value.has_value(), c.z.has_value());
    if (z.Value) {
      if (std::isinf(*c.z)) {
        // Infinities are compared for equality, since the difference of two equal infinities is
        // NaN and would fail a tolerance check.
        EXPECT_EQ(*z.Value, *c.z);
      } else {
        // The tolerance is absolute up to a score of 1 and relative above it: 12.42 may be off by
        // about 1.2e-11.
        EXPECT_NEAR(*z.Value, *c.z, 1e-12 * std::max(1.0, std::abs(*c.z)));
      }
    }
    EXPECT_EQ(z.Tag, c.tag);
  }
}

// The limits lie 1.645 standard deviations either side of the prediction, the 5th and 95th
// percentiles of a normal distribution. For a deviation of 0.2 and a prediction of 0.3 they are
// 0.629 and -0.029.
model::FotReferenceValue ref(const char* model, double sd, double pred) {
  return {model, sd, pred, pred + 1.645 * sd, pred - 1.645 * sd};
}

FotMetric mean(double v) {
  FotMetric m;
  m.Value = v;
  return m;
}

// Each mean gets a value and reference that lead to a recognisable score, so a mean matched with
// the wrong reference or scored as the wrong kind shows up.
TEST(FotZscoreTest, EachMeanAgainstItsOwnReference) {
  FotMetrics m;
  m.Processable = true;
  m.Mean.R5 = mean(0.4);
  m.Mean.R10 = mean(0.3);
  m.Mean.R20 = mean(1.2);
  m.Mean.DR5R20 = mean(0.05);
  m.Mean.X5 = mean(-0.5);
  m.Mean.X10 = mean(-0.1);
  m.Mean.Ax5 = mean(0.0);
  m.Mean.Fres = mean(20);
  m.Mean.R5In = mean(9);  // no z-score of its own

  model::FotReferences r;
  r.Values.R5 = ref("Berger2021", 0.2, 0.3);
  r.Values.R10 = ref("Berger2021", 0.2, 0.3);
  r.Values.R20 = ref("Berger2021", 0.2, 0.3);
  r.Values.DR5R20 = ref("Berger2021", 0.1, 0.02);
  r.Values.X5 = ref("Berger2021", 0.1, -0.15);
  r.Values.X10 = ref("Nowowiejska2008", 0.05, -0.3);
  r.Values.X20 = ref("Berger2021", 0.1, -0.15);  // no X20 mean
  r.Values.Ax5 = ref("Colagero2013", 0.5, 0.3);
  // No fres reference.
  r.Values.R6 = ref("Berger2021", 0.2, 0.3);

  const auto z = GetZScoresFot(m, r);
  ASSERT_TRUE(z.has_value());
  EXPECT_NEAR(*z->R5->Value, 1.4384103622589042, 1e-12);
  EXPECT_FALSE(z->R5->Tag.has_value());
  // The R10 mean equals its prediction, so the logarithm of their ratio is 0.
  EXPECT_NEAR(*z->R10->Value, 0, 1e-12);
  EXPECT_EQ(z->R20->Tag, ">6");
  EXPECT_NEAR(*z->DR5R20->Value, 2.231435513142098, 1e-12);  // scored as "dr"
  // 10 x -0.5 + 4 is negative, which this model turns into minus infinity.
  EXPECT_EQ(*z->X5->Value, -kInf);                           // scored as "x"
  EXPECT_EQ(z->X5->Tag, "<-6");
  // The model is taken from the reference of this parameter: (-0.1 + 0.3) / 0.05 = 4. Scored by
  // the Berger2021 model of its neighbours, the same numbers would give ln 3 / 0.05, about 22.
  EXPECT_NEAR(*z->X10->Value, 4, 1e-12);
  EXPECT_EQ(z->X10->Tag, ">2");
  EXPECT_FALSE(z->X20.has_value());
  ASSERT_TRUE(z->Ax5.has_value());  // scored as "ax": a tag without a value
  EXPECT_FALSE(z->Ax5->Value.has_value());
  EXPECT_EQ(z->Ax5->Tag, "");
  EXPECT_FALSE(z->Fres.has_value());

  // The flag alone suppresses the scores, although the means and references are still in place.
  m.Processable = false;
  EXPECT_FALSE(GetZScoresFot(m, r).has_value());
  EXPECT_FALSE(GetZScoresFot(nullopt, r).has_value());
}

// Two kinds of nothing are told apart: an unknown model yields a z-score record with neither value
// nor tag, while a missing reference or a missing mean yields no record.
TEST(FotZscoreTest, AnotherModelGivesAnEmptyZscore) {
  const auto z = getZScoresHelperFot(ref("Unknown", 0.2, 0.3), "r", mean(0.4));
  ASSERT_TRUE(z.has_value());
  EXPECT_FALSE(z->Value.has_value());
  EXPECT_FALSE(z->Tag.has_value());
  EXPECT_FALSE(getZScoresHelperFot(nullopt, "r", mean(0.4)).has_value());
  EXPECT_FALSE(getZScoresHelperFot(ref("Berger2021", 0.2, 0.3), "r", nullopt).has_value());
}

}  // namespace
}  // namespace pyra::report::fot
