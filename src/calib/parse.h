#pragma once

#include <string_view>

#include "base/result.h"
#include "calib/calib_data.h"
#include "calib/validate.h"

namespace pyra::calib {

// Decodes one JSON record and validates it; `name` only goes into the messages. Fails with
// "error parsing calibration data for <name>: <cause>" or
// "error validating calibration data for <name>: <failed fields>".
Result<CalibData> parseCalibData(std::string_view name, std::string_view bytes);

}  // namespace pyra::calib
