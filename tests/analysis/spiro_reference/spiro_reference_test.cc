/*
 * Checks the predicted lung function values and their lower limits for a patient, from input
 * validation to the stored record. Most tests build a measurement with a helper, run
 * CalculateSpiroReferenceValues and compare one quantity with numbers worked out beforehand. Three
 * outcomes have to be kept apart: an error for input outside the accepted ranges, an empty result
 * for a valid patient whom the equations do not cover, and a filled one. The last test feeds
 * generated lookup tables to the decoder, whose rows are addressed by quarter-year step from age
 * 3.
 */
#include "analysis/spiro_reference/spiro_reference.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "analysis/spiro_reference/tables.h"

#include "json/codec.h"

namespace pyra::spiro_reference {
namespace {

using model::SpiroReferences;
using model::SpiroReferenceValueLlnLS;

// Fills just the patient fields. The defaults are an accepted weight and the reference group, so a
// test names them only when they matter.
model::MeasurementOutput measurement(std::string gender, double age, int64_t height,
                                     std::string ethnicity = "CAUC", double weight = 70) {
  model::MeasurementOutput m;
  m.Patient.Gender = std::move(gender);
  m.Patient.Age = age;
  m.Patient.Height.Value = height;
  m.Patient.Weight.Value = weight;
  m.Patient.Ethnicity.Value = std::move(ethnicity);
  return m;
}

// A failure is recorded but does not stop the test, so an empty result is returned in place of
// dereferencing an error. Callers therefore check has_value() before they read a quantity they
// depend on.
SpiroReferences compute(const model::MeasurementOutput& m) {
  auto r = CalculateSpiroReferenceValues(m);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? *r : SpiroReferences{};
}

enum class Q { kFev1, kFvc, kFev1Fvc, kFef2575, kFef75 };

// The returned reference points into r, so r has to be a named object that outlives it; passing
// the result of compute() directly would leave it dangling.
const std::optional<SpiroReferenceValueLlnLS>& pick(const SpiroReferences& r, Q q) {
  switch (q) {
    case Q::kFev1: return r.Values.Fev1;
    case Q::kFvc: return r.Values.Fvc;
    case Q::kFev1Fvc: return r.Values.RFev1Fvc;
    case Q::kFef2575: return r.Values.Fef2575;
    case Q::kFef75: return r.Values.Fef75;
  }
  // Reached by no enumerator; it gives the function a return value on the path after the switch.
  return r.Values.Fev1;
}

// The checks run in the order gender, age, height, weight, and the first failure gives the
// message. Bounds are inclusive and apply to the value as given, not as printed: 99.004 is refused
// although the message shows 99.00. A height of 0 passes the range check and is refused by a
// separate one, while a weight of 0 is accepted.
TEST(SpiroReferenceTest, PatientChecks) {
  const struct {
    const char* gender;
    double age;
    int64_t height;
    double weight;
    const char* error;  // "" when accepted
  } cases[] = {
      {"M", 40, 175, 75, ""},
      {"F", 4, 100, 0, ""},
      {"F", 99, 250, 500, ""},
      {"m", 40, 175, 75, "gender: Must be 'M' or 'F' (received: m)"},
      {"X", 40, 175, 75, "gender: Must be 'M' or 'F' (received: X)"},
      {"MF", 40, 175, 75, "gender: Must be 'M' or 'F' (received: MF)"},
      {"", 40, 175, 75, "gender: Must be 'M' or 'F' (received: )"},
      {"M", 3.99, 175, 75, "age: Must be 4 - 99 (received: 3.99)"},
      {"M", 99.004, 175, 75, "age: Must be 4 - 99 (received: 99.00)"},
      {"M", 40, -1, 75, "height.value: Must be 0 - 250 (received: -1)"},
      {"M", 40, 251, 75, "height.value: Must be 0 - 250 (received: 251)"},
      {"M", 40, 0, 75, "height.value: Must be greater than 0 (received: 0)"},
      {"M", 40, 175, 500.1, "weight.value: Must be 0 - 500 (received: 500.100000)"},
      {"M", 40, 175, -0.5, "weight.value: Must be 0 - 500 (received: -0.500000)"},
      // The first failing check wins.
      {"x", 3, 300, 600, "gender: Must be 'M' or 'F' (received: x)"},
      {"F", 120, 300, 600, "age: Must be 4 - 99 (received: 120.00)"},
  };
  for (const auto& c : cases) {
    auto r =
        CalculateSpiroReferenceValues(measurement(c.gender, c.age, c.height, "CAUC", c.weight));
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << c.gender << " " << c.age << ": " << r.message();
    } else {
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.message(), c.error);
    }
  }
}

