#pragma once

// One simulated item appended to a visit the way the service builds visits: read back from
// the device simulator's JSON, its calibration record added to the process's store (the
// report calculations look devices up there), decoded and calibrated, given its reference
// values when it is a measurement, and analysed. Shared by the report tests and benchmarks.

#include <string_view>
#include <utility>

#include "analysis/fot/fot_values.h"
#include "analysis/fot_reference/fot_reference.h"
#include "analysis/spiro/spiro.h"
#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/transform/transform_data.h"
#include "base/result.h"
#include "calib/store.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"
#include "model/visit.h"

namespace pyra::report::testing {

// A visit without an id yet takes the item's visit id and creation time.
inline Status AnalyseSimulated(model::VisitOutput& visit, const devsim::Simulation& sim) {
  auto text = json::Write(sim.Visit);
  if (!text.ok()) return text.error();
  auto input = json::Read<model::VisitInput>(*text);
  if (!input.ok()) return input.error();
  auto record = json::Read<calib::CalibData>(sim.CalibrationRecord);
  if (!record.ok()) return record.error();
  calib::CalibDataMap map = calib::calibDataMap();
  map.insert_or_assign(record->Serialnumber, *record);
  calib::SetCalibDataMap(std::move(map));

  if (visit.Id.empty()) {
    visit.Id = input->ID;
    visit.CreatedAt = input->CreatedAt;
  }
  bool oscillometry = false;
  if (input->Measurement) {
    oscillometry = input->Measurement->Mode.IsOscillometry;
    visit.Measurements.push_back(model::FromMeasurement(std::move(*input->Measurement)));
  } else if (input->Verification) {
    oscillometry = input->Verification->Mode.IsOscillometry;
    visit.Verifications.push_back(model::FromVerification(std::move(*input->Verification)));
  } else {
    return Error("the simulated visit holds neither a measurement nor a verification");
  }
  auto lookup = [](std::string_view serial) { return calib::FindCalibrationForDevice(serial); };
  PYRA_RETURN_IF_ERROR(transform::TransformData(visit, lookup));
  if (!visit.Measurements.empty()) {
    model::MeasurementOutput& last = visit.Measurements.back();
    if (oscillometry) {
      auto r = fot_reference::CalculateFotReferenceValues(last);
      if (!r.ok()) return r.error();
      last.Parameters.Fot.References = std::move(*r);
    } else {
      auto r = spiro_reference::CalculateSpiroReferenceValues(last);
      if (!r.ok()) return r.error();
      last.Parameters.Spiro.References = std::move(*r);
    }
  }
  auto pages =
      oscillometry ? fot::CalculateFotValues(visit, lookup) : spiro::CalculateSpiroValues(visit);
  return pages.status();
}

}  // namespace pyra::report::testing
