#pragma once

#include <string>

namespace pyra::calib {

struct Answer {
  int status = 200;
  std::string body;  // JSON on success, the bare error text otherwise
};

// GET /api/v1/calib: a JSON array of every record of the map, each fetched through
// FindCalibrationForDevice (so it may throw pyra::Abort); [] with an object store.
Answer Get();

}  // namespace pyra::calib