TEST(SpiroReferenceTest, AgeGoesToTheNearestQuarterYearTiesUp) {
  const struct {
    double age, want;
  } cases[] = {{10.0, 10.0},   {10.1, 10.0},   {10.124, 10.0},  {10.125, 10.25},
               {10.3, 10.25},  {10.375, 10.5}, {10.625, 10.75}, {10.874, 10.75},
               {10.875, 11.0}, {10.9, 11.0},   {89.9, 90.0}};
  for (const auto& c : cases) EXPECT_EQ(quarterYearAge(c.age), c.want) << c.age;
}

// The worked examples of the equations. The male FEV1/FVC and female FEF75 lower limits use
// the published L spline (the man's FEV1/FVC limit is 0.7048; without the spline it would be
// 0.7063).
TEST(SpiroReferenceTest, WorkedExamples) {
  // Tolerances are half a unit of the last digit given, so the ratio, with four decimals, has the
  // tighter one. The lower limit follows from L and S: for the man's FEV1, 1.645 * 1.2002 * 0.1234
  // = 0.2436, and 4.078 * (1 - 0.2436)^(1 / 1.2002) is about 3.231. The girl's 10.3 years are
  // computed as 10.25.
  const struct {
    const char* who;
    model::MeasurementOutput m;
    Q q;
    double pred, lln, tolerance;
  } cases[] = {
      {"man CAUC", measurement("M", 40, 175), Q::kFev1, 4.078, 3.231, 5e-4},
      {"man CAUC", measurement("M", 40, 175), Q::kFvc, 5.055, 4.023, 5e-4},
      {"man CAUC", measurement("M", 40, 175), Q::kFev1Fvc, 0.8097, 0.7048, 5e-5},
      {"man CAUC", measurement("M", 40, 175), Q::kFef2575, 3.999, 2.333, 5e-4},
      {"man CAUC", measurement("M", 40, 175), Q::kFef75, 1.511, 0.737, 5e-4},
      {"man AFR_AM", measurement("M", 40, 175, "AFR_AM"), Q::kFev1, 3.479, 2.671, 5e-4},
      {"girl", measurement("F", 10.3, 160), Q::kFev1, 2.600, 2.094, 5e-4},
      {"girl", measurement("F", 10.3, 160), Q::kFvc, 3.003, 2.429, 5e-4},
  };
  for (const auto& c : cases) {
    const SpiroReferences r = compute(c.m);
    const auto& v = pick(r, c.q);
    ASSERT_TRUE(v.has_value()) << c.who;
    EXPECT_NEAR(v->Pred, c.pred, c.tolerance) << c.who << " " << static_cast<int>(c.q);
    EXPECT_NEAR(v->LLN, c.lln, c.tolerance) << c.who << " " << static_cast<int>(c.q);
    EXPECT_EQ(v->Model, "GLI2012");
  }
  // L and S are checked by themselves because an error in one could be hidden by the other in the
  // lower limit.
  const SpiroReferences man = compute(measurement("M", 40, 175));
  EXPECT_NEAR(man.Values.Fev1->L, 1.2002, 5e-5);
  EXPECT_NEAR(man.Values.Fev1->S, 0.1234, 5e-5);
  EXPECT_NEAR(compute(measurement("M", 40, 175, "AFR_AM")).Values.Fvc->Pred, 4.271, 5e-4);
}

