#include "analysis/fot_reference/fot_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/fot_reference/finite.h"
#include "analysis/fot_reference/models.h"
#include "json/codec.h"

namespace pyra::fot_reference {
namespace {

using model::FotReferences;
using model::FotReferenceValue;
using model::FotReferenceValues;

constexpr double kExact = 2e-6;  // the hand-worked values carry six decimals
constexpr double kFit = 1e-5;    // values read off curves carry the minimiser's precision

model::MeasurementOutput measurement(std::string gender, double age, int64_t height,
                                     double weight = 70) {
  model::MeasurementOutput m;
  m.Patient.Gender = std::move(gender);
  m.Patient.Age = age;
  m.Patient.Height.Value = height;
  m.Patient.Weight.Value = weight;
  return m;
}

FotReferences compute(const model::MeasurementOutput& m) {
  auto r = CalculateFotReferenceValues(m);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? *r : FotReferences{};
}

// The keys of the value records a result holds, in record order.
std::string presentKeys(const FotReferenceValues& v) {
  std::string keys;
  std::apply(
      [&](const auto&... f) {
        ((v.*(f.member) ? (keys += keys.empty() ? "" : " ", keys += f.key) : keys), ...);
      },
      FotReferenceValues::Fields());
  return keys;
}

std::vector<std::string> presentModels(const FotReferenceValues& v) {
  std::vector<std::string> models;
  std::apply(
      [&](const auto&... f) {
        ((v.*(f.member) ? (models.push_back((v.*(f.member))->Model), 0) : 0), ...);
      },
      FotReferenceValues::Fields());
  return models;
}

const std::optional<FotReferenceValue>* field(const FotReferenceValues& v, std::string_view key) {
  const std::optional<FotReferenceValue>* out = nullptr;
  std::apply([&](const auto&... f) { ((key == f.key ? (out = &(v.*(f.member))) : out), ...); },
             FotReferenceValues::Fields());
  return out;
}

TEST(FotReferenceTest, PatientChecks) {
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
      {"M", 40, 1, 0.1, ""},
      {"m", 40, 175, 75, "gender: Must be 'M' or 'F' (received: m)"},
      {"f", 40, 175, 75, "gender: Must be 'M' or 'F' (received: f)"},
      {"MF", 40, 175, 75, "gender: Must be 'M' or 'F' (received: MF)"},
      {"", 40, 175, 75, "gender: Must be 'M' or 'F' (received: )"},
      {"M", 3.99, 175, 75, "age: Must be 4 - 99 (received: 3.99)"},
      {"M", 99.5, 175, 75, "age: Must be 4 - 99 (received: 99.50)"},
      {"M", 40, -1, 75, "height.value: Must be 0 - 250 (received: -1)"},
      {"M", 40, 251, 75, "height.value: Must be 0 - 250 (received: 251)"},
      // Passes the range but the adult equation divides by it; every band refuses it.
      {"M", 40, 0, 75, "height.value: Must be greater than 0 (received: 0)"},
      {"M", 8, 0, 25, "height.value: Must be greater than 0 (received: 0)"},
      {"M", 40, 175, 500.1, "weight.value: Must be 0 - 500 (received: 500.100000)"},
      {"M", 40, 175, -1, "weight.value: Must be 0 - 500 (received: -1.000000)"},
      // Passes: without a weight the adults' equation gives no references (below), and
      // the younger bands do not use it.
      {"M", 40, 175, 0, ""},
      {"F", 18, 160, 0, ""},
      {"F", 99, 160, 0, ""},
      {"M", 17.99, 175, 0, ""},
      {"M", 13.99, 150, 0, ""},
      {"x", 3, 300, 600, "gender: Must be 'M' or 'F' (received: x)"},
      {"F", 2, 300, 600, "age: Must be 4 - 99 (received: 2.00)"},
      {"F", 40, 300, 600, "height.value: Must be 0 - 250 (received: 300)"},
  };
  for (const auto& c : cases) {
    auto r = CalculateFotReferenceValues(measurement(c.gender, c.age, c.height, c.weight));
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << c.gender << " " << c.age << ": " << r.message();
    } else {
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.message(), c.error);
    }
  }
}

