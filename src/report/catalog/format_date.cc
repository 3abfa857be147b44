/*
 * Expands a date layout in one pass over its characters, writing numbers padded with zeros.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "report/catalog/catalog.h"

namespace pyra::report {
namespace {

// The digits are a minimum width: 7 in two digits gives "07", while a longer number is written
// whole.
void appendNumber(std::string& out, int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  out += buf;
}

}  // namespace

std::string FormatDate(std::string_view layout, const Time& t) {
  const Time::Civil c = t.ToCivil();
  std::string out;
  out.reserve(layout.size() + 8);
  for (size_t i = 0; i < layout.size(); ++i) {
    // Testing for the last character here keeps layout[i + 1] below in range.
    if (layout[i] != '%' || i + 1 == layout.size()) {
      out += layout[i];
      continue;
    }
    switch (layout[i + 1]) {
      case 'Y': appendNumber(out, c.year, 4); break;
      case 'm': appendNumber(out, c.month, 2); break;
      case 'd': appendNumber(out, c.day, 2); break;
      case 'H': appendNumber(out, c.hour, 2); break;
      case 'M': appendNumber(out, c.minute, 2); break;
      case 'S': appendNumber(out, c.second, 2); break;
      case '%': out += '%'; break;
      default:
        out += layout[i];
        continue;  // not a directive: the next character is copied on its own
    }
    // Skips the directive letter, which the continue above avoids: "%q" is copied whole.
    ++i;
  }
  return out;
}

}  // namespace pyra::report
