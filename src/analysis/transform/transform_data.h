#pragma once

// The first analysis step of both pipelines: decodes and calibrates the raw data packet of
// each item to process and writes the item's transformed data and calibrated environment.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "analysis/transform/calibrate.h"
#include "analysis/transform/decode.h"
#include "analysis/transform/frequencies.h"
#include "base/result.h"
#include "base/time.h"
#include "calib/calib_data.h"
#include "model/environment.h"
#include "model/measurement_or_verification.h"
#include "model/transformed_data.h"
#include "model/visit.h"

namespace pyra::transform {

// The calibration record of a VUB serial. May throw pyra::Abort, as the store's lookup does
// for a device without a record.
using CalibLookup = std::function<calib::CalibData(std::string_view serial)>;

// One item decoded and calibrated, held between processMeasurement and TransformData.
struct transformedMeasurement {
  model::Environment CalibratedEnvironment;
  std::vector<std::vector<double>> Pressure;  // Pa, one list per segment
  std::vector<std::vector<double>> Flow;      // l/s
  std::vector<std::vector<double>> Time;      // ms
  pyra::Time CalibrationDate;
  std::string CalibrationID;
  model::SensorLimits Limits;
  IntLists Frequencies;  // FOT items only: per segment, ascending Hz
};

// Decodes the item's first "011" or "012" packet, checks its checksums, calibrates every
// segment with the device's record and checks the segment count against the item's kind.
Result<transformedMeasurement> processMeasurement(const model::MeasurementOrVerification& item,
                                                  const CalibLookup& lookup);

// For each item GetMeasurementsToProcess chooses (every mode accepted): processMeasurement,
// then the item's FOT (oscillometry) or spirometry transformed data is replaced whole and its
// calibrated environment set. Stops at the first error and returns it unchanged; earlier
// items keep what was written for them.
Status TransformData(model::VisitOutput& visit, const CalibLookup& lookup);
// The same with the calibration store's lookup (calib::FindCalibrationForDevice).
Status TransformData(model::VisitOutput& visit);

}  // namespace pyra::transform
