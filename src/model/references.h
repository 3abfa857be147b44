/*
 * Holds what a measured value is compared with, in two trees: FotReferences with models, curves
 * and values, and SpiroReferences with models and values only. Each single value carries the name
 * of its model as text, next to the list of models, and nothing in the types ties the two
 * together. Values that may be missing are std::optional, so an empty one stays distinct from a
 * computed 0. MeasurementOutput hands out pointers to both trees; a verification has neither.
 */
#pragma once

// The reference values of a measurement: the models used, the predicted values with their
// limits of normal and, for FOT, the predicted curves over frequency. Absent values are the
// ones that no model gives.

#include <optional>
#include <string>
#include <tuple>

#include "json/types.h"

namespace pyra::model {

// One reference equation; "-" where a text has no value.
struct ReferenceValuesModels {
  std::string Doi;
  std::string Id;
  std::string Name;
  std::string Pmid;
  std::string Scope;

  static constexpr auto Fields() {
    return std::tuple{json::F("doi", &ReferenceValuesModels::Doi),
                      json::F("id", &ReferenceValuesModels::Id),
                      json::F("name", &ReferenceValuesModels::Name),
                      json::F("pmid", &ReferenceValuesModels::Pmid),
                      json::F("scope", &ReferenceValuesModels::Scope)};
  }
  friend bool operator==(const ReferenceValuesModels&, const ReferenceValuesModels&) = default;
};

// One curve as two parallel lists: point i is (X[i], Y[i]), with the frequency in X. The type does
// not enforce equal lengths, so code that adds a point must append to both lists.
struct PlotXY {
  json::List<double> X;
  json::List<double> Y;

  static constexpr auto Fields() {
    return std::tuple{json::F("x", &PlotXY::X), json::F("y", &PlotXY::Y)};
  }
  friend bool operator==(const PlotXY&, const PlotXY&) = default;
};

// The predicted curve and its two limits are separate curves, each with its own X list, so they
// need not share the same frequencies.
struct PlotR {
  PlotXY Pred;
  PlotXY Uln;
  PlotXY Lln;

  static constexpr auto Fields() {
    return std::tuple{json::F("pred", &PlotR::Pred), json::F("uln", &PlotR::Uln),
                      json::F("lln", &PlotR::Lln)};
  }
  friend bool operator==(const PlotR&, const PlotR&) = default;
};

// The limits come in the other order than in PlotR.
struct PlotX {
  PlotXY Pred;
  // The order matters for positional initialisation: {pred, uln, lln}, which is right for PlotR,
  // would compile here too and silently swap the limits, as all three members have the same type.
  PlotXY Lln;
  PlotXY Uln;

  static constexpr auto Fields() {
    return std::tuple{json::F("pred", &PlotX::Pred), json::F("lln", &PlotX::Lln),
                      json::F("uln", &PlotX::Uln)};
  }
  friend bool operator==(const PlotX&, const PlotX&) = default;
};

struct Plots {
  PlotR R;
  // The member X is a set of three curves, not the X list of a PlotXY; the frequencies of the
  // predicted curve are at X.Pred.X.
  PlotX X;

  static constexpr auto Fields() {
    return std::tuple{json::F("r", &Plots::R), json::F("x", &Plots::X)};
  }
  friend bool operator==(const Plots&, const Plots&) = default;
};

// Carries both an upper and a lower limit, unlike the spirometry values below, which have a lower
// one only.
struct FotReferenceValue {
  std::string Model;  // the model that gave the value
  double Sd = 0;
  double Pred = 0;
  double Uln = 0;
  double Lln = 0;

  static constexpr auto Fields() {
    return std::tuple{
        json::F("model", &FotReferenceValue::Model), json::F("sd", &FotReferenceValue::Sd),
        json::F("pred", &FotReferenceValue::Pred), json::F("uln", &FotReferenceValue::Uln),
        json::F("lln", &FotReferenceValue::Lln)};
  }
  // Doubles are compared exactly, without a tolerance, and a NaN in one of them makes the record
  // unequal even to its own copy.
  friend bool operator==(const FotReferenceValue&, const FotReferenceValue&) = default;
};

// R and X by frequency in Hz, the resonance frequency, the reactance areas from 4 and 5 Hz
// and the differences R5 - R15 and R5 - R20.
struct FotReferenceValues {
  // An empty optional means that there is no value at this frequency, so test it before reading.
  // Two empty ones compare equal, but an empty one differs from a FotReferenceValue full of zeros.
  std::optional<FotReferenceValue> R4, R5, R6, R8, R10, R12, R14, R15, R16, R18, R20, R22, R24, R25,
      R26, R35;
  // Has fewer frequencies than R: there is no X16, X18, X22, X24 or X26, so a loop over the R
  // frequencies cannot assume a partner here.
  std::optional<FotReferenceValue> X4, X5, X6, X8, X10, X12, X14, X15, X20, X25, X35;
  std::optional<FotReferenceValue> Fres, Ax4, Ax5, DR5R15, DR5R20;

