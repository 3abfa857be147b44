#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/result.h"
#include "json/types.h"

namespace pyra::logging {

// One log entry: printed on standard output and, with the local provider, appended
// encrypted to the current log file. Entries are written amid code that cannot return the
// writer's failure (WriteEntry's error): it throws pyra::Abort with its text instead.
void Info(std::string_view function_name, std::string_view message);
void Warning(std::string_view function_name, std::string_view message);
void Error(std::string_view function_name, std::string_view message);

// One entry as it is kept in the log files.
struct LogStruct {
  std::string Date;  // local time, RFC 3339 with up to nine fraction digits
  std::string FunctionName;
  std::string Message;
  std::string Level;  // "info", "warning" or "error"

  static constexpr auto Fields() {
    return std::tuple{json::F("Date", &LogStruct::Date),
                      json::F("FunctionName", &LogStruct::FunctionName),
                      json::F("Message", &LogStruct::Message), json::F("Level", &LogStruct::Level)};
  }
  friend bool operator==(const LogStruct&, const LogStruct&) = default;
};

// What a request or its failure puts into an entry is cut, so that a client cannot make an
// entry (each one stored) as large as its request: a request's method, target or header
// value to kMaxLoggedRequestText bytes, every message (error texts, stacks) to
// kMaxLogMessage bytes.
inline constexpr size_t kMaxLoggedRequestText = 256;
inline constexpr size_t kMaxLogMessage = 16384;

// The text itself when it has at most max bytes; else its first max bytes or fewer, ending
// on a whole UTF-8 character, followed by "... (N bytes)" with its full length N.
std::string Clip(std::string_view text, size_t max);

// Log files hold at most one entry beyond this size; the next entry starts a new file.
inline constexpr int64_t kMaxLogFileSize = 1'000'000;

// Writes one entry with the given date, its message cut to kMaxLogMessage bytes (Clip). With
// the local provider the entry goes, encrypted, as one line to the newest file of the logging
// folder while that file holds at most kMaxLogFileSize bytes; otherwise it starts a new file
// that sorts after every other: the day of the entry (YYYY-MM-DD) or, when that name is taken,
// the newest name followed by a six-digit sequence number (YYYY-MM-DD.000001, .000002, ...).
// The folder is listed at the first entry only (again when the newest file has gone or a
// write failed): files put there by others meanwhile are not looked for. Entries are never
// lost: a failure to encode or encrypt the entry or to list, size or write the files is the
// error.
Status WriteEntry(std::string_view date, std::string_view function_name, std::string_view message,
                  std::string_view level);
// WriteEntry with the current local time.
Status WriteEntryNow(std::string_view function_name, std::string_view message,
                     std::string_view level);

// The folder of the log files.
const std::string& LoggingBucket();

}  // namespace pyra::logging
