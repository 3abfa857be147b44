/*
 * Builds the calibration listing as one JSON array, joining the encoded records by hand.
 */
#include "calib/route.h"

#include "calib/store.h"
#include "json/codec.h"

namespace pyra::calib {

Answer Get() {
  std::string body = "[";
  bool first = true;
  for (const auto& entry : calibDataMap()) {
    if (!first) body.push_back(',');
    first = false;
    CalibData record = FindCalibrationForDevice(entry.first);
    // On failure the partly built array is dropped for the error text.
    if (Status s = json::WriteTo(body, record); !s.ok()) return {500, s.message()};
  }
  body.push_back(']');
  return {200, std::move(body)};
}

}  // namespace pyra::calib
