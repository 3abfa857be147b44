/*
 * Takes each item from its raw packet to calibrated pressure, flow and time series.
 * processMeasurement collects the whole result of one item in a transformedMeasurement without
 * touching the item, and TransformData moves it into the visit only on success, so a failing item
 * is never half written. The calibration record is fetched through the lookup passed in; an
 * exception it throws is not caught here.
 */
#include "analysis/transform/transform_data.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "analysis/numeric/items.h"
#include "calib/store.h"

namespace pyra::transform {

namespace {

// The pointer leads into the item's own packet list, so it is valid only while that list is
// unchanged; null means neither command was found.
const model::BleRaw* dataPacket(const model::Vub& vub) {
  for (const model::BleRaw& packet : vub.Ble.Raw) {
    if (packet.CmdID == "011" || packet.CmdID == "012") return &packet;
  }
  return nullptr;
}

// Moves the inner vectors out of `lists`, so each series can be converted only once.
json::List<json::List<double>> toLists(std::vector<std::vector<double>>& lists) {
  json::List<json::List<double>> out = json::List<json::List<double>>::Empty();
  out.reserve(lists.size());
  for (auto& l : lists) out.push_back(json::List<double>(std::move(l)));
  return out;
}

}  // namespace

Result<transformedMeasurement> processMeasurement(const model::MeasurementOrVerification& item,
                                                  const CalibLookup& lookup) {
  const model::Vub& vub = item.GetVub();
  const model::BleRaw* packet = dataPacket(vub);
  if (packet == nullptr) return Error("Did not find the 011 or 012 data package");
  if (packet->ChecksumApp != packet->ChecksumPeripheral) {
    return Error(fmt::format("ERROR: BLE checksum failure: checksumApp='{}' checksumPeripheral='{}",
                             packet->ChecksumApp, packet->ChecksumPeripheral));
  }
  // Integer division drops the remainder: a Data size of 439 gives 10 + 2 = 12, the same as 400.
  // The two checksums agreeing with each other is therefore not enough, they must also match the
  // packet's length.
  const int64_t blocks = static_cast<int64_t>(packet->Data.size() / 40) + 2;
  if (packet->ChecksumApp != blocks) {
    return Error(fmt::format("ERROR: BLE checksum failure: checksumApp='{}' checksum from RAW='{}",
                             packet->ChecksumApp, blocks));
  }

  auto decoded = transform(packet->Data, vub.Technical);
  if (!decoded.ok()) return decoded.error();
  // After decoding, so a broken packet is reported even for a device without a record.
  const calib::CalibData calibration = lookup(vub.Serial);

  transformedMeasurement out;
  out.CalibrationDate = calibration.CreatedAt;
  out.CalibrationID = calibration.ID;
  out.Limits = decoded->Limits;
  const model::Environment& measured = item.GetEnvironment();
  // Each segment is calibrated in place before its series are moved out. The calibration gets the
  // environment as measured; the corrected one is worked out further down.
  for (numeric::TimeSeries& segment : decoded->Segments) {
    PYRA_RETURN_IF_ERROR(calibrateTimeSeries(segment, calibration, measured));
    out.Pressure.push_back(std::move(segment.Pressure));
    out.Flow.push_back(std::move(segment.Flow));
    out.Time.push_back(std::move(segment.Time));
  }

  // Still the decoded count: the loop above emptied the series inside the segments but removed no
  // segment.
  const int64_t segments = static_cast<int64_t>(decoded->Segments.size());
  if (item.GetMode().IsOscillometry) {
    const model::MoqMedical& stimulus = item.GetMoq().Medical;
    // A segment whose amplitudes are all 0 keeps an empty list and still counts, so three
    // frequency lists require three decoded segments.
    auto frequencies = dropZeroAmplitueFrequencies(stimulus.Amplitudes, stimulus.Frequencies);
    if (!frequencies.ok()) return frequencies.error();
    const int64_t expected = static_cast<int64_t>(frequencies->size());
    if (segments != expected) {
      return Error(fmt::format(
          "ERROR: The number of transformed data segments is {} while {} are expected for this "
          "FOT!",
          segments, expected));
    }
    out.Frequencies = std::move(*frequencies);
  } else if (segments != 1) {
    return Error(fmt::format(
        "ERROR: The number of transformed data segments is {} while 1 is expected for spiro!",
        segments));
  }

  // The humidity correction is an absolute value, not an offset.
  out.CalibratedEnvironment = measured;
  // The temperature correction is an offset: 22.5 measured with a correction of -0.5 gives 22.0.
  out.CalibratedEnvironment.Temperature.Value += calibration.EnvironmentCorr.Temperature.Value;
  out.CalibratedEnvironment.Humidity.Value = calibration.EnvironmentCorr.Humidity.Value;
  // Humidity is optional and is tested only when present, as dereferencing an unset one would be
  // undefined.
  if (!std::isfinite(out.CalibratedEnvironment.Temperature.Value) ||
      (out.CalibratedEnvironment.Humidity.Value &&
       !std::isfinite(*out.CalibratedEnvironment.Humidity.Value))) {
    return Error("ERROR: The calibrated environment holds a number that is not finite");
  }
  return out;
}

Status TransformData(model::VisitOutput& visit, const CalibLookup& lookup) {
  auto items =
      numeric::GetMeasurementsToProcess(visit, [](const model::MeasurementMode&) { return true; });
  // The items are pointers, so the writes below land in the visit itself.
  for (model::MeasurementOrVerification* item : items) {
    auto result = processMeasurement(*item, lookup);
    if (!result.ok()) return result.error();
    transformedMeasurement& t = *result;
    const model::Calibration calibration{t.CalibrationDate, t.CalibrationID};
    if (item->GetMode().IsOscillometry) {
      // The fields are filled by position, and flow, pressure and time have the same list type: a
      // swapped order would compile and mix up the series.
      item->GetFotTransformedData() = model::FotTransformedData{
          calibration,         t.Limits,       toLists(t.Flow), std::move(t.Frequencies),
          toLists(t.Pressure), toLists(t.Time)};
    } else {
      item->GetSpiroTransformedData() = model::SpiroTransformedData{
          calibration, t.Limits, toLists(t.Flow), toLists(t.Pressure), toLists(t.Time)};
    }
    item->GetCalibratedEnvironment() = std::move(t.CalibratedEnvironment);
  }
  return Status();
}

Status TransformData(model::VisitOutput& visit) {
  return TransformData(
      visit, [](std::string_view serial) { return calib::FindCalibrationForDevice(serial); });
}

}  // namespace pyra::transform
