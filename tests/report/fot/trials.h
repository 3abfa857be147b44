#pragma once

// Hand-made FOT trials for the report parameter tests.

#include <deque>
#include <optional>
#include <vector>

#include "model/item_output.h"
#include "report/model/report_types.h"

namespace pyra::report::fot::testing {

// A trial with resistance r5 and reactance x5 at 5 Hz (alike for in, ex and mean), smaller
// magnitudes at 10 and 20 Hz, a resonance frequency and a reactance area; no rate maps.
inline model::MeasurementOutput Trial(double r5, double x5 = -0.12) {
  model::MeasurementOutput m;
  m.Mode.IsOscillometry = true;
  model::FotValues& v = m.Parameters.Fot.Values;
  v.Resistances = {{5, {r5, r5, r5}},
                   {10, {r5 - 0.02, r5 - 0.02, r5 - 0.02}},
                   {20, {r5 - 0.05, r5 - 0.05, r5 - 0.05}}};
  v.Reactances = {
      {5, {x5, x5, x5}}, {10, {x5 / 2, x5 / 2, x5 / 2}}, {20, {x5 / 4, x5 / 4, x5 / 4}}};
  v.Fres = {false, 14};
  v.Ax = {-0.6, -0.4, -0.5};
  m.Parameters.Fot.TransformedData.Frequencies = {{5}, {10}, {20}};
  return m;
}

inline model::MeasurementOutput Patient(double age) {
  model::MeasurementOutput m;
  m.Patient.Age = age;
  m.Patient.AgeDisplay = static_cast<int64_t>(age);
  return m;
}

// Trials that stay where the views into them point.
class Phase {
 public:
  model::MeasurementOutput& Add(model::MeasurementOutput m) {
    trials_.push_back(std::move(m));
    return trials_.back();
  }
  std::vector<Item> Items() const {
    std::vector<Item> out;
    for (const auto& t : trials_) out.push_back(&t);
    return out;
  }

 private:
  std::deque<model::MeasurementOutput> trials_;
};

}  // namespace pyra::report::fot::testing
