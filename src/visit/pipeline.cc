/*
 * Runs a visit through its analysis in a fixed order: transform, reference values, then values,
 * with each step writing into the same document. Both modes share one template and differ only in
 * the steps passed in, the log name and the accessor that says where the references go. The first
 * failing step is logged and ends the run, and what earlier steps wrote stays in the document. The
 * report is a separate call that reads the document as it then stands.
 */
#include "visit/pipeline.h"

#include <functional>

#include "logging/log.h"
#include "render/fallback.h"

namespace pyra::visit {

namespace {

template <class References>
using ReferenceStep = std::function<Result<References>(const model::MeasurementOutput&)>;
using ValuesStep =
    std::function<Result<std::vector<model::VerificationReport>>(model::VisitOutput&)>;

// The step sees the measurement as const, so its result reaches the document only through `store`,
// which picks the field of Parameters to fill.
template <class References, class Store>
Status referencesOf(const char* name, model::MeasurementOutput& measurement,
                    const ReferenceStep<References>& step, Store store) {
  auto r = step(measurement);
  if (!r.ok()) {
    logging::Error(name, "Error calculating reference values:" + r.message());
    return r.error();
  }
  // Reached only on success, so a failed step leaves the references already there. `store` must
  // return a reference, which is why the lambdas spell out their return type: a deduced one would
  // be a copy, and the assignment would be lost.
  store(measurement.Parameters) = std::move(*r);
  return Status();
}

template <class References, class Store>
Result<std::vector<model::VerificationReport>> run(const char* name, const char* first_entry,
                                                   model::VisitOutput& visit, const Steps& steps,
                                                   const ReferenceStep<References>& references,
                                                   Store store, const ValuesStep& values) {
  logging::Info(name, first_entry);
  if (Status s = steps.TransformData(visit); !s.ok()) {
    logging::Error(name, "Error transforming data:" + s.message());
    return s.error();
  }
  logging::Info(name, "Transformed data");

  // A visit without measurements, such as one holding only verifications, skips the references and
  // still has its values calculated. The check also guards back(), which is undefined on an empty
  // vector.
  if (!visit.Measurements.empty()) {
    PYRA_RETURN_IF_ERROR(referencesOf(name, visit.Measurements.back(), references, store));
  }

  auto pages = values(visit);
  if (!pages.ok()) {
    logging::Error(name, "Error calculating values:" + pages.message());
    return pages.error();
  }
  return pages;
}

// A key that is missing or holds no value leaves the field as it was; a text that is present
// replaces it, even when empty.
void copyOutput(const render::reportOutputs& outputs, const char* key, std::string& field) {
  auto it = outputs.find(key);
  if (it != outputs.end() && it->second) field = *it->second;
}

}  // namespace

Result<std::vector<model::VerificationReport>> ExecFotStateMachine(model::VisitOutput& visit,
                                                                   const Steps& steps) {
  return run<model::FotReferences>(
      "ExecFotStateMachine", "Executing FOT state machine", visit, steps,
      steps.CalculateFotReferenceValues,
      [](model::Parameters& p) -> model::FotReferences& { return p.Fot.References; },
      steps.CalculateFotValues);
}

Result<std::vector<model::VerificationReport>> ExecSpiroStateMachine(model::VisitOutput& visit,
                                                                     const Steps& steps) {
  return run<model::SpiroReferences>(
      "ExecSpiroStateMachine", "Executing Spiro state machine", visit, steps,
      steps.CalculateSpiroReferenceValues,
      [](model::Parameters& p) -> model::SpiroReferences& { return p.Spiro.References; },
      steps.CalculateSpiroValues);
}

Status CalculateReferencesOf(model::MeasurementOutput& measurement, bool fot, const Steps& steps) {
  if (fot) {
    return referencesOf<model::FotReferences>(
        "ExecFotStateMachine", measurement, steps.CalculateFotReferenceValues,
        [](model::Parameters& p) -> model::FotReferences& { return p.Fot.References; });
  }
  return referencesOf<model::SpiroReferences>(
      "ExecSpiroStateMachine", measurement, steps.CalculateSpiroReferenceValues,
      [](model::Parameters& p) -> model::SpiroReferences& { return p.Spiro.References; });
}

Status GenerateReport(model::VisitOutput& visit, const Steps& steps) {
  model::Results& results = visit.Results;
  // Measurements take precedence: a visit with two measurements and one verification gets the
  // measurement report only.
  if (!visit.Measurements.empty()) {
    render::reportOutputs out = steps.PrintMeasurementReport(std::nullopt, visit);
    copyOutput(out, render::kReport, results.Report);
    copyOutput(out, render::kQuick, results.Quick);
    copyOutput(out, render::kText, results.Text);
    copyOutput(out, render::kInterpretation, results.Interpretation);
    copyOutput(out, render::kInterpretationImage, results.InterpretationImage);
    copyOutput(out, render::kQualityScore, results.QualityScore);
  } else if (!visit.Verifications.empty()) {
    render::reportOutputs out = steps.PrintVerificationReport(false, std::nullopt, visit);
    copyOutput(out, render::kReport, results.Report);
    copyOutput(out, render::kQuick, results.Quick);
  } else {
    // Only Report is replaced here; Quick, Text and the other results keep what they held.
    results.Report = render::fallbackReport();
  }
  return Status();
}

}  // namespace pyra::visit
