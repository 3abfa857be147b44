#pragma once

// The embedded table of water-vapour saturation pressures behind the BTPS factor, decoded
// once when the service starts.

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::report::spiro {

// Saturation pressure (Pa) by temperature key: the whole degrees from -10 to 50 C, each
// written with one decimal ("-10.0" ... "0.0" ... "50.0").
using WaterVapourTable = std::map<std::string, double>;

// Reads a table: a JSON object holding exactly those 61 keys, each once, each with a finite
// positive number.
Result<WaterVapourTable> DecodeWaterVapourTable(std::string_view json);

// Decodes and checks the embedded table once per process; the error names the file. The
// service's start calls it before it listens, so no visit meets a broken table.
Status LoadWaterVapourTable();

}  // namespace pyra::report::spiro
