/*
 * Fills the table of steps with the real analyses and printers, mostly by plain forwarding; the
 * FOT values step also decides whether diagnostic pages are made.
 */
#include "visit/steps.h"

#include "analysis/fot/fot_values.h"
#include "analysis/fot_reference/fot_reference.h"
#include "analysis/spiro/spiro.h"
#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/transform/transform_data.h"
#include "render/print_report.h"
#include "visit/store_policy.h"

namespace pyra::visit {

Steps DefaultSteps() {
  Steps s;
  s.TransformData = [](model::VisitOutput& visit) { return transform::TransformData(visit); };
  s.CalculateFotReferenceValues = [](const model::MeasurementOutput& m) {
    return fot_reference::CalculateFotReferenceValues(m);
  };
  s.CalculateSpiroReferenceValues = [](const model::MeasurementOutput& m) {
    return spiro_reference::CalculateSpiroReferenceValues(m);
  };
  // The provider is asked on each run, not when the table is built. With the local provider the
  // pages are skipped, since StoreAt has no moment at which it would store them there.
  s.CalculateFotValues = [](model::VisitOutput& visit) {
    return fot::CalculateFotValues(
        visit, KeepsDiagnosticPages() ? fot::DiagnosticPages::kMake : fot::DiagnosticPages::kSkip);
  };
  s.CalculateSpiroValues = [](model::VisitOutput& visit) {
    return spiro::CalculateSpiroValues(visit);
  };
  s.PrintMeasurementReport = render::PrintMeasurementReport;
  s.PrintVerificationReport = render::PrintVerificationReport;
  return s;
}

}  // namespace pyra::visit