// Outputs of the published GLI-2012 equations (Quanjer et al. 2012: L = q0 + q1·ln A +
// Lspline, M and S with the ethnic-group terms, other/mixed included; LLN =
// M·(1 − 1.645·L·S)^(1/L)) with the published coefficients and lookup tables, worked out
// independently of this code. Ages are those of the lookup tables, some reached by rounding.
TEST(SpiroReferenceTest, MatchesThePublishedEquations) {
  // The expected numbers carry six decimals, so 2e-6 leaves little more than their rounding. The
  // woman of 80.5 has a negative L, which the limit formula must handle: 1.645 * 0.010667 *
  // 0.665094 = 0.01167, and 0.316624 * 1.01167^(-1 / 0.010667) is about 0.1067. Rounded ages go
  // both ways here: 70.30 becomes 70.25 and 8.40 becomes 8.50.
  const struct {
    const char* gender;
    int64_t height;
    double age;
    const char* ethnicity;
    Q q;
    double pred, lln, l, s;
  } cases[] = {
      {"M", 175, 40.00, "CAUC", Q::kFev1, 4.077969, 3.231296, 1.200155, 0.123430},
      {"M", 175, 40.00, "CAUC", Q::kFev1Fvc, 0.809694, 0.704835, 2.413332, 0.071653},
      {"M", 175, 40.00, "CAUC", Q::kFef75, 1.510881, 0.736660, 0.133852, 0.416334},
      {"F", 165, 70.30, "CAUC", Q::kFef75, 0.470695, 0.171113, 0.042969, 0.601948},
      {"F", 158, 80.50, "CAUC", Q::kFef75, 0.316624, 0.106695, -0.010667, 0.665094},
      {"F", 160, 10.30, "CAUC", Q::kFef75, 1.551436, 0.856074, 0.364017, 0.325007},
      {"M", 182, 25.70, "OTHER", Q::kFev1, 4.520409, 3.626718, 1.162717, 0.118133},
      {"M", 182, 25.75, "OTHER", Q::kFvc, 5.381904, 4.401241, 0.948100, 0.111330},
      {"F", 150, 62.50, "OTHER", Q::kFev1Fvc, 0.806001, 0.691809, 2.082206, 0.079550},
      {"F", 128, 8.40, "NE_ASIA", Q::kFvc, 1.679878, 1.405898, 0.823600, 0.100673},
      {"M", 140, 12.25, "SE_ASIA", Q::kFef2575, 2.551018, 1.769355, 0.498600, 0.203310},
      {"F", 160, 55.00, "AFR_AM", Q::kFev1Fvc, 0.805092, 0.685151, 2.235222, 0.082332},
      {"M", 178, 89.90, "CAUC", Q::kFev1Fvc, 0.735218, 0.574636, 1.341729, 0.127558},
  };
  for (const auto& c : cases) {
    const SpiroReferences r = compute(measurement(c.gender, c.age, c.height, c.ethnicity));
    const auto& v = pick(r, c.q);
    ASSERT_TRUE(v.has_value());
    const std::string where = std::string(c.gender) + " " + std::to_string(c.age) + " " +
                              c.ethnicity + " " + std::to_string(static_cast<int>(c.q));
    EXPECT_NEAR(v->Pred, c.pred, 2e-6) << where;
    EXPECT_NEAR(v->LLN, c.lln, 2e-6) << where;
    EXPECT_NEAR(v->L, c.l, 2e-6) << where;
    EXPECT_NEAR(v->S, c.s, 2e-6) << where;
  }
}

TEST(SpiroReferenceTest, PefModelFollowsTheRoundedAge) {
  // The model changes at a rounded age of 18, so 17.9 already uses the adult one. The two derive
  // the limit differently. For ECCS1993 it is Pred - 1.645 * SD: 9.175 - 1.645 * 1.21 = 7.185. The
  // same sum for the girl would give 3.88, not 4.435; the ZAPLETAL1987 limits are about 0.719 of
  // the prediction. At 150 cm the boys of 12 and 17.8 share one prediction, so that model does not
  // use the age.
  const struct {
    const char* gender;
    double age;
    int64_t height;
    const char* model;
    double pred, lln, sd;
  } cases[] = {
      {"M", 40, 175, "ECCS1993", 9.175, 7.185, 1.21},
      {"F", 40, 165, "ECCS1993", 6.765, 5.285, 0.9},
      {"F", 10.3, 160, "ZAPLETAL1987", 6.170, 4.435, 1.39},
      {"M", 12, 150, "ZAPLETAL1987", 5.304, 3.813, 1.39},
      {"M", 17.8, 150, "ZAPLETAL1987", 5.304, 3.813, 1.39},  // 17.75
      {"M", 17.9, 150, "ECCS1993", 8.586, 6.596, 1.21},      // 18.00
  };
  for (const auto& c : cases) {
    const SpiroReferences r = compute(measurement(c.gender, c.age, c.height));
    ASSERT_TRUE(r.Values.Pef.has_value());
    EXPECT_EQ(r.Values.Pef->Model, c.model) << c.age;
    EXPECT_NEAR(r.Values.Pef->Pred, c.pred, 5e-4) << c.age;
    EXPECT_NEAR(r.Values.Pef->LLN, c.lln, 5e-4) << c.age;
    EXPECT_EQ(r.Values.Pef->SD, c.sd);
    // The first record covers the five spirometry quantities and the second PEF, so its Id has to
    // agree with the model named in the value itself.
    ASSERT_EQ(r.Models.size(), 2u);
    EXPECT_EQ(r.Models[0].Id, "GLI2012");
    EXPECT_EQ(r.Models[1].Id, c.model);
  }
}

