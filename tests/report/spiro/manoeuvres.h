#pragma once

// Spirometry items made from chosen analysis values, for the report calculations. A value of
// 0 is one the analysis did not compute.

#include <deque>
#include <string>
#include <vector>

#include "model/item_output.h"
#include "report/model/report_types.h"

namespace pyra::report::spiro::testing {

struct Manoeuvre {
  double fev1 = 3.5, fvc = 4.4;
  double ivca = 3.8, ivcb = 3.7;
  double pef = 8.0, fef2575 = 3.5, fef75 = 1.2;
  double fev3 = 4.1, fev6 = 4.35;
  double ve = 80;            // ml
  double mean_dev_res = 30;  // Pa*s/l
  bool plateau = true;
  double fet = 7;  // s, as the sample range at 5 ms
  bool range_excess = false;
};

// The 200 Hz sample range of an expiration lasting `seconds`.
inline model::SpiroTransformedDataIndices expiration(double seconds) {
  return {static_cast<int64_t>(seconds * 200 + 0.5), 0};
}

// A PRE spirometry measurement of a 40-year-old, recorded at 22 C, 1000 mbar and 40 %
// humidity (a BTPS factor of 1.109398).
inline model::MeasurementOutput MakeItem(const Manoeuvre& m) {
  model::MeasurementOutput item;
  item.Mode.IsSpirometry = true;
  item.Mode.IsPre = true;
  item.Vub.Serial = "ZUNO-VUB-000176";
  item.Patient.Age = 40;
  item.Patient.Gender = "M";
  item.Environment.BarometricPressure = {"mbar", false, 1000};
  item.Environment.Humidity = {"PERCENT", 40};
  item.Environment.Temperature = {"CELCIUS", 22};
  model::SpiroValues& v = item.Parameters.Spiro.Values;
  v.FEV1 = {"l", m.fev1};
  v.FVC = {"l", m.fvc};
  v.FEV3 = {"l", m.fev3};
  v.FEV6 = {"l", m.fev6};
  v.IVCA = {"l", m.ivca};
  v.IVCB = {"l", m.ivcb};
  v.PEF = {"l/s", m.pef};
  v.FEF2575 = {"l/s", m.fef2575};
  v.FEF75 = {"l/s", m.fef75};
  v.VE = {"ml", m.ve};
  v.MeanDevRes = {"Pa*s/l", m.mean_dev_res};
  v.Plateau = m.plateau;
  v.RangeExcess = m.range_excess;
  v.FvcIndices = expiration(m.fet);
  return item;
}

// A phase: the items, kept at stable addresses, and the views the calculations take.
class Phase {
 public:
  Phase() = default;
  explicit Phase(const std::vector<Manoeuvre>& manoeuvres) {
    for (const Manoeuvre& m : manoeuvres) Add(MakeItem(m));
  }
  model::MeasurementOutput& Add(model::MeasurementOutput item) {
    items_.push_back(std::move(item));
    views_.push_back(&items_.back());
    return items_.back();
  }
  model::MeasurementOutput& operator[](size_t i) { return items_[i]; }
  const std::vector<report::Item>& views() const { return views_; }
  size_t size() const { return items_.size(); }

 private:
  std::deque<model::MeasurementOutput> items_;
  std::vector<report::Item> views_;
};

}  // namespace pyra::report::spiro::testing
