#pragma once

// Reading the report parameters the way every decision of the interpretation reads them:
// an absent record, field or value is absent, and so is NaN, so no comparison ever meets
// one; an infinite value (the z-score of an X5 far below its prediction) compares as the
// number it is.

#include <optional>
#include <string>

#include "model/references.h"
#include "report/model/report_types.h"

namespace pyra::report::interpretation {

using FotMeans = FotRows<std::optional<FotMetric>>;
using FotMeanField = std::optional<FotMetric> FotMeans::*;
using FotReferenceField = std::optional<model::FotReferenceValue> model::FotReferenceValues::*;
using SpiroReferenceField =
    std::optional<model::SpiroReferenceValueLlnLS> model::SpiroReferenceValues::*;

using report::Decidable;

inline bool above(const std::optional<double>& v, const std::optional<double>& limit) {
  return v && limit && *v > *limit;
}
inline bool below(const std::optional<double>& v, const std::optional<double>& limit) {
  return v && limit && *v < *limit;
}

// A present grade other than "F".
inline bool notFailed(const std::optional<std::string>& grade) { return grade && *grade != "F"; }

// The mean of a FOT parameter in one phase.
inline std::optional<double> fotMean(const std::optional<FotMetrics>& phase, FotMeanField f) {
  if (!phase) return std::nullopt;
  const std::optional<FotMetric>& m = (*phase).Mean.*f;
  if (!m) return std::nullopt;
  return Decidable(m->Value);
}

inline const model::FotReferenceValue* fotReference(const FotReportParameters& fot,
                                                    FotReferenceField f) {
  if (!fot.References) return nullptr;
  const auto& r = fot.References->Values.*f;
  return r ? &*r : nullptr;
}
inline std::optional<double> fotUln(const FotReportParameters& fot, FotReferenceField f) {
  const model::FotReferenceValue* r = fotReference(fot, f);
  return r ? Decidable(r->Uln) : std::nullopt;
}
inline std::optional<double> fotLln(const FotReportParameters& fot, FotReferenceField f) {
  const model::FotReferenceValue* r = fotReference(fot, f);
  return r ? Decidable(r->Lln) : std::nullopt;
}

inline const model::SpiroReferenceValueLlnLS* spiroReference(const SpiroReportParameters& spiro,
                                                             SpiroReferenceField f) {
  if (!spiro.References) return nullptr;
  const auto& r = spiro.References->Values.*f;
  return r ? &*r : nullptr;
}
inline std::optional<double> spiroLln(const SpiroReportParameters& spiro, SpiroReferenceField f) {
  const model::SpiroReferenceValueLlnLS* r = spiroReference(spiro, f);
  return r ? Decidable(r->LLN) : std::nullopt;
}
inline std::optional<double> pefLln(const SpiroReportParameters& spiro) {
  if (!spiro.References || !spiro.References->Values.Pef) return std::nullopt;
  return Decidable(spiro.References->Values.Pef->LLN);
}

inline std::optional<double> zscoreValue(const std::optional<Zscore>& z) {
  return z ? Decidable(z->Value) : std::nullopt;
}

inline std::optional<std::string> fotGrade(const FotReportParameters& fot, bool post) {
  if (!fot.Grading) return std::nullopt;
  return post ? fot.Grading->Post : fot.Grading->Pre;
}

inline const SpiroGrading* spiroGrading(const SpiroReportParameters& spiro, bool post) {
  if (!spiro.Grading) return nullptr;
  const std::optional<SpiroGrading>& g = post ? spiro.Grading->Post : spiro.Grading->Pre;
  return g ? &*g : nullptr;
}

}  // namespace pyra::report::interpretation
