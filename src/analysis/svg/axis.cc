/*
 * Computes the numeric side of a plot axis: the value range, a round tick step, the tick positions
 * and their texts. valueRange supplies the limits that axisTicks takes; axisTicks gets its spacing
 * from tickStep and its texts from tickLabel, which applies roundLabelOnce until the text would
 * stray too far from the value. The functions keep no state between calls.
 */
#include "analysis/svg/axis.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pyra::svg {

void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  // Fixed notation of the largest double needs 309 digits.
  char buf[400];
  // Tiny values need more room than huge ones, as fixed notation writes out their leading zeros:
  // 5e-324 takes 326 characters.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

std::string formatNumber(double v) {
  std::string s;
  appendNumber(s, v);
  return s;
}

dataRange valueRange(std::span<const Series> series) {
  dataRange r;
  for (const Series& s : series) {
    for (const Point& p : s.points) {
      if (!isPlottable(p)) continue;
      // The range starts as 0 to 0, so xmin <= 0 <= xmax holds throughout and one value cannot
      // extend both ends; that makes the else branch enough.
      if (p.x < r.xmin) {
        r.xmin = p.x;
      } else if (p.x > r.xmax) {
        r.xmax = p.x;
      }
      if (p.y < r.ymin) {
        r.ymin = p.y;
      } else if (p.y > r.ymax) {
        r.ymax = p.y;
      }
    }
  }
  auto widen = [](double& min, double& max) {
    // Taken before either end moves, so both get the same margin: 0 to 10 becomes -0.5 to 10.5.
    const double d = std::fabs(max - min);
    if (d == 0) {
      min = -1;
      max = 1;
      return;
    }
    min = min - 0.05 * d;
    max = max + 0.05 * d;
  };
  widen(r.xmin, r.xmax);
  widen(r.ymin, r.ymax);
  return r;
}

double tickStep(double width) {
  if (!(width > 0) || !std::isfinite(width)) return 0;
  const double target = width / 7;
  double step = 1;
  // A candidate wins while it is not farther from the target than the current step.
  auto take = [&](double c) {
    if (!(c > 0) || !std::isfinite(c)) return false;
    // Only a strictly greater distance loses, so the later candidate wins a tie: for width 10.5
    // the target is 1.5, and 2 replaces 1.
    if (std::fabs(c - target) > std::fabs(step - target)) return false;
    step = c;
    return true;
  };
  // Candidates move steadily away from 1, so the first refusal ends the search. Width 2.2 has the
  // target 0.314: 1, 0.5 and 0.25 are taken, 0.2 is farther off and 0.25 stays. Width 11 has the
  // target 1.571 and ends at 2.
  if (width < 7) {
    static constexpr double kM[] = {1, 2, 4, 5};
    double p = 1;
    // 1/10^i underflows to 0 before i reaches 400, which ends the walk.
    for (int i = 0; i < 400; ++i, p *= 10) {
      for (double m : kM) {
        if (!take(1 / (p * m))) return step;
      }
    }
  } else {
    static constexpr double kM[] = {1, 2, 5};
    double p = 1;
    for (int i = 0; i < 400; ++i, p *= 10) {
      for (double m : kM) {
        if (!take(p * m)) return step;
      }
    }
  }
  return step;
}

std::vector<axisTick> axisTicks(double min, double max) {
  std::vector<axisTick> ticks;
  const double width = std::fabs(max - min);
  const double step = tickStep(width);
  if (step == 0 || !std::isfinite(min) || !std::isfinite(max)) return ticks;
  const double tolerance = width / 100;
  double t = std::ceil(min / step) * step;
  for (int n = 0; t <= max && n < kMaxTicks; ++n) {
    // ceil of a small negative ratio is minus zero; the axis reads 0 there, not -0.
    const double value = t + 0.0;
    ticks.push_back({value, tickLabel(value, tolerance)});
    const double next = t + step;
    // Beside a large t a small step can vanish in rounding, and the same tick would then repeat up
    // to the cap.
    if (!(next > t)) break;
    t = next;
  }
  return ticks;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The integer part of a decimal text, one further from zero.
std::string awayFromZero(std::string_view int_part) {
  const bool negative = !int_part.empty() && int_part[0] == '-';
  std::string digits(negative ? int_part.substr(1) : int_part);
  if (digits.empty()) digits = "0";
  int i = static_cast<int>(digits.size()) - 1;
  for (; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      break;
    }
    digits[i] = '0';
  }
  // Every digit was a 9 and is now 0, so the number grows by one place: "-99" becomes "-100".
  if (i < 0) digits.insert(digits.begin(), '1');
  return negative ? "-" + digits : digits;
}

}  // namespace

std::string roundLabelOnce(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos || text.back() == '.') return std::string(text);
  const size_t last = text.size() - 1;
  if (!isDigit(text[last])) return std::string(text);
  if (text[last] <= '4') {
    std::string s(text.substr(0, last));
    while (s.size() > point + 1 && s.back() == '0') s.pop_back();
    // No decimals are left, so the point goes too: "3.04" becomes "3".
    if (s.size() == point + 1) s.pop_back();
    if (s == "-0") s = "0";
    return s;
  }
  // Rounding up carries past nines to the nearest digit that can grow: "0.298" becomes "0.3". If
  // the decimals hold no such digit, the carry reaches the integer part: "1.97" becomes "2".
  size_t k = last;
  while (k > 0) {
    --k;
    if (isDigit(text[k]) && text[k] != '9') break;
  }
  if (k > point && isDigit(text[k]) && text[k] != '9') {
    std::string s(text.substr(0, k + 1));
    ++s.back();
    return s;
  }
  return awayFromZero(text.substr(0, point));
}

std::string tickLabel(double value, double tolerance) {
  std::string label = formatNumber(value);
  for (;;) {
    std::string next = roundLabelOnce(label);
    if (next == label) break;
    double v = 0;
    auto res = std::from_chars(next.data(), next.data() + next.size(), v);
    // Compares with the original value and not the previous label, so errors do not add up over
    // the steps. With a tolerance of 0.02, 0.30000000000000004 becomes "0.3"; the next step gives
    // "0", which is 0.3 away and is refused.
    if (res.ec != std::errc() || !(std::fabs(v - value) < tolerance)) break;
    label = std::move(next);
  }
  return label;
}

}  // namespace pyra::svg