  static constexpr auto Fields() {
    using V = FotReferenceValues;
    // A new frequency needs both a member above and an entry here. The compiler does not notice a
    // forgotten entry: operator== would still compare the member, but code that walks the table
    // would pass it by.
    return std::tuple{
        json::F("r4", &V::R4),         json::F("r5", &V::R5),        json::F("r6", &V::R6),
        json::F("r8", &V::R8),         json::F("r10", &V::R10),      json::F("r12", &V::R12),
        json::F("r14", &V::R14),       json::F("r15", &V::R15),      json::F("r16", &V::R16),
        json::F("r18", &V::R18),       json::F("r20", &V::R20),      json::F("r22", &V::R22),
        json::F("r24", &V::R24),       json::F("r25", &V::R25),      json::F("r26", &V::R26),
        json::F("r35", &V::R35),       json::F("x4", &V::X4),        json::F("x5", &V::X5),
        json::F("x6", &V::X6),         json::F("x8", &V::X8),        json::F("x10", &V::X10),
        json::F("x12", &V::X12),       json::F("x14", &V::X14),      json::F("x15", &V::X15),
        json::F("x20", &V::X20),       json::F("x25", &V::X25),      json::F("x35", &V::X35),
        json::F("fres", &V::Fres),     json::F("ax4", &V::Ax4),      json::F("ax5", &V::Ax5),
        json::F("dR5R15", &V::DR5R15), json::F("dR5R20", &V::DR5R20)};
  }
  friend bool operator==(const FotReferenceValues&, const FotReferenceValues&) = default;
};

struct FotReferences {
  json::List<ReferenceValuesModels> Models;
  // Qualified because the member name hides the type name inside the struct.
  model::Plots Plots;
  FotReferenceValues Values;

  static constexpr auto Fields() {
    return std::tuple{json::F("models", &FotReferences::Models),
                      json::F("plots", &FotReferences::Plots),
                      json::F("values", &FotReferences::Values)};
  }
  friend bool operator==(const FotReferences&, const FotReferences&) = default;
};

// A value of an LMS equation (L and S of the Box-Cox transform).
struct SpiroReferenceValueLlnLS {
  // In the LMS method a measured y scores z = ((y / M)^L - 1) / (L * S), where M is the median.
  // With L = 1, S = 0.1, M = 4 and y = 3.2 this gives (0.8 - 1) / 0.1 = -2. At L = 0, which is
  // also the default here, the formula divides by zero and the limit ln(y / M) / S takes its
  // place.
  double L = 0;
  double LLN = 0;
  std::string Model;
  double Pred = 0;
  double S = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("l", &SpiroReferenceValueLlnLS::L),
                      json::F("lln", &SpiroReferenceValueLlnLS::LLN),
                      json::F("model", &SpiroReferenceValueLlnLS::Model),
                      json::F("pred", &SpiroReferenceValueLlnLS::Pred),
                      json::F("s", &SpiroReferenceValueLlnLS::S)};
  }
  friend bool operator==(const SpiroReferenceValueLlnLS&,
                         const SpiroReferenceValueLlnLS&) = default;
};

// A value of an equation with a plain standard deviation.
struct SpiroReferenceValueLlnSd {
  double LLN = 0;
  std::string Model;
  double Pred = 0;
  // With a plain deviation the score is z = (y - Pred) / SD: for Pred = 8, SD = 1.2 and y = 6.8 it
  // is -1. The default of 0 cannot be divided by.
  double SD = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("lln", &SpiroReferenceValueLlnSd::LLN),
                      json::F("model", &SpiroReferenceValueLlnSd::Model),
                      json::F("pred", &SpiroReferenceValueLlnSd::Pred),
                      json::F("sd", &SpiroReferenceValueLlnSd::SD)};
  }
  friend bool operator==(const SpiroReferenceValueLlnSd&,
                         const SpiroReferenceValueLlnSd&) = default;
};

// Covers fewer quantities than SpiroValues: FEF25, FEF50, FEV3 and FEV6, for example, have no slot
// here.
struct SpiroReferenceValues {
  std::optional<SpiroReferenceValueLlnLS> Fef2575;
  std::optional<SpiroReferenceValueLlnLS> Fef75;
  std::optional<SpiroReferenceValueLlnLS> Fev1;
  std::optional<SpiroReferenceValueLlnLS> Fvc;
  // The one value with a plain standard deviation; it has no L or S, so generic code over these
  // members must handle it apart.
  std::optional<SpiroReferenceValueLlnSd> Pef;
  std::optional<SpiroReferenceValueLlnLS> RFev1Fvc;  // FEV1/FVC

  static constexpr auto Fields() {
    return std::tuple{json::F("fef2575", &SpiroReferenceValues::Fef2575),
                      json::F("fef75", &SpiroReferenceValues::Fef75),
                      json::F("fev1", &SpiroReferenceValues::Fev1),
                      json::F("fvc", &SpiroReferenceValues::Fvc),
                      json::F("pef", &SpiroReferenceValues::Pef),
                      json::F("rFev1Fvc", &SpiroReferenceValues::RFev1Fvc)};
  }
  friend bool operator==(const SpiroReferenceValues&, const SpiroReferenceValues&) = default;
};

struct SpiroReferences {
  json::List<ReferenceValuesModels> Models;
  SpiroReferenceValues Values;

  static constexpr auto Fields() {
    return std::tuple{json::F("models", &SpiroReferences::Models),
                      json::F("values", &SpiroReferences::Values)};
  }
  friend bool operator==(const SpiroReferences&, const SpiroReferences&) = default;
};

}  // namespace pyra::model
