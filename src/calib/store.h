#pragma once

// The calibration records of the devices. With the local provider they are held in memory
// for the life of the process: the embedded records, overridden at start-up by the records
// inside the override archives of the calibration folder. With an object store every
// lookup reads the device's file from the calibration folder.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calib/calib_data.h"
#include "storage/provider.h"

namespace pyra::calib {

using CalibDataMap = std::map<std::string, CalibData, std::less<>>;

// The embedded records (folder "calibdata", in name order), then the override archives.
// Fails with the first failure's message.
Result<CalibDataMap> getCalibDataMap();

// Applies the override archives of the calibration folder to `map`: every object there is
// the base64 text of a zip archive of JSON records; objects in listing order, entries in
// archive order, folders skipped, a later record of a serial replacing an earlier one.
// On failure `map` may hold part of the archives.
Status getExternalCalibData(CalibDataMap& map);

// Start-up: with the local provider loads the map for the process; with an object store
// leaves it empty. Call once before the server listens; a failure must end the start.
Status InitCalibDataMap();

// The map of the process: written only before the server listens, read-only afterwards.
const CalibDataMap& calibDataMap();
void SetCalibDataMap(CalibDataMap map);

// The record of a device serial, from the map (local provider) or from the object
// "<calibration folder>\<serial>.json" (object store). A device without a record fails
// with "no calibration data found for device <serial>"; so does a serial holding a path
// separator, and an object that cannot be read (logged).
Result<CalibData> LookupCalibration(std::string_view serial);
// The object-store lookup on a given provider.
Result<CalibData> LookupCalibration(std::string_view serial, storage::Provider& store);

// LookupCalibration for the analyses and the reports, whose callers have no error path for
// it: a failure throws pyra::Abort with the lookup's message.
CalibData FindCalibrationForDevice(std::string_view serial);

// The lookup's failure for a device without a record, and whether a failure's text is that
// one: an expected failure, which a recovery point logs in one line (the text names the
// serial) rather than with the stack of a fault.
std::string MissingCalibrationText(std::string_view serial);
bool IsMissingCalibrationText(std::string_view text);

}  // namespace pyra::calib
