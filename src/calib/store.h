#pragma once

// The calibration records of the devices. With the local provider they are held in memory
// for the life of the process: the embedded records, overridden at start-up by the records
// inside the override archives of the calibration folder. With an object store every
// lookup reads the device's file from the calibration folder.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "calib/calib_data.h"
#include "storage/provider.h"

namespace pyra::calib {

using CalibDataMap = std::map<std::string, CalibData, std::less<>>;

// The embedded records (folder "calibdata", in name order), then the override archives.
// Throws pyra::Abort on any failure.
CalibDataMap getCalibDataMap();

// Applies the override archives of the calibration folder to `map`: every object there is
// the base64 text of a zip archive of JSON records; objects in listing order, entries in
// archive order, folders skipped, a later record of a serial replacing an earlier one.
// Throws pyra::Abort on any failure.
void getExternalCalibData(CalibDataMap& map);

// Start-up: with the local provider loads the map for the process; with an object store
// leaves it empty. Call once before the server listens. Throws pyra::Abort on any failure.
void InitCalibDataMap();

// The map of the process: written only before the server listens, read-only afterwards.
const CalibDataMap& calibDataMap();
void SetCalibDataMap(CalibDataMap map);

// The record of a device serial, from the map (local provider) or from the object
// "<calibration folder>\<serial>.json" (object store). A device without a record throws
// pyra::Abort("no calibration data found for device <serial>"); so does every other failure.
CalibData FindCalibrationForDevice(std::string_view serial);
// The object-store lookup on a given provider.
CalibData FindCalibrationForDevice(std::string_view serial, storage::Provider& store);

}  // namespace pyra::calib
