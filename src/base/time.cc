/*
 * Converts between UTC instants counted in seconds from 0001-01-01, calendar fields and RFC 3339
 * text. Parsing turns the fields into a day number and subtracts the offset to get the instant;
 * formatting adds the offset back and splits the day number into fields again. Both directions
 * rest on a pair of day-count functions that start the year in March, so that a leap day comes
 * last.
 */
#include "base/time.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace pyra {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the previous year: 1970-01-01 works with y
  // 1969, era 4, yoe 369, doy 306 and doe 135080, which gives day 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down and keep yoe
  // in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: day 0 becomes doe 135080, yoe 369, doy 306 and mp 10, hence
// 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing; without the last term, the final day of an era (doe
  // 146096) would land in year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Seconds from 0001-01-01 to 1970-01-01.
constexpr int64_t kUnixToInternal = 62135596800;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, as it indexes the table; ParseRfc3339 tests the month first.
int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Bounds are checked here, and out is written only on success.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::string Format(const Time& t, bool all_nine) {
  Time::Civil c = t.ToCivil();
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (all_nine) {
    out += fmt::format(".{:09d}", c.nanos);
  } else if (c.nanos != 0) {
    // 120000000 ns prints as .12; the zero padding before trimming keeps 5000000 at .005.
    std::string frac = fmt::format("{:09d}", c.nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (t.offset_seconds == 0) {
    out += "Z";
  } else {
    int off = t.offset_seconds;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
  }
  return out;
}

}  // namespace

Time Time::FromUnix(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds) {
  return Time{unix_seconds + kUnixToInternal, nanos, offset_seconds};
}

int64_t Time::UnixSeconds() const { return seconds - kUnixToInternal; }
int64_t Time::UnixNanos() const { return UnixSeconds() * 1'000'000'000 + nanos; }

Time Time::Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromUnix(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), 0);
}

Time Time::NowLocal() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm lt;
  localtime_r(&ts.tv_sec, &lt);
  return FromUnix(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), static_cast<int32_t>(lt.tm_gmtoff));
}

Time::Civil Time::ToCivil() const {
  int64_t local = seconds + offset_seconds;
  int64_t days = local / 86400;
  int64_t rem = local % 86400;
  // A negative remainder is moved into the previous day: local -1 becomes day -1 at 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  Civil c{};
  CivilFromDays(days - kUnixToInternal / 86400, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.nanos = nanos;
  return c;
}

Result<Time> ParseRfc3339(std::string_view s) {
  auto bad = [&] { return Error("time \"" + std::string(s) + "\" is not RFC 3339"); };
  int year, month, day, hour, minute, second;
  // 20 is the length of the shortest form, ending in Z, and lets the fixed positions up to s[19]
  // be read without further tests.
  if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, month) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) ||
      s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second)) {
    return bad();
  }
  // The month is tested before DaysIn uses it as an index; a leap second (:60) is refused.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return bad();
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (s[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return bad();
    // Pads to nine digits, so .5 gives 500000000.
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? s[start + i] - '0' : 0);
  }
  // A fraction may run to the end of the text, leaving no zone to read.
  if (pos >= s.size()) return bad();
  int32_t offset = 0;
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    // -05:30 gives -19800; -00:00 gives 0 and is later printed as Z.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return Time{local - offset + kUnixToInternal, nanos, offset};
}

std::string FormatRfc3339(const Time& t) { return Format(t, false); }
std::string FormatRfc3339Nano9(const Time& t) { return Format(t, true); }

}  // namespace pyra
