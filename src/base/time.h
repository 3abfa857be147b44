#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra {

// A point in time that keeps the zone offset it was given in, with nanoseconds.
// The zero value is the zero time, 0001-01-01T00:00:00Z.
struct Time {
  // Seconds since 0001-01-01T00:00:00Z of the UTC instant.
  int64_t seconds = 0;
  int32_t nanos = 0;           // 0..999'999'999
  int32_t offset_seconds = 0;  // east of UTC

  bool IsZero() const { return seconds == 0 && nanos == 0; }
  // Same instant and same offset: what a round trip must keep.
  friend bool operator==(const Time&, const Time&) = default;
  // Same instant, whatever the offset.
  bool SameInstant(const Time& o) const { return seconds == o.seconds && nanos == o.nanos; }

  // The current wall-clock time in UTC ("Z").
  static Time Now();
  // The current wall-clock time with the machine's local offset.
  static Time NowLocal();
  static Time FromUnix(int64_t unix_seconds, int32_t nanos = 0, int32_t offset_seconds = 0);
  int64_t UnixSeconds() const;
  int64_t UnixNanos() const;  // for instants that fit (years 1678..2261)

  // Calendar fields in the time's own offset.
  struct Civil {
    int year, month, day, hour, minute, second;
    int32_t nanos;
  };
  Civil ToCivil() const;
};

// RFC 3339: YYYY-MM-DDTHH:MM:SS[.fraction]("Z"|±HH:MM); 1 to 9 fraction digits.
Result<Time> ParseRfc3339(std::string_view text);
// RFC 3339 with up to nine fraction digits, trailing zeros dropped; "Z" for a zero offset.
std::string FormatRfc3339(const Time& t);
// Always nine fraction digits (log entries, file-name timestamps).
std::string FormatRfc3339Nano9(const Time& t);

}  // namespace pyra
