/*
 * Turns the three embedded coefficient files into typed rows, and gives up on the whole set at the
 * first fault. The same path serves each file: the text is read into structs shaped like its JSON,
 * the kind becomes an enum, the name is tried on the model's accessor, the numbers are checked,
 * and the row joins CoefficientTables. DecodeFotCoefficients does this anew at each call. The two
 * functions at the end share one cached result: one reports its status, the other hands out the
 * tables the equations loop over.
 */
#include "analysis/fot_reference/coefficients.h"

#include <cmath>
#include <string_view>
#include <tuple>

#include "analysis/fot_reference/models.h"
#include "base/check.h"
#include "base/embedded.h"
#include "json/codec.h"
#include "model/references.h"

namespace pyra::fot_reference {
namespace {

// The JSON forms of the rows, as the data files spell them.
struct BergerSexJson {
  double Intercept = 0, Height = 0, Bmi = 0, Sd = 0;
  static constexpr auto Fields() {
    using S = BergerSexJson;
    return std::tuple{json::F("intercept", &S::Intercept), json::F("height", &S::Height),
                      json::F("bmi", &S::Bmi), json::F("sd", &S::Sd)};
  }
};

struct BergerRowJson {
  // Kind stays text at this stage, so that parseKind can refuse an unknown word with an error
  // naming the file.
  std::string Name, Kind;
  double Freq = 0;
  BergerSexJson Male, Female;
  static constexpr auto Fields() {
    using R = BergerRowJson;
    return std::tuple{json::F("name", &R::Name), json::F("kind", &R::Kind),
                      json::F("freq", &R::Freq), json::F("male", &R::Male),
                      json::F("female", &R::Female)};
  }
};

struct ColageroRowJson {
  std::string Name, Kind;
  // Sex is a coefficient, not a code: Colagero2013 multiplies it by 0 for a girl and 1 for a boy,
  // so one row serves both.
  double Freq = 0, Intercept = 0, Height = 0, Sex = 0, Sd = 0;
  static constexpr auto Fields() {
    using R = ColageroRowJson;
    return std::tuple{json::F("name", &R::Name),     json::F("kind", &R::Kind),
                      json::F("freq", &R::Freq),     json::F("intercept", &R::Intercept),
                      json::F("height", &R::Height), json::F("sex", &R::Sex),
                      json::F("sd", &R::Sd)};
  }
};

struct NowowiejskaSexJson {
  double Height = 0, Intercept = 0, Sd = 0;
  static constexpr auto Fields() {
    using S = NowowiejskaSexJson;
    return std::tuple{json::F("height", &S::Height), json::F("intercept", &S::Intercept),
                      json::F("sd", &S::Sd)};
  }
};

struct NowowiejskaRowJson {
  std::string Name, Kind;
  double Freq = 0;
  NowowiejskaSexJson Male, Female;
  static constexpr auto Fields() {
    using R = NowowiejskaRowJson;
    return std::tuple{json::F("name", &R::Name), json::F("kind", &R::Kind),
                      json::F("freq", &R::Freq), json::F("male", &R::Male),
                      json::F("female", &R::Female)};
  }
};

// The match is exact, so "R" is refused where "r" passes. There is no fallback, because the kind
// picks the formula and a wrong one would still give plausible numbers.
Result<Kind> parseKind(std::string_view file, std::string_view kind) {
  if (kind == "r") return Kind::kR;
  if (kind == "x") return Kind::kX;
  if (kind == "ax") return Kind::kAx;
  if (kind == "dr") return Kind::kDr;
  if (kind == "fres") return Kind::kFres;
  return Error(std::string(file) + ": unknown kind \"" + std::string(kind) + "\"");
}

// Puts the file name in front of each failure. An empty list is an error too, since the caller's
// loop would otherwise pass over it without complaint.
template <class Row>
Result<std::vector<Row>> readTable(const char* file) {
  auto text = EmbeddedFile(file);
  if (!text) return Error(std::string(file) + ": not embedded");
  auto rows = json::Read<std::vector<Row>>(*text);
  if (!rows.ok()) return Error(std::string(file) + ": " + rows.message());
  if (rows->empty()) return Error(std::string(file) + ": no rows");
  return rows;
}

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// A row must name a field its model can fill, so the equations never meet an unknown name.
using Accessor = Result<model::FotReferenceValue*> (*)(std::string_view, model::FotReferences&);
// The accessor creates the field it finds, so it is given a throwaway record. The pointer in slot
// dies with scratch, which is why just its status is used. The row name is added here because
// Colagero's accessor leaves it out of its message.
Status checkName(const char* file, const std::string& name, Accessor access) {
  model::FotReferences scratch;
  auto slot = access(name, scratch);
  if (!slot.ok()) return Error(std::string(file) + ": " + slot.message() + " (row " + name + ")");
  return Status();
}

}  // namespace

// The result is handed over only after the third table, so a fault in that one discards the first
// two as well.
Result<CoefficientTables> DecodeFotCoefficients() {
  CoefficientTables out;

  constexpr const char* kBerger = "fot_reference/berger2021_coefficients.json";
  auto berger = readTable<BergerRowJson>(kBerger);
  if (!berger.ok()) return berger.error();
  for (const auto& r : *berger) {
    auto kind = parseKind(kBerger, r.Kind);
    if (!kind.ok()) return kind.error();
    PYRA_RETURN_IF_ERROR(checkName(kBerger, r.Name, accessFieldForNameBerger));
    BergerRow row{r.Name, *kind, r.Freq, {}};
    // The index follows GenderToInteger, whose result Berger2021 uses directly as the subscript.
    for (int sex = 0; sex < 2; ++sex) {
      const BergerSexJson& s = sex == 1 ? r.Male : r.Female;
      if (!finite({r.Freq, s.Intercept, s.Height, s.Bmi, s.Sd})) {
        return Error(std::string(kBerger) + ": " + r.Name + ": a number is not finite");
      }
      row.sex[sex] = {s.Intercept, s.Height, s.Bmi, s.Sd};
    }
    out.berger2021.push_back(std::move(row));
  }

  constexpr const char* kColagero = "fot_reference/colagero2013_coefficients.json";
  auto colagero = readTable<ColageroRowJson>(kColagero);
  if (!colagero.ok()) return colagero.error();
  for (const auto& r : *colagero) {
    auto kind = parseKind(kColagero, r.Kind);
    if (!kind.ok()) return kind.error();
    PYRA_RETURN_IF_ERROR(checkName(kColagero, r.Name, accessFieldForNameColagero));
    // Name and kind are checked separately: a row named R6 with kind "dr" passes checkName and is
    // stopped here, at load, not during a patient's calculation.
    if (*kind == Kind::kDr)
      return Error(std::string(kColagero) + ": " + r.Name + ": no such kind here");
    if (!finite({r.Freq, r.Intercept, r.Height, r.Sex, r.Sd})) {
      return Error(std::string(kColagero) + ": " + r.Name + ": a number is not finite");
    }
    // The values are matched by position, and five of them are doubles, so a changed order would
    // still compile.
    out.colagero2013.push_back({r.Name, *kind, r.Freq, r.Intercept, r.Height, r.Sex, r.Sd});
  }

  constexpr const char* kNowowiejska = "fot_reference/nowowiejska2008_coefficients.json";
  auto nowowiejska = readTable<NowowiejskaRowJson>(kNowowiejska);
  if (!nowowiejska.ok()) return nowowiejska.error();
  for (const auto& r : *nowowiejska) {
    auto kind = parseKind(kNowowiejska, r.Kind);
    if (!kind.ok()) return kind.error();
    PYRA_RETURN_IF_ERROR(checkName(kNowowiejska, r.Name, accessFieldForNameNowowiejska));
    if (*kind == Kind::kDr || *kind == Kind::kAx) {
      return Error(std::string(kNowowiejska) + ": " + r.Name + ": no such kind here");
    }
    NowowiejskaRow row{r.Name, *kind, r.Freq, {}};
    for (int sex = 0; sex < 2; ++sex) {
      const NowowiejskaSexJson& s = sex == 1 ? r.Male : r.Female;
      if (!finite({r.Freq, s.Height, s.Intercept, s.Sd})) {
        return Error(std::string(kNowowiejska) + ": " + r.Name + ": a number is not finite");
      }
      // Height comes first here, whereas BergerRow::Sex begins with the intercept.
      row.sex[sex] = {s.Height, s.Intercept, s.Sd};
    }
    out.nowowiejska2008.push_back(std::move(row));
  }
  return out;
}

namespace {

// The static is initialised at the first call, once even if several threads arrive together. A
// failure is kept as well: later calls get the same error and do not decode again.
const Result<CoefficientTables>& decodedTables() {
  static const Result<CoefficientTables> tables = DecodeFotCoefficients();
  return tables;
}

}  // namespace

Status LoadFotCoefficients() { return decodedTables().status(); }

const CoefficientTables& FotCoefficients() {
  const Result<CoefficientTables>& tables = decodedTables();
  // A broken invariant: reached only by a program that skipped LoadFotCoefficients.
  PYRA_CHECK(tables.ok(), "FOT reference tables: " + tables.message());
  // The reference points into that static, so callers can keep it while the program runs.
  return *tables;
}

}  // namespace pyra::fot_reference
