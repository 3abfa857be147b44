/*
 * Turns the embedded JSON data into one SpiroTables value and keeps it for the life of the
 * process. Data passes from the embedded text through decodeMap, which refuses numbers that are
 * not finite, then through a lookup by key with an exact count, into fixed arrays indexed by sex
 * and quantity; the age splines become rows found by index. Failures travel up as Result errors,
 * and the file name is put in front on the way. LoadSpiroTables and LoadedSpiroTables share one
 * static result, so the first should run at start to report a broken table as a Status, before the
 * second meets it in a check.
 */
#include "analysis/spiro_reference/tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

#include "analysis/numeric/json_numbers.h"
#include "base/check.h"
#include "base/embedded.h"

namespace pyra::spiro_reference {
namespace {

// The position is the sex index used throughout, 0 female and 1 male, and the next array follows
// the order of Quantity. The texts also form the JSON keys and the spline file names, so
// reordering or respelling either array breaks the lookups.
constexpr std::array<const char*, 2> kSexNames{"female", "male"};
constexpr std::array<const char*, kQuantityCount> kQuantityNames{"FEV1", "FVC", "FEV1FVC",
                                                                 "FEF2575", "FEF75"};

using NumberMap = std::map<std::string, std::vector<double>>;

// The numbers of every key, each one finite.
Result<NumberMap> decodeMap(std::string_view json) {
  auto map = numeric::ParseJsonIntoMap(json);
  if (!map.ok()) return map.error();
  for (const auto& [key, numbers] : *map) {
    for (double v : numbers) {
      if (!std::isfinite(v)) return Error(key + ": a number is not finite");
    }
  }
  return map;
}

Result<NumberMap> readMap(const std::string& file) {
  auto text = EmbeddedFile(file);
  if (!text) return Error(file + ": not embedded");
  auto map = decodeMap(*text);
  if (!map.ok()) return Error(file + ": " + map.message());
  return map;
}

// The numbers under key, which must be exactly `count` of them.
Result<const std::vector<double>*> entry(const NumberMap& map, const std::string& file,
                                         const std::string& key, size_t count) {
  auto it = map.find(key);
  if (it == map.end()) return Error(file + ": no entry " + key);
  if (it->second.size() != count) {
    return Error(
        fmt::format("{}: {}: {} numbers, expected {}", file, key, it->second.size(), count));
  }
  // The pointer looks into the caller's map, so the map must outlive every use of it.
  return &it->second;
}

Result<std::vector<SplineRow>> readSplines(const std::string& file) {
  auto text = EmbeddedFile(file);
  if (!text) return Error(file + ": not embedded");
  auto rows = DecodeSplineTable(*text);
  if (!rows.ok()) return Error(file + ": " + rows.message());
  return rows;
}

}  // namespace

// Its keys must be the ages from kSplineFirstAge in steps of kSplineStep, with two decimals
// and none missing, so that a row is found by index.
Result<std::vector<SplineRow>> DecodeSplineTable(std::string_view json) {
  auto map = decodeMap(json);
  if (!map.ok()) return map.error();
  // One row per key: as each accepted key needs its own index below this size, n accepted keys
  // fill all n rows and no gap can remain.
  std::vector<SplineRow> rows(map->size());
  std::vector<bool> seen(map->size(), false);
  for (const auto& [key, numbers] : *map) {
    double age = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), age);
    // Quarter years are exact in binary, so the comparison with the rounded index needs no
    // tolerance: "10.25" gives (10.25 - 3) / 0.25 = 29.
    const double step = (age - kSplineFirstAge) / kSplineStep;
    const long index = std::lround(step);
    // Refuses text that is not wholly a number, ages before the first, and NaN through the negated
    // comparison. "3.10" falls between two rows, "3.0" fails the two-decimal form, and with the
    // three keys "3.00", "3.25", "3.75" the last gives index 3, which is past the end and so
    // reveals the missing "3.50".
    if (ec != std::errc() || end != key.data() + key.size() || !(step >= 0) ||
        step != static_cast<double>(index) || static_cast<size_t>(index) >= rows.size() ||
        fmt::format("{:.2f}", age) != key || seen[index]) {
      return Error("unexpected age key \"" + key + "\"");
    }
    if (numbers.size() != 3) return Error(key + ": expected 3 numbers");
    rows[index] = {numbers[0], numbers[1], numbers[2]};
    seen[index] = true;
  }
  if (rows.empty()) return Error("empty table");
  // A shorter table would fail the visits of the oldest patients rather than the start.
  constexpr size_t kRowsNeeded =
      static_cast<size_t>((kSplineLastAge - kSplineFirstAge) / kSplineStep) + 1;
  // From 3 to 90 years this needs 87 / 0.25 + 1 = 349 rows; 348 rows would end at 89.75 and be
  // refused.
  if (rows.size() < kRowsNeeded) {
    return Error(fmt::format("the ages end at {:.2f}, before {:.2f}",
                             kSplineFirstAge + static_cast<double>(rows.size() - 1) * kSplineStep,
                             kSplineLastAge));
  }
  return rows;
}