// Which model each age band uses and what that model fills.
TEST(FotReferenceTest, AgeBandsAndTheRecordsEachModelFills) {
  constexpr const char* kBerger = "r5 r10 r15 r20 x5 x10 fres ax5 dR5R15 dR5R20";
  constexpr const char* kColagero = "r5 r6 r8 r10 x5 x6 x8 x10 fres ax5";
  constexpr const char* kNowowiejska =
      "r5 r10 r15 r20 r25 r35 x5 x10 x15 x20 x25 x35 fres ax5 dR5R20";
  const struct {
    double age;
    const char* model;
    const char* keys;
  } cases[] = {
      {4, "Colagero2013", kColagero},
      {13.5, "Colagero2013", kColagero},
      {13.99, "Colagero2013", kColagero},
      {14, "Nowowiejska2008", kNowowiejska},
      {17.5, "Nowowiejska2008", kNowowiejska},
      {17.99, "Nowowiejska2008", kNowowiejska},
      {18, "Berger2021", kBerger},
      {99, "Berger2021", kBerger},
  };
  for (const auto& c : cases) {
    const FotReferences r = compute(measurement("F", c.age, 150, 45));
    ASSERT_EQ(r.Models.size(), 1u) << c.age;
    EXPECT_EQ(r.Models[0].Id, c.model) << c.age;
    EXPECT_EQ(presentKeys(r.Values), c.keys) << c.age;
    for (const std::string& m : presentModels(r.Values)) EXPECT_EQ(m, c.model) << c.age;
  }
}

TEST(FotReferenceTest, ModelRecords) {
  EXPECT_EQ(compute(measurement("M", 40, 175)).Models[0],
            (model::ReferenceValuesModels{"10.1183/23120541.00560-2020", "Berger2021",
                                          "Berger et al. 2021", "33816605",
                                          "R5, R20, X5, X10, R5-20, AX, Fres"}));
  EXPECT_EQ(
      compute(measurement("M", 8, 130)).Models[0],
      (model::ReferenceValuesModels{"10.1002/ppul.22699", "Colagero2013", "Colagero et al. 2013",
                                    "23169525", "R5, X5, R5-20, AX, Fres"}));
  EXPECT_EQ(compute(measurement("M", 15, 160)).Models[0],
            (model::ReferenceValuesModels{"10.1002/ppul.20926", "Nowowiejska2008",
                                          "Nowowiejska et al. 2008", "18988256",
                                          "R5, X5, R5-20, AX, Fres"}));
}

