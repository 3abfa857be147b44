// A visit document, as the service holds it after the analyses, through the reports. The
// first byte picks the language and the way: its low bits one of the five report locales,
// its high bit the printers (the PDF, the picture and the texts, slow) instead of the
// report records and the interpretation alone. Whatever comes in must not crash or read
// out of range (the sanitizers watch); a printed report is a PDF or the fallback report,
// and its plain-text report and quick answer never show a number that is not finite. An
// Abort is an answer too: the visit handler recovers it (a device the calibration store
// does not hold, for instance). The store holds the simulated device's record, as the
// seeds were made with it.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "base/abort.h"
#include "base/base64.h"
#include "calib/store.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/visit.h"
#include "render/fallback.h"
#include "render/outputs.h"
#include "render/print_report.h"
#include "render/scratch_process.h"
#include "report/assembly/assembly.h"
#include "report/interpretation/interpretation.h"
#include "report/verification/verification.h"

namespace {

using namespace pyra;

const char* const kLocales[] = {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"};

// The local provider below a scratch folder, for the log entries of the fallback cases, and
// the simulated device in the calibration store.
void prepareProcess() {
  if (!render::testing::UseScratchLocalProvider("report_fuzz")) std::abort();
  auto sim = devsim::SimulateFotVerification(devsim::Common{}, {});
  if (!sim.ok()) std::abort();
  auto record = json::Read<calib::CalibData>(sim->CalibrationRecord);
  if (!record.ok()) std::abort();
  calib::SetCalibDataMap({{record->Serialnumber, *record}});
}

void records(const model::VisitOutput& visit, const std::string& locale) {
  (void)report::CalibrationReportParameters(visit);
  (void)report::TypeTestingCalibrationReportParameters(visit);
  const report::ReportLocale report_locale(locale);
  auto params = report::MeasurementReportParameters(visit, report_locale);
  if (!params.ok() || !params->Current) return;
  const model::Patient* patient = params->Current->GetPatient();
  if (!patient) return;
  (void)report::interpretation::PhysiologicalInterpretation(
      params->Fot, params->Spiro, params->Current, params->Quick, report_locale, *patient);
}

// A printed text with "nan" or "inf" standing as a word of its own.
bool showsNonFinite(const std::string& encoded) {
  static const std::regex word("(^|[^[:alpha:]])[-+]?(nan|inf)([^[:alpha:]]|$)", std::regex::icase);
  auto text = Base64Decode(encoded);
  return text.ok() && std::regex_search(*text, word);
}

void check(const render::reportOutputs& out) {
  auto report = out.find(render::kReport);
  if (report == out.end() || !report->second) std::abort();
  if (*report->second != render::fallbackReport()) {
    auto pdf = Base64Decode(*report->second);
    if (!pdf.ok() || pdf->rfind("%PDF-", 0) != 0) std::abort();
  }
  for (const char* key : {render::kText, render::kQuick}) {
    auto text = out.find(key);
    if (text != out.end() && text->second && showsNonFinite(*text->second)) std::abort();
  }
}

void printed(const model::VisitOutput& visit, const std::string& locale, bool type_testing) {
  if (!visit.Measurements.empty()) check(render::PrintMeasurementReport(locale, visit));
  if (!visit.Verifications.empty()) {
    check(render::PrintVerificationReport(type_testing, locale, visit));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (prepareProcess(), true);
  (void)prepared;
  if (size == 0) return 0;
  const std::string locale = kLocales[(data[0] & 0x3f) % 5];
  auto visit = json::Read<model::VisitOutput>(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!visit.ok()) return 0;
  try {
    if (data[0] & 0x80) {
      printed(*visit, locale, (data[0] & 0x40) != 0);
    } else {
      records(*visit, locale);
    }
  } catch (const Abort&) {
  }
  return 0;
}
