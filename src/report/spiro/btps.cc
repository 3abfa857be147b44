// The BTPS factor for inspired volumes: the room air breathed in through the device is
// colder and drier than the same air inside the lungs.

#include "report/spiro/btps.h"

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
constexpr int kFirstDegree = -10;
constexpr int kLastDegree = 50;
constexpr double kKelvin = 273.15;
constexpr double kBodyKelvin = 310.15;   // 37 C
constexpr double kDefaultHumidity = 40;  // percent, when none was measured
constexpr double kPascalPerMbar = 100;

std::string degreeKey(int degree) { return fmt::format("{:.1f}", static_cast<double>(degree)); }

bool isNumber(json::Kind k) {
  return k == json::Kind::kInt64 || k == json::Kind::kUint64 || k == json::Kind::kDouble;
}

// Decoded once per process, checked by LoadWaterVapourTable when the service starts.
const Result<WaterVapourTable>& decodedTable() {
  static const Result<WaterVapourTable> table = []() -> Result<WaterVapourTable> {
    const std::optional<std::string_view> text = EmbeddedFile(kTableFile);
    if (!text) return Error(std::string(kTableFile) + ": not embedded");
    auto decoded = DecodeWaterVapourTable(*text);
    if (!decoded.ok()) return Error(std::string(kTableFile) + ": " + decoded.message());
    return decoded;
  }();
  return table;
}

}  // namespace

Result<WaterVapourTable> DecodeWaterVapourTable(std::string_view json) {
  auto doc = json::Document::Parse(json);
  if (!doc.ok()) return doc.error();
  const json::Value root = doc->root();
  if (root.kind() != json::Kind::kObject) return Error("not a JSON object");
  // A key of another form or a missing degree would silently read as 0 Pa.
  WaterVapourTable wanted;
  for (int degree = kFirstDegree; degree <= kLastDegree; ++degree) wanted[degreeKey(degree)];
  WaterVapourTable table;
  const Status walked = root.ForEachMember([&](std::string_view key, const json::Value& v) {
    const std::string name(key);
    if (wanted.count(name) == 0) {
      return Status(Error(name + ": not a whole degree from " + degreeKey(kFirstDegree) + " to " +
                          degreeKey(kLastDegree)));
    }
    if (table.count(name) != 0) return Status(Error(name + ": key given twice"));
    if (!isNumber(v.kind())) return Status(Error(name + ": not a number"));
    const double pascal = v.GetDouble();
    if (!std::isfinite(pascal) || !(pascal > 0)) {
      return Status(Error(name + ": not a positive pressure"));
    }
    table.emplace(name, pascal);
    return Status();
  });
  if (!walked.ok()) return walked.error();
  for (int degree = kFirstDegree; degree <= kLastDegree; ++degree) {
    if (table.count(degreeKey(degree)) == 0) return Error(degreeKey(degree) + ": missing");
  }
  return table;
}

Status LoadWaterVapourTable() { return decodedTable().status(); }

namespace internal {

const WaterVapourTable& getPH2OTable() {
  const Result<WaterVapourTable>& table = decodedTable();
  // Reached only by a program that skipped LoadWaterVapourTable.
  if (!table.ok()) {
    logging::Error("MeasurementReportParameters.getPH2OTable", kTableError);
    Panic(kTableError);
  }
  return *table;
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
  const WaterVapourTable& table = getPH2OTable();
  auto at = [&](const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? 0.0 : it->second;
  };
  const double p_t = at(waterVapourKey(t));
  const double p_37 = at("37.0");
  return kBodyKelvin / (kKelvin + t) * (p - rh / 100 * p_t) / (p - p_37);
}

}  // namespace internal

}  // namespace pyra::report::spiro