Result<SpiroTables> DecodeSpiroTables() {
  SpiroTables out;

  const std::string kM = "spiro_reference/gli2012_coefficients.json";
  const std::string kLs = "spiro_reference/gli2012_lms_coefficients.json";
  auto m_coefficients = readMap(kM);
  if (!m_coefficients.ok()) return m_coefficients.error();
  auto ls_coefficients = readMap(kLs);
  if (!ls_coefficients.ok()) return ls_coefficients.error();

  for (int sex = 0; sex < 2; ++sex) {
    for (int q = 0; q < kQuantityCount; ++q) {
      GliEquation& eq = out.gli[sex][q];
      eq.name = fmt::format("{}_{}", kSexNames[sex], kQuantityNames[q]);
      auto a = entry(*m_coefficients, kM, eq.name, eq.a.size());
      if (!a.ok()) return a.error();
      std::copy((*a)->begin(), (*a)->end(), eq.a.begin());
      // One entry holds both remaining coefficient sets, 2 + 6 = 8 numbers: the first two go to L
      // and the other six to S.
      auto ls = entry(*ls_coefficients, kLs, eq.name, eq.q.size() + eq.p.size());
      if (!ls.ok()) return ls.error();
      std::copy((*ls)->begin(), (*ls)->begin() + eq.q.size(), eq.q.begin());
      std::copy((*ls)->begin() + eq.q.size(), (*ls)->end(), eq.p.begin());
      auto splines = readSplines("gli2012/gli2012_" + eq.name + ".json");
      if (!splines.ok()) return splines.error();
      eq.splines = std::move(*splines);
    }
  }

  const std::string kPef = "spiro_reference/pef_coefficients.json";
  auto pef = readMap(kPef);
  if (!pef.ok()) return pef.error();
  auto z = entry(*pef, kPef, "zapletal1987", 4);
  if (!z.ok()) return z.error();
  const std::vector<double>& zv = **z;
  out.pef.zapletal1987 = {zv[0], zv[1], zv[2], zv[3]};
  for (int sex = 0; sex < 2; ++sex) {
    auto e = entry(*pef, kPef, fmt::format("eccs1993_{}", kSexNames[sex]), 5);
    if (!e.ok()) return e.error();
    const std::vector<double>& ev = **e;
    out.pef.eccs1993[sex] = {ev[0], ev[1], ev[2], ev[3], ev[4]};
  }
  return out;
}

namespace {

const Result<SpiroTables>& decodedTables() {
  // Initialised once, even with several threads calling first at the same time. A failure is kept
  // as well, so a later call does not retry.
  static const Result<SpiroTables> tables = DecodeSpiroTables();
  return tables;
}

}  // namespace

Status LoadSpiroTables() { return decodedTables().status(); }

const SpiroTables& LoadedSpiroTables() {
  const Result<SpiroTables>& tables = decodedTables();
  // A broken invariant: reached only by a program that skipped LoadSpiroTables.
  PYRA_CHECK(tables.ok(), "spirometry reference tables: " + tables.message());
  return *tables;
}

}  // namespace pyra::spiro_reference