// The first record is the same for adult and child up to its place in the list; the second follows
// the age. The fields are compared as exact texts because they are stored with the result.
TEST(SpiroReferenceTest, ModelRecords) {
  const SpiroReferences adult = compute(measurement("M", 40, 175));
  const SpiroReferences child = compute(measurement("M", 10, 140));
  ASSERT_EQ(adult.Models.size(), 2u);
  ASSERT_EQ(child.Models.size(), 2u);
  EXPECT_EQ(adult.Models[0],
            (model::ReferenceValuesModels{"https://doi.org/10.1183/09031936.00080312", "GLI2012",
                                          "PH Quanjer et al. 2012", "22743675",
                                          "FEV1, FVC, FEV1/FVC, FEF2575, FEF75"}));
  EXPECT_EQ(adult.Models[1],
            (model::ReferenceValuesModels{"-", "ECCS1993", "PH Quanjer et al. 1993", "-", "PEF"}));
  EXPECT_EQ(child.Models[1],
            (model::ReferenceValuesModels{"-", "ZAPLETAL1987", "A Zapletal 1987", "-", "PEF"}));
}

// The upper age limit applies before rounding: 90.1 would round to 90.0, which has a table entry,
// yet it gets no references. This is not an error either, since ages up to 99 are valid input. The
// empty result writes null for the models and for each value, not zeros.
TEST(SpiroReferenceTest, OldestAges) {
  // 89.9 rounds to the last entry of the FEF tables; 90 is that entry itself.
  const SpiroReferences at_90 = compute(measurement("F", 90.0, 160));
  EXPECT_TRUE(at_90.Values.Fef75.has_value());
  EXPECT_EQ(compute(measurement("F", 89.9, 160)), at_90);
  for (double age : {90.1, 91.0, 99.0}) {
    const SpiroReferences r = compute(measurement("F", age, 160));
    EXPECT_EQ(r, SpiroReferences{}) << age;
    EXPECT_EQ(
        json::Write(r).value(),
        R"({"models":null,"values":{"fef2575":null,"fef75":null,"fev1":null,"fvc":null,"pef":null,"rFev1Fvc":null}})");
  }
}

// Above 220 cm the equations predict lungs no one has (12.6 L FVC for a man of 25 at 250 cm):
// no references, as beyond the ages.
TEST(SpiroReferenceTest, NoReferencesAboveTheTallestHeight) {
  struct Row {
    const char* gender;
    double age;
    int64_t height;
    bool references;
  };
  // 220 is still covered and 221 is not. Heights from 221 to 250 give an empty result without an
  // error, unlike those above 250, which are refused as input.
  for (const Row& r : {Row{"M", 25, 220, true}, Row{"M", 25, 221, false}, Row{"M", 14, 250, false},
                       Row{"F", 40, 219, true}, Row{"F", 40, 230, false}}) {
    const SpiroReferences refs = compute(measurement(r.gender, r.age, r.height));
    EXPECT_EQ(refs.Values.Fvc.has_value(), r.references) << r.gender << r.age << " " << r.height;
    if (!r.references) {
      // PEF and the model records have to be missing too, not just the GLI quantities.
      EXPECT_EQ(refs, SpiroReferences{}) << r.height;
    }
  }
  // The tallest height keeps a predicted FVC a measured lung reaches.
  EXPECT_LT(compute(measurement("M", 25, 220)).Values.Fvc->Pred, 10);
}

// The match is exact and depends on case: OTHER has its own coefficients, whereas Other falls back
// to the reference group without an error.
TEST(SpiroReferenceTest, OtherEthnicityHasItsOwnTerms) {
  const SpiroReferences cauc = compute(measurement("M", 40, 175, "CAUC"));
  const SpiroReferences other = compute(measurement("M", 40, 175, "OTHER"));
  EXPECT_LT(other.Values.Fev1->Pred, cauc.Values.Fev1->Pred);
  EXPECT_NE(other.Values.Fev1->S, cauc.Values.Fev1->S);
  // A text that names no group is the reference group.
  for (const char* text : {"", "cauc", "MIXED", "Other"}) {
    EXPECT_EQ(compute(measurement("M", 40, 175, text)), cauc) << text;
  }
}

