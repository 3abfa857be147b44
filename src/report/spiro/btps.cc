// The BTPS factor for inspired volumes: the room air breathed in through the device is
// colder and drier than the same air inside the lungs.

#include <fmt/format.h>

#include <cmath>

#include "base/abort.h"
#include "base/embedded.h"
#include "json/value.h"
#include "logging/log.h"
#include "report/spiro/internal.h"

namespace pyra::report::spiro {

namespace {

constexpr char kTableFile[] = "spiro_report/water_vapour_pressure.json";
constexpr char kTableError[] = "Cannot parse pH2O file data.";
constexpr double kKelvin = 273.15;
constexpr double kBodyKelvin = 310.15;   // 37 C
constexpr double kDefaultHumidity = 40;  // percent, when none was measured
constexpr double kPascalPerMbar = 100;

[[noreturn]] void tableFailure() {
  logging::Error("MeasurementReportParameters.getPH2OTable", kTableError);
  throw Abort(kTableError);
}

}  // namespace

std::map<std::string, double> getPH2OTable() {
  const std::optional<std::string_view> text = EmbeddedFile(kTableFile);
  if (!text) tableFailure();
  auto doc = json::Document::Parse(*text);
  if (!doc.ok() || doc->root().kind() != json::Kind::kObject) tableFailure();
  std::map<std::string, double> table;
  const Status read = doc->root().ForEachMember([&](std::string_view key, const json::Value& v) {
    const json::Kind k = v.kind();
    if (k != json::Kind::kInt64 && k != json::Kind::kUint64 && k != json::Kind::kDouble) {
      return Status(Error("not a number"));
    }
    table[std::string(key)] = v.GetDouble();
    return Status();
  });
  if (!read.ok()) tableFailure();
  return table;
}

std::string waterVapourKey(double celsius) {
  double whole = std::round(celsius);
  // Halves go to the even neighbour: 22.5 C reads the 22 C entry, 23.5 C the 24 C one.
  if (std::fabs(celsius - std::trunc(celsius)) == 0.5) whole = 2 * std::round(celsius / 2);
  // -0.3 C rounds to minus zero, which would print as "-0.0" and miss the 0 C entry.
  if (whole == 0) whole = 0;
  return fmt::format("{:.1f}", whole);
}

double correctBTPSIn(const model::Temperature& temperature,
                     const model::BarometricPressure& pressure, const model::Humidity& humidity) {
  const double p = kPascalPerMbar * static_cast<double>(pressure.Value);
  const double rh = humidity.Value.value_or(kDefaultHumidity);
  const double t = temperature.Value;
  const std::map<std::string, double> table = getPH2OTable();
  auto at = [&](const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? 0.0 : it->second;
  };
  const double p_t = at(waterVapourKey(t));
  const double p_37 = at("37.0");
  return kBodyKelvin / (kKelvin + t) * (p - rh / 100 * p_t) / (p - p_37);
}

}  // namespace pyra::report::spiro
