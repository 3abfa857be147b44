// Packet text and raw record bytes through decoding and calibration. Whatever comes in:
// an error, or parallel segment lists without an empty segment, limit counts no larger
// than the samples, and calibrated values that are all finite. The one-pass decoding of
// the text must agree exactly with parsing the records first and decoding them after.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/transform/calibrate.h"
#include "analysis/transform/decode.h"
#include "base/hex.h"

namespace {

namespace transform = pyra::transform;

pyra::calib::CalibData record() {
  pyra::calib::CalibData c;
  c.Environment.BarometricPressure.Value = 1013;
  c.Flow.Zero = 0.02;
  c.Flow.Bounds = {-4, -1, 0, 1, 4};
  c.Flow.CalibPara = {{0.9, 0.1}, {1.1, 0.05}, {1, 0}, {0.95, 0.2}, {1.05, 0}, {1, 0.1}};
  c.Pressure.Zero = -1;
  c.Pressure.CalibPara = {1e-5, 0.98, 0.5};
  return c;
}

void check(const pyra::Result<transform::Decoded>& d, int64_t measured) {
  if (!d.ok()) return;
  size_t samples = 0;
  for (const auto& s : d->Segments) {
    if (s.Time.empty() || s.Flow.size() != s.Time.size() || s.Pressure.size() != s.Time.size()) {
      std::abort();
    }
    samples += s.Time.size();
  }
  const auto& l = d->Limits;
  if (static_cast<size_t>(l.FlowHighLimit + l.FlowLowLimit) > samples ||
      static_cast<size_t>(l.PresHighLimit + l.PresLowLimit) > samples) {
    std::abort();
  }
  static const pyra::calib::CalibData c = record();
  pyra::model::Environment env;
  env.BarometricPressure.Value = measured;
  for (auto s : d->Segments) {
    if (!transform::calibrateTimeSeries(s, c, env).ok()) continue;
    for (double v : s.Flow) {
      if (!std::isfinite(v)) std::abort();
    }
    for (double v : s.Pressure) {
      if (!std::isfinite(v)) std::abort();
    }
  }
}

// transform() against parseHexData() then transformNestedInts().
pyra::Result<transform::Decoded> bothWays(std::string_view text,
                                          const pyra::model::VubTechnical& technical) {
  auto fused = transform::transform(text, technical);
  auto records = transform::parseHexData(text);
  auto stepwise = records.ok() ? transform::transformNestedInts(*records, technical)
                               : pyra::Result<transform::Decoded>(records.error());
  if (fused.ok() != stepwise.ok()) std::abort();
  if (!fused.ok()) {
    if (fused.message() != stepwise.message()) std::abort();
    return fused;
  }
  if (!(fused->Limits == stepwise->Limits) || fused->Segments != stepwise->Segments) {
    std::abort();
  }
  return fused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the scale factors and the measured pressure (0 included).
  pyra::model::VubTechnical technical;
  technical.FlowSensor.ScaleFactoreDifferentialPressure = data[0] & 7;
  technical.PressureSensor.ScaleFactoreDifferentialPressure = (data[0] >> 3) & 7;
  const int64_t measured = (data[0] >> 6) * 400 - 400;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  // As packet text, the way it arrives.
  check(bothWays(rest, technical), measured);
  // As record bytes, filled to whole blocks, so the record rules see every input.
  std::string bytes(rest);
  bytes.resize((bytes.size() + 19) / 20 * 20, '\xfe');
  check(bothWays(pyra::HexEncode(bytes), technical), measured);
  return 0;
}
