#include "render/spiro/paths.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace pyra::render::spiro {

namespace {

// Wide enough that no pair of 64-bit samples, nor a sample times the BTPS factor, can
// overflow: the curves come from device data, and the arithmetic must stay defined for any.
using Wide = __int128;

// A decimated point is written only when its volume moved more than this (mL).
constexpr Wide kMinVolumeStep = 40;
// Samples before the forced expiration that open the volume/time window, and its length.
constexpr int64_t kWindowLead = 199;
constexpr Wide kWindowMs = 17000;

Wide absolute(Wide v) { return v < 0 ? -v : v; }

// v / D, truncated as the wide division does, in 64 bits whenever v fits: every real sample
// does, and the wide division is a slow library call.
template <int64_t D>
Wide divided(Wide v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return static_cast<int64_t>(v) / D;
  return v / D;
}

void appendInt(std::string& out, Wide v) {
  char digits[48];
  // Device samples fit 64 bits; the wide arithmetic only guards against the ones that don't.
  if (v >= INT64_MIN && v <= INT64_MAX) {
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(v));
    out.append(digits, end);
    return;
  }
  int n = 0;
  const bool negative = v < 0;
  // Digit by digit from the remainder's magnitude, so the most negative value prints too.
  do {
    const int d = static_cast<int>(v % 10);
    digits[n++] = static_cast<char>('0' + (d < 0 ? -d : d));
    v /= 10;
  } while (v != 0);
  if (negative) out += '-';
  while (n > 0) out += digits[--n];
}

// The points of one path, in the order drawn.
class polyline {
 public:
  void Point(Wide x, Wide y) {
    xy_.push_back(x);
    xy_.push_back(y);
  }
  bool Empty() const { return xy_.empty(); }

  std::string Text() const {
    std::string text = "M";
    text.reserve(1 + xy_.size() * 6);
    for (size_t i = 0; i + 1 < xy_.size(); i += 2) {
      text += ' ';
      appendInt(text, xy_[i]);
      text += ',';
      appendInt(text, xy_[i + 1]);
    }
    return text;
  }
  // As the SVG reader would read the text: each whole number as the nearest double.
  PathPoints Points() const { return PathPoints(xy_.begin(), xy_.end()); }

 private:
  std::vector<Wide> xy_;
};

// The samples that exist in both lists of a plot.
struct samples {
  const std::vector<int64_t>* x = nullptr;
  const std::vector<int64_t>* y = nullptr;
  int64_t n = 0;
  bool Has(int64_t i) const { return i >= 0 && i < n; }
  Wide X(int64_t i) const { return (*x)[static_cast<size_t>(i)]; }
  Wide Y(int64_t i) const { return (*y)[static_cast<size_t>(i)]; }
};

samples samplesOf(const report::SpiroCurve& curve) {
  samples s;
  if (!curve.Plot) return s;
  s.x = &curve.Plot->X;
  s.y = &curve.Plot->Y;
  s.n = static_cast<int64_t>(std::min(s.x->size(), s.y->size()));
  return s;
}

// The largest value of a list, 0 when every value is negative or there is none.
Wide maxOrZero(const samples& s, bool of_x) {
  Wide m = 0;
  for (int64_t i = 0; i < s.n; ++i) m = std::max(m, of_x ? s.X(i) : s.Y(i));
  return m;
}

// The samples first..last (both included) of a BTPS-scaled flow/volume path, reference
// sample r; the range is cut to the plot.
polyline scaledPath(const report::SpiroFVCurve& curve, int64_t btps, int64_t r, int64_t first,
                    int64_t last) {
  const samples s = samplesOf(curve);
  polyline path;
  if (!s.Has(r)) return path;
  const Wide max_x = maxOrZero(s, true);
  const Wide f = btps;
  const Wide ref = s.X(r);
  const Wide offset = divided<100>(ref * f) - ref;
  Wide last_h = 0;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, s.n - 1);
  for (int64_t i = first; i <= last; ++i) {
    const Wide h = divided<100>(s.X(i) * f) - offset;
    if (absolute(last_h - h) <= kMinVolumeStep) continue;
    path.Point(divided<10>(max_x - h), divided<10>(s.Y(i)));
    last_h = h;
  }
  return path;
}

