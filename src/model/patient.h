/*
 * Describes the person measured, as plain values with a table of JSON names for each record.
 * MeasurementOutput holds a Patient by value and hands out its address, while a verification's
 * view returns nullptr, so code working through the view must test the pointer first.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "json/types.h"
#include "model/units.h"

namespace pyra::model {

struct Ethnicity {
  std::string Label;
  std::string Value;  // "CAUC", "AFR_AM", "NE_ASIA", "SE_ASIA" or "OTHER"

  static constexpr auto Fields() {
    return std::tuple{json::F("label", &Ethnicity::Label), json::F("value", &Ethnicity::Value)};
  }
  friend bool operator==(const Ethnicity&, const Ethnicity&) = default;
};

// Both counts start at 0, so the record alone cannot tell a non-smoker from a patient whose
// smoking was not given.
struct Smoking {
  int64_t CigarettesPerDay = 0;
  int64_t NumberOfYears = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("cigarettesPerDay", &Smoking::CigarettesPerDay),
                      json::F("numberOfYears", &Smoking::NumberOfYears)};
  }
  friend bool operator==(const Smoking&, const Smoking&) = default;
};

struct Patient {
  double Age = 0;          // years with fraction; picks the reference models
  int64_t AgeDisplay = 0;  // whole years
  // The type is qualified because the member has the same name and would otherwise hide it inside
  // the struct; Smoking below needs the same.
  model::Ethnicity Ethnicity;
  std::string Gender;  // "M" or "F"
  model::Smoking Smoking;
  ValueCentimeter Height;
  ValueKilogram Weight;
  std::string Id;

  static constexpr auto Fields() {
    return std::tuple{json::F("age", &Patient::Age),
                      json::F("ageDisplay", &Patient::AgeDisplay),
                      json::F("ethnicity", &Patient::Ethnicity),
                      json::F("gender", &Patient::Gender),
                      json::F("smoking", &Patient::Smoking),
                      json::F("height", &Patient::Height),
                      json::F("weight", &Patient::Weight),
                      json::F("id", &Patient::Id)};
  }
  friend bool operator==(const Patient&, const Patient&) = default;
};

}  // namespace pyra::model