// The whole range of valid patients gives numbers a record can hold.
TEST(SpiroReferenceTest, EveryValidPatientGivesFiniteValues) {
  // Runs 345 ages for each combination of gender, ethnicity and height. Steps of 0.25 are exact in
  // binary, so the loop does reach 90. A height of 1 cm stresses the lower end of the equations,
  // and 250 cm takes the path without references, whose empty result must be writable as well.
  for (const char* gender : {"M", "F"}) {
    for (const char* ethnicity : {"CAUC", "AFR_AM", "NE_ASIA", "SE_ASIA", "OTHER"}) {
      for (double age = 4; age <= 90; age += 0.25) {
        for (int64_t height : {1, 100, 250}) {
          auto r = CalculateSpiroReferenceValues(measurement(gender, age, height, ethnicity));
          ASSERT_TRUE(r.ok()) << r.message();
          ASSERT_TRUE(json::Write(*r).ok()) << gender << ethnicity << age << " " << height;
        }
      }
    }
  }
}

// A lookup table of the quarter years from 3.00 to `last`, row i holding [i, -i, 0.5], with
// the member of `key` replaced by `member` (left out when empty).
std::string splineJson(double last, std::string_view key = "", std::string_view member = "") {
  std::string json = "{";
  for (int i = 0; 3 + i * 0.25 <= last; ++i) {
    const std::string age = fmt::format("{:.2f}", 3 + i * 0.25);
    // The values repeat the row number, so a row that lands in the wrong place shows up in the
    // decoded table.
    std::string entry = fmt::format(R"("{}": [{}, {}, 0.5])", age, i, -i);
    // The key is compared as text with two decimals, so it must be written like 50.00. Leaving a
    // row out does not renumber the rows after it.
    if (age == key) entry = std::string(member);
    if (entry.empty()) continue;
    // Tests for an entry already written, not for i > 0, because the first age itself may be the
    // one left out.
    if (json.size() > 1) json += ", ";
    json += entry;
  }
  return json + "}";
}

TEST(SpiroReferenceTest, SplineTables) {
  for (double last : {90.0, 95.0}) {
    auto rows = DecodeSplineTable(splineJson(last));
    ASSERT_TRUE(rows.ok()) << rows.message();
    // From 3.00 to 90.00 there are 87 * 4 + 1 = 349 rows. Ages beyond 90 are accepted and kept,
    // giving 369 for a table that ends at 95.
    ASSERT_EQ(rows->size(), static_cast<size_t>((last - 3) * 4) + 1);
    // Found by age step, not by the order of the keys as texts ("10.00" before "3.00").
    for (size_t i : {size_t{0}, size_t{4}, size_t{28}, size_t{348}}) {
      EXPECT_EQ((*rows)[i].l_spline, static_cast<double>(i)) << i;
      EXPECT_EQ((*rows)[i].m_spline, -static_cast<double>(i)) << i;
      EXPECT_EQ((*rows)[i].s_spline, 0.5) << i;
    }
  }

  // The count of entries fixes which ages are expected. With 50.00 missing, 348 entries should run
  // from 3.00 to 89.75, so the message names 90.00 and not the gap. The table that really ends at
  // 89.75 has consistent keys and fails on its length instead. A key has to be spelt with two
  // decimals: 3.5 is refused although it equals a valid age.
  const struct {
    const char* name;
    std::string json;
    const char* error;
  } cases[] = {
      {"ends a step short", splineJson(89.75), "the ages end at 89.75, before 90.00"},
      {"one age missing", splineJson(90, "50.00"), "unexpected age key \"90.00\""},
      {"one decimal", splineJson(90, "3.50", R"("3.5": [1, 1, 0.5])"),
       "unexpected age key \"3.5\""},
      {"not a quarter year", splineJson(90, "3.25", R"("3.20": [1, 1, 0.5])"),
       "unexpected age key \"3.20\""},
      {"before the first age", splineJson(90, "3.00", R"("2.75": [0, 0, 0.5])"),
       "unexpected age key \"2.75\""},
      {"two numbers", splineJson(90, "40.00", R"("40.00": [0, 0])"), "40.00: expected 3 numbers"},
      {"empty", "{}", "empty table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = DecodeSplineTable(c.json);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.message(), c.error);
  }
  // A number given as text is refused and not converted. The wording of this message is left open.
  EXPECT_FALSE(DecodeSplineTable(splineJson(90, "40.00", R"("40.00": [0, "0", 0.5])")).ok());
}

}  // namespace
}  // namespace pyra::spiro_reference