// The equations worked by hand from the published coefficients (sd, pred, uln, lln; a limit
// an equation does not give is 0). The 5 Hz values of the children's equation and the AX of
// the adolescents' come from curves: least-squares fits, read at 5 Hz or integrated from 5 Hz
// to Fres.
TEST(FotReferenceTest, ValuesMatchTheEquations) {
  const struct {
    const char* who;
    model::MeasurementOutput m;
    const char* key;
    double sd, pred, uln, lln;
    double tolerance = kExact;
  } cases[] = {
      // A man of 1.75 m and 75 kg.
      {"man", measurement("M", 40, 175, 75), "r5", 0.24603, 0.285264, 0.427577, 0.190318},
      {"man", measurement("M", 40, 175, 75), "r20", 0.223, 0.281705, 0.406546, 0.195200},
      {"man", measurement("M", 40, 175, 75), "x5", 0.241371, -0.094631, 0.054218, -0.194701},
      {"man", measurement("M", 40, 175, 75), "x10", 0.121614, 0.000302, 0.088957, -0.072278},
      {"man", measurement("M", 40, 175, 75), "fres", 0.251555, 9.697345, 14.667881, 6.411185},
      {"man", measurement("M", 40, 175, 75), "ax5", 0.687626, 0.154069, 0.477490, 0.049712},
      {"man", measurement("M", 40, 175, 75), "dR5R15", 0.19274, 0.017164, 0.060875, -0.014671},
      {"man", measurement("M", 40, 175, 75), "dR5R20", 0.28254, 0.002948, 0.063859, -0.035320},
      // A woman of 1.62 m and 58 kg.
      {"woman", measurement("F", 60, 162, 58), "r5", 0.24652, 0.356882, 0.535355, 0.237907},
      {"woman", measurement("F", 60, 162, 58), "x5", 0.17914, -0.116778, -0.019717, -0.189066},
      {"woman", measurement("F", 60, 162, 58), "fres", 0.26591, 10.128270, 15.685747, 6.539813},
      {"woman", measurement("F", 60, 162, 58), "dR5R20", 0.36151, -0.005785, 0.070761, -0.048018},
      // A boy of 130 cm.
      {"boy 130", measurement("M", 8, 130), "r6", 0.223, 0.623825, 0.900279, 0},
      {"boy 130", measurement("M", 8, 130), "r10", 0.202, 0.577963, 0.805771, 0},
      {"boy 130", measurement("M", 8, 130), "x6", 0.137, -0.227101, 0, -0.390071},
      {"boy 130", measurement("M", 8, 130), "ax5", 1.432, 1.943381, 4.575197, 0},
      {"boy 130", measurement("M", 8, 130), "fres", 5.147, 22.595340, 31.062155, 0},
      {"boy 130", measurement("M", 8, 130), "r5", 0.223, 0.623824, 0.907612, 0, kFit},
      {"boy 130", measurement("M", 8, 130), "x5", 0.137, -0.244226, 0, -0.406460, kFit},
      // A girl of 118 cm.
      {"girl 118", measurement("F", 6, 118), "r8", 0.213, 0.735353, 1.043917, 0},
      {"girl 118", measurement("F", 6, 118), "x10", 0.138, -0.226821, 0, -0.390999},
      {"girl 118", measurement("F", 6, 118), "r5", 0.223, 0.741365, 1.078812, 0, kFit},
      {"girl 118", measurement("F", 6, 118), "x5", 0.137, -0.315126, 0, -0.481788, kFit},
      // A boy of 160 cm.
      {"boy 160", measurement("M", 15, 160), "r5", 0.2305, 0.414368, 0.605423, 0},
      {"boy 160", measurement("M", 15, 160), "x5", 0.054, -0.139, 0, -0.22783},
      {"boy 160", measurement("M", 15, 160), "x25", 0.0422, 0.687, 0, 0.617581},
      {"boy 160", measurement("M", 15, 160), "fres", 0.2299, 12.781515, 18.656330, 0},
      {"boy 160", measurement("M", 15, 160), "ax5", 0, 0.499076, 1.171133, 0, kFit},
      {"boy 160", measurement("M", 15, 160), "dR5R20", 0.323651, 0.105549, 0.296604, 0},
      // A girl of 152 cm.
      {"girl 152", measurement("F", 16, 152), "r35", 0.1883, 0.390550, 0.532354, 0},
      {"girl 152", measurement("F", 16, 152), "x15", 0.0524, 0.0044, 0, -0.081798},
      {"girl 152", measurement("F", 16, 152), "ax5", 0, 0.537957, 1.253796, 0, kFit},
      {"girl 152", measurement("F", 16, 152), "dR5R20", 0.296921, 0.103515, 0.295933, 0},
  };
  for (const auto& c : cases) {
    const FotReferences r = compute(c.m);
    const auto* v = field(r.Values, c.key);
    ASSERT_TRUE(v && v->has_value()) << c.who << " " << c.key;
    const FotReferenceValue& got = **v;
    EXPECT_NEAR(got.Sd, c.sd, kExact) << c.who << " " << c.key;
    EXPECT_NEAR(got.Pred, c.pred, c.tolerance) << c.who << " " << c.key;
    EXPECT_NEAR(got.Uln, c.uln, c.tolerance) << c.who << " " << c.key;
    EXPECT_NEAR(got.Lln, c.lln, c.tolerance) << c.who << " " << c.key;
  }
}

// The values the equations' authors give for their own examples, at their precision.
TEST(FotReferenceTest, PublishedExamples) {
  const FotReferences man = compute(measurement("M", 40, 175, 75));
  EXPECT_NEAR(man.Values.R5->Pred, 0.2853, 5e-5);
  EXPECT_NEAR(man.Values.X5->Lln, -0.1947, 5e-5);
  EXPECT_NEAR(man.Values.Fres->Uln, 14.668, 5e-4);
  const FotReferences boy = compute(measurement("M", 8, 130));
  EXPECT_NEAR(boy.Values.X6->Pred, -0.2271, 5e-5);
  EXPECT_NEAR(boy.Values.Ax5->Uln, 4.5752, 5e-5);
  const FotReferences teen = compute(measurement("M", 15, 160));
  EXPECT_NEAR(teen.Values.Fres->Uln, 18.66, 5e-3);
  EXPECT_NEAR(teen.Values.X5->Lln, -0.2278, 5e-5);
}

