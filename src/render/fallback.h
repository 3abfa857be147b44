#pragma once

#include <string>

namespace pyra::render {

// The built-in one-page report that says the report cannot be made, as base64 text
// (standard alphabet, padded), ready to be placed into Results.report. Made once.
const std::string& fallbackReport();

}  // namespace pyra::render
