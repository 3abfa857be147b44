/*
 * Stores the spirometry results of a measurement or a verification in one flat record,
 * SpiroValues, built from small records for a quantity with its unit, a score and an index range.
 * The item's view returns it by reference through GetSpiroValues, and the analysis fills it in
 * place. Members that do not apply to the kind of item simply keep their defaults.
 */
#pragma once

// The spirometry values of an item. A quantity the analysis did not compute keeps the value
// 0, which the report calculations read as absent.

#include <cstdint>
#include <string>
#include <tuple>

#include "json/types.h"

namespace pyra::model {

struct SpiroValue {
  std::string Unit;  // "l", "l/s", "ml", "ms", "Pa" or "Pa*s/l"
  // Since 0 stands for absent, a true result of 0 cannot be told from a missing one. The reference
  // values use std::optional instead, so the test for absence differs between the two.
  double Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &SpiroValue::Unit), json::F("value", &SpiroValue::Value)};
  }
  friend bool operator==(const SpiroValue&, const SpiroValue&) = default;
};

struct SpiroScore {
  int64_t Value = 0;
  // Starts at 0, so check it before dividing Value by it to get a share of the maximum.
  int64_t Max = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("value", &SpiroScore::Value), json::F("max", &SpiroScore::Max)};
  }
  friend bool operator==(const SpiroScore&, const SpiroScore&) = default;
};

// A range of sample indices in a segment.
struct SpiroTransformedDataIndices {
  // End comes before Start, so positional initialisation reads backwards: {0, 250} sets End = 0
  // and Start = 250. Naming the members avoids the mix-up.
  int64_t End = 0;
  int64_t Start = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("end", &SpiroTransformedDataIndices::End),
                      json::F("start", &SpiroTransformedDataIndices::Start)};
  }
  friend bool operator==(const SpiroTransformedDataIndices&,
                         const SpiroTransformedDataIndices&) = default;
};

struct SpiroValues {
  SpiroValue FEF25;
  SpiroValue FEF2575;
  SpiroValue FEF50;
  SpiroValue FEF75;
  SpiroValue FEV1;
  SpiroValue FEV3;
  SpiroValue FEV6;
  SpiroValue FVC;
  // The default range 0 to 0 looks like one at the first sample, so check that FVC is not 0 before
  // relying on it. The range does not record which segment it refers to.
  SpiroTransformedDataIndices FvcIndices;  // the forced manoeuvre
  SpiroValue HT;
  SpiroValue IVCA;
  SpiroTransformedDataIndices IvcaIndices;
  SpiroValue IVCB;
  SpiroTransformedDataIndices IvcbIndices;
  SpiroValue MeanDevRes;
  SpiroValue P1L;
  SpiroValue PEF;
  SpiroValue PEF1L;
  // False covers both a plateau that was not found and a manoeuvre that was not analysed.
  bool Plateau = false;
  SpiroValue RT;
  SpiroScore Score;
  SpiroValue TR;
  SpiroValue TTPEF;
  SpiroValue TZ;
  SpiroValue VE;
  // Volume[s][i] is sample i of segment s, the same nesting as the Flow list in
  // SpiroTransformedData.
  json::List<json::List<double>> Volume;  // litres, one list per segment
  bool RangeExcess = false;
  int64_t StrokesIn = 0;  // verification stroke counts
  int64_t StrokesOut = 0;

  // The JSON names are written out by hand and not derived from the members: "rangeexcess" is all
  // lower case, while "StrokesIn" and "StrokesOut" start with a capital. Changing a spelling
  // changes the document's format.
  static constexpr auto Fields() {
    return std::tuple{json::F("fef25", &SpiroValues::FEF25),
                      json::F("fef2575", &SpiroValues::FEF2575),
                      json::F("fef50", &SpiroValues::FEF50),
                      json::F("fef75", &SpiroValues::FEF75),
                      json::F("fev1", &SpiroValues::FEV1),
                      json::F("fev3", &SpiroValues::FEV3),
                      json::F("fev6", &SpiroValues::FEV6),
                      json::F("fvc", &SpiroValues::FVC),
                      json::F("fvcIndices", &SpiroValues::FvcIndices),
                      json::F("ht", &SpiroValues::HT),
                      json::F("ivca", &SpiroValues::IVCA),
                      json::F("ivcaIndices", &SpiroValues::IvcaIndices),
                      json::F("ivcb", &SpiroValues::IVCB),
                      json::F("ivcbIndices", &SpiroValues::IvcbIndices),
                      json::F("meanDevRes", &SpiroValues::MeanDevRes),
                      json::F("p1l", &SpiroValues::P1L),
                      json::F("pef", &SpiroValues::PEF),
                      json::F("pef1l", &SpiroValues::PEF1L),
                      json::F("plateau", &SpiroValues::Plateau),
                      json::F("rt", &SpiroValues::RT),
                      json::F("score", &SpiroValues::Score),
                      json::F("tr", &SpiroValues::TR),
                      json::F("ttpef", &SpiroValues::TTPEF),
                      json::F("tz", &SpiroValues::TZ),
                      json::F("ve", &SpiroValues::VE),
                      json::F("volume", &SpiroValues::Volume),
                      json::F("rangeexcess", &SpiroValues::RangeExcess),
                      json::F("StrokesIn", &SpiroValues::StrokesIn),
                      json::F("StrokesOut", &SpiroValues::StrokesOut)};
  }
  friend bool operator==(const SpiroValues&, const SpiroValues&) = default;
};

}  // namespace pyra::model