// i + k without overflow for any stored index.
int64_t plus(int64_t i, int64_t k) {
  if (k > 0 && i > INT64_MAX - k) return INT64_MAX;
  if (k < 0 && i < INT64_MIN - k) return INT64_MIN;
  return i + k;
}

polyline fvCurveEX(const report::SpiroFVCurve& curve) {
  const samples s = samplesOf(curve);
  polyline path;
  const Wide max_x = maxOrZero(s, true);
  Wide last_x = 0, last_y = 0;
  const int64_t end = std::min(curve.FvcIndices.End, s.n);
  for (int64_t i = std::max<int64_t>(curve.FvcIndices.Start, 0); i < end; ++i) {
    const Wide x = s.X(i), y = s.Y(i);
    if (absolute(last_x - x) <= kMinVolumeStep) continue;
    // Between two points a step of exactly +50 mL/s needs no corner point; any other step
    // gets one halfway along the volume, beyond the new flow by half the step.
    if (!path.Empty() && y - last_y != 50) {
      path.Point(divided<10>(max_x - x - divided<2>(last_x - x)),
                 divided<10>(y - divided<2>(last_y - y)));
    }
    path.Point(divided<10>(max_x - x), divided<10>(y));
    last_x = x;
    last_y = y;
  }
  return path;
}

polyline fvCurveInB(const report::SpiroFVCurve& curve, int64_t btps) {
  const auto& ivcb = curve.IvcbIndices;
  return scaledPath(curve, btps, ivcb.End, plus(ivcb.Start, 1), plus(ivcb.End, 4));
}

polyline fvCurveInA(const report::SpiroFVCurve& curve, int64_t btps) {
  const int64_t n = samplesOf(curve).n;
  return scaledPath(curve, btps, curve.FvcIndices.End, plus(curve.FvcIndices.End, 1), n - 2);
}

polyline fvCurveResting(const report::SpiroFVCurve& curve, int64_t btps) {
  return scaledPath(curve, btps, curve.IvcbIndices.End, 1, curve.IvcbIndices.Start);
}

polyline vtCurve(const report::SpiroVTCurve& curve) {
  const samples s = samplesOf(curve);
  polyline path;
  // A forced expiration that starts less than the lead into the recording opens the window
  // at the first sample.
  const int64_t w = std::max<int64_t>(plus(curve.FvcIndices.Start, -kWindowLead), 0);
  if (!s.Has(w)) return path;
  const Wide max_y = maxOrZero(s, false);
  const Wide t0 = s.X(w);
  Wide last_t = 0;
  const int64_t end = std::min(curve.FvcIndices.End, s.n);
  for (int64_t i = w; i < end; ++i) {
    const Wide t = s.X(i);
    if (t - t0 >= kWindowMs || t == last_t) continue;
    path.Point(divided<10>(t - t0 - 1000), divided<20>(s.Y(i) - max_y));
    last_t = t;
  }
  return path;
}

}  // namespace

std::string getFVCurveEX(const report::SpiroFVCurve& curve) { return fvCurveEX(curve).Text(); }
std::string getFVCurveInB(const report::SpiroFVCurve& curve, int64_t btps) {
  return fvCurveInB(curve, btps).Text();
}
std::string getFVCurveInA(const report::SpiroFVCurve& curve, int64_t btps) {
  return fvCurveInA(curve, btps).Text();
}
std::string getFVCurveResting(const report::SpiroFVCurve& curve, int64_t btps) {
  return fvCurveResting(curve, btps).Text();
}
std::string getVTCurve(const report::SpiroVTCurve& curve) { return vtCurve(curve).Text(); }

PathPoints fvCurveEXPoints(const report::SpiroFVCurve& curve) { return fvCurveEX(curve).Points(); }
PathPoints fvCurveInBPoints(const report::SpiroFVCurve& curve, int64_t btps) {
  return fvCurveInB(curve, btps).Points();
}
PathPoints fvCurveInAPoints(const report::SpiroFVCurve& curve, int64_t btps) {
  return fvCurveInA(curve, btps).Points();
}
PathPoints vtCurvePoints(const report::SpiroVTCurve& curve) { return vtCurve(curve).Points(); }

std::string PathText(const PathPoints& points) {
  std::string text = "M";
  char digits[32];
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    for (size_t k = 0; k < 2; ++k) {
      text += k == 0 ? ' ' : ',';
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, points[i + k]);
      text.append(digits, end);
    }
  }
  return text;
}

}  // namespace pyra::render::spiro
