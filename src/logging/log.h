#pragma once

#include <string_view>

namespace pyra::logging {

// One log entry: printed on standard output and, with the local provider, appended
// encrypted to the current log file. A failure of the writer throws pyra::Abort.
void Info(std::string_view function_name, std::string_view message);
void Warning(std::string_view function_name, std::string_view message);
void Error(std::string_view function_name, std::string_view message);

}  // namespace pyra::logging