// Curves: sampled from 4 Hz by repeated addition of 0.1 while below the model's limit; their
// values are the least-squares curves through the equations' points, fitted independently.
TEST(FotReferenceTest, Curves) {
  struct Curve {
    const char* name;
    const model::PlotXY& (*get)(const FotReferences&);
    size_t count;
    double first, last;  // y at 4 Hz and at the last sample
  };
  auto r_pred = [](const FotReferences& r) -> const model::PlotXY& { return r.Plots.R.Pred; };
  auto r_uln = [](const FotReferences& r) -> const model::PlotXY& { return r.Plots.R.Uln; };
  auto r_lln = [](const FotReferences& r) -> const model::PlotXY& { return r.Plots.R.Lln; };
  auto x_pred = [](const FotReferences& r) -> const model::PlotXY& { return r.Plots.X.Pred; };
  auto x_uln = [](const FotReferences& r) -> const model::PlotXY& { return r.Plots.X.Uln; };
  auto x_lln = [](const FotReferences& r) -> const model::PlotXY& { return r.Plots.X.Lln; };

  const struct {
    const char* who;
    model::MeasurementOutput m;
    std::vector<Curve> curves;
    std::vector<const model::PlotXY& (*)(const FotReferences&)> absent;
  } cases[] = {
      {"man",
       measurement("M", 40, 175, 75),
       {{"r.pred", r_pred, 170, 0.279647, 0.274420},
        {"r.uln", r_uln, 170, 0.421719, 0.395734},
        {"r.lln", r_lln, 170, 0.185402, 0.190330},
        {"x.pred", x_pred, 101, -0.125193, 0.046385},
        {"x.uln", x_uln, 101, 0.043034, 0.105820},
        {"x.lln", x_lln, 101, -0.234113, -0.012851}},
       {}},
      {"woman",
       measurement("F", 60, 162, 58),
       {{"r.pred", r_pred, 170, 0.345129, 0.346636}, {"x.lln", x_lln, 101, -0.230448, 0.001874}},
       {}},
      {"boy 130",
       measurement("M", 8, 130),
       {{"r.pred", r_pred, 71, 0.619235, 0.555031},
        {"r.uln", r_uln, 71, 0.908427, 0.765850},
        {"x.pred", x_pred, 71, -0.270580, -0.151110},
        {"x.lln", x_lln, 71, -0.434207, -0.308421}},
       {r_lln, x_uln}},
      {"boy 160",
       measurement("M", 15, 160),
       {{"r.pred", r_pred, 170, 0.426578, 0.313003},
        {"r.uln", r_uln, 170, 0.625357, 0.455484},
        {"x.pred", x_pred, 170, -0.171910, 0.061097},
        {"x.lln", x_lln, 170, -0.264504, -0.018031}},
       {r_lln, x_uln}},
  };
  for (const auto& c : cases) {
    const FotReferences r = compute(c.m);
    for (const Curve& curve : c.curves) {
      const model::PlotXY& p = curve.get(r);
      ASSERT_EQ(p.X.size(), curve.count) << c.who << " " << curve.name;
      ASSERT_EQ(p.Y.size(), curve.count) << c.who << " " << curve.name;
      EXPECT_EQ(p.X.front(), 4.0);
      double x = 4;
      for (size_t i = 0; i < p.X.size(); ++i, x += 0.1) ASSERT_EQ(p.X[i], x) << i;
      EXPECT_NEAR(p.Y.front(), curve.first, kFit) << c.who << " " << curve.name;
      EXPECT_NEAR(p.Y.back(), curve.last, kFit) << c.who << " " << curve.name;
    }
    for (auto get : c.absent) EXPECT_TRUE(get(r).X.IsNull() && get(r).Y.IsNull()) << c.who;
  }
}

TEST(FotReferenceTest, AdultsIgnoreTheAge) {
  EXPECT_EQ(compute(measurement("F", 25, 170, 65)), compute(measurement("F", 80, 170, 65)));
}

// A tiny height with a large weight (a BMI of millions) or no height at all lies far outside
// the adult equation's BMI range: no references, never an infinity.
TEST(FotReferenceTest, BmiFarOutOfRangeGivesNoReferences) {
  auto r = CalculateFotReferenceValues(measurement("M", 40, 1, 500));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, FotReferences{});
  auto direct = Berger2021("M", 40, 0, 75);
  ASSERT_TRUE(direct.ok()) << direct.message();
  EXPECT_EQ(*direct, FotReferences{});
}

// The adults' equation forms no BMI without a weight above 0: no references (no model, no
// values), whoever calls it; the younger bands give the same values at any weight, 0
// included.
TEST(FotReferenceTest, AdultsWithoutAWeightHaveNoReferences) {
  for (double weight : {0.0, -0.0, -3.0, std::nan("")}) {
    auto r = Berger2021("F", 40, 1.65, weight);
    ASSERT_TRUE(r.ok()) << weight << ": " << r.message();
    EXPECT_EQ(*r, FotReferences{}) << weight;
  }
  EXPECT_EQ(compute(measurement("F", 8, 130, 0)), compute(measurement("F", 8, 130, 30)));
  EXPECT_EQ(compute(measurement("M", 15, 165, 0)), compute(measurement("M", 15, 165, 55)));
}

