#pragma once

// Visits built from the device simulator the way the service builds them: each item is
// appended as it would arrive, decoded and calibrated, given its reference values when it is
// a measurement, and analysed. The simulator's calibration records are installed as the
// process's calibration store for the life of the fixture, since the report calculations
// look devices up there.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "analysis/fot/fot_values.h"
#include "analysis/fot_reference/fot_reference.h"
#include "analysis/spiro/spiro.h"
#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/transform/transform_data.h"
#include "base/abort.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"
#include "model/visit.h"

namespace pyra::report::testing {

class SimulatedVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = cfg::Get();
    cfg::Config c = saved_;
    c.App.StorageProvider = "local";
    cfg::Set(c);
    calib::SetCalibDataMap({});
  }
  void TearDown() override {
    calib::SetCalibDataMap({});
    cfg::Set(saved_);
  }

  // The calibration record the service would find for a serial.
  calib::CalibData Lookup(std::string_view serial) const {
    return calib::FindCalibrationForDevice(serial);
  }

  // Appends the simulated item to `visit` and runs the analysis steps of the service on it.
  void Add(model::VisitOutput& visit, const Result<devsim::Simulation>& sim) {
    ASSERT_TRUE(sim.ok()) << sim.message();
    auto text = json::Write(sim->Visit);
    ASSERT_TRUE(text.ok()) << text.message();
    auto input = json::Read<model::VisitInput>(*text);
    ASSERT_TRUE(input.ok()) << input.message();
    auto record = json::Read<calib::CalibData>(sim->CalibrationRecord);
    ASSERT_TRUE(record.ok()) << record.message();
    calib::CalibDataMap map = calib::calibDataMap();
    map.insert_or_assign(record->Serialnumber, *record);
    calib::SetCalibDataMap(std::move(map));

    if (visit.Id.empty()) visit.Id = input->ID;
    bool oscillometry = false;
    if (input->Measurement) {
      oscillometry = input->Measurement->Mode.IsOscillometry;
      visit.Measurements.push_back(model::FromMeasurement(std::move(*input->Measurement)));
    } else {
      ASSERT_TRUE(input->Verification.has_value());
      oscillometry = input->Verification->Mode.IsOscillometry;
      visit.Verifications.push_back(model::FromVerification(std::move(*input->Verification)));
    }
    auto lookup = [this](std::string_view serial) { return Lookup(serial); };
    const Status t = transform::TransformData(visit, lookup);
    ASSERT_TRUE(t.ok()) << t.message();
    if (!visit.Measurements.empty()) {
      model::MeasurementOutput& last = visit.Measurements.back();
      if (oscillometry) {
        auto r = fot_reference::CalculateFotReferenceValues(last);
        ASSERT_TRUE(r.ok()) << r.message();
        last.Parameters.Fot.References = std::move(*r);
      } else {
        auto r = spiro_reference::CalculateSpiroReferenceValues(last);
        ASSERT_TRUE(r.ok()) << r.message();
        last.Parameters.Spiro.References = std::move(*r);
      }
    }
    auto pages = oscillometry ? fot::CalculateFotValues(visit, lookup)
                              : spiro::CalculateSpiroValues(visit);
    ASSERT_TRUE(pages.ok()) << pages.message();
  }

 private:
  cfg::Config saved_;
};

}  // namespace pyra::report::testing