// An equation taken where no healthy lungs are (a child of 4 as tall as a tall adult, a
// very tall and thin adult) predicts a reactance at 5 Hz of 0 or above: such a patient has
// no references, while the same equation for an ordinary build keeps them.
TEST(FotReferenceTest, PredictionsThatNoHealthyLungShowGiveNoReferences) {
  struct Case {
    const char* gender;
    double age, height, weight;
    bool references;
  };
  for (const Case& c : std::vector<Case>{{"M", 4.1, 210, 117, false},
                                         {"M", 40, 200, 52, false},
                                         {"M", 4.1, 105, 17, true},
                                         {"M", 40, 200, 95, true}}) {
    SCOPED_TRACE(::testing::Message() << c.gender << " " << c.age << " y " << c.height << " cm");
    auto r = CalculateFotReferenceValues(measurement(c.gender, c.age, c.height, c.weight));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(!(*r == FotReferences{}), c.references);
    if (c.references) {
      ASSERT_TRUE(r->Values.X5.has_value());
      EXPECT_LT(r->Values.X5->Pred, 0);
    }
  }
}

// The adult equation holds from BMI 13 to 40 kg/m2, both included; outside it there are no
// references. Inside it, from 120 to 220 cm, every prediction is one an adult's lungs can
// show: R5 under 1.5 kPa*s/L, AX5 under 10 kPa/L, Fres under 35 Hz (the published equation
// makes R5 9.6, AX5 over 500 and Fres 180 at 140 cm and 250 kg).
TEST(FotReferenceTest, AdultEquationOnlyWithinItsBmiRange) {
  for (const char* gender : {"M", "F"}) {
    for (double h : {1.2, 1.4, 1.6, 1.8, 2.0, 2.2}) {
      SCOPED_TRACE(std::string(gender) + " " + std::to_string(h));
      for (double bmi : {12.9, 40.1, 71.0, 128.0}) {
        auto r = Berger2021(gender, 40, h, bmi * h * h);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(*r, FotReferences{}) << bmi;
      }
      for (double bmi : {13.01, 20.0, 30.0, 39.99}) {
        auto r = Berger2021(gender, 40, h, bmi * h * h);
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_EQ(r->Models.size(), 1u) << bmi;
        const FotReferenceValues& v = r->Values;
        ASSERT_TRUE(v.R5 && v.Ax5 && v.Fres) << bmi;
        EXPECT_LT(v.R5->Pred, 1.5) << bmi;
        EXPECT_LT(v.Ax5->Pred, 10) << bmi;
        EXPECT_LT(v.Fres->Pred, 35) << bmi;
      }
    }
  }
}

TEST(FotReferenceTest, ModelsReportBadInput) {
  EXPECT_EQ(Berger2021("X", 40, 1.75, 75).message(), "Unknown gender");
  EXPECT_EQ(Colagero2013("", 130, 8).message(), "Unknown gender");
  EXPECT_EQ(Nowowiejska2008("MM", 160, 15).message(), "Unknown gender");
  // Each accessor knows only its own table's names.
  FotReferences refs;
  EXPECT_EQ(accessFieldForNameBerger("R6", refs).message(), "Unknown Reference Value name R6");
  EXPECT_EQ(accessFieldForNameColagero("R5", refs).message(), "Unknown Reference Value name");
  EXPECT_EQ(accessFieldForNameNowowiejska("AX5", refs).message(),
            "Unknown Reference Value name AX5");
  EXPECT_EQ(presentKeys(refs.Values), "");
  ASSERT_TRUE(accessFieldForNameNowowiejska("X35", refs).ok());
  EXPECT_EQ(presentKeys(refs.Values), "x35");
}

// Every valid patient gives a result a visit can store.
TEST(FotReferenceTest, EveryValidPatientGivesStorableValues) {
  for (const char* gender : {"M", "F"}) {
    for (double age : {4.0, 13.99, 14.0, 17.99, 18.0, 99.0}) {
      for (int64_t height : {50, 120, 250}) {
        for (double weight : {0.0, 30.0, 500.0}) {
          auto r = CalculateFotReferenceValues(measurement(gender, age, height, weight));
          ASSERT_TRUE(r.ok()) << gender << age << " " << height << " " << r.message();
          ASSERT_TRUE(json::Write(*r).ok());
        }
      }
    }
  }
}

}  // namespace
}  // namespace pyra::fot_reference
