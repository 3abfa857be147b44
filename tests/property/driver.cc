/*
 * Plays a planned visit through the visit handler and collects what its last answer holds. Record
 * turns the plan into items, which Run posts in order: all but the last with a printer that
 * returns a fixed report, the last with the real one. That printer's wrapper and Run pass the
 * locale and the printed visit through a thread-local, so the handler has to call the printer on
 * the thread that posts.
 */
#include "property/driver.h"

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/uuid.h"
#include "json/codec.h"
#include "render/fallback.h"
#include "render/print_report.h"
#include "report/assembly/assembly.h"
#include "report/model/locale.h"
#include "visit/handler.h"
#include "visit/service.h"

namespace pyra::property {

namespace {

// A broken encoding becomes a marker text, so the run goes on and the outputs show it.
std::string decoded(const std::string& base64) {
  auto d = Base64Decode(base64);
  return d.ok() ? *d : "<not base64>";
}

// Has to name the catalogue the printer used, or the rebuilt parameters would differ in language
// from the report.
report::ReportLocale reportLocale(const std::string& language) {
  if (language == "en-gb") return report::ReportLocale("en-gb");
  return report::ReportLocale::FromSetting(language);
}

}  // namespace

// The printer's locale and the visit it printed, per thread: visits run side by side.
struct Printing {
  std::optional<std::string> locale;
  std::optional<model::VisitOutput> printed;
};
thread_local Printing printing;

struct Driver::State {
  visit::Steps quiet;  // the items before the last: analyses, but no report
  visit::Steps full;   // the last item: the real printer, its visit kept
  std::unique_ptr<visit::testing::Service> service;
};

Driver::Driver(bool read_pdf) : state_(std::make_unique<State>()), read_pdf_(read_pdf) {
  State& s = *state_;
  s.quiet = visit::DefaultSteps();
  s.quiet.PrintMeasurementReport = [](const std::optional<std::string>&,
                                      const model::VisitOutput&) {
    return render::reportOutputs{{render::kReport, render::fallbackReport()}};
  };
  s.full = visit::DefaultSteps();
  s.full.PrintMeasurementReport = [](const std::optional<std::string>& locale,
                                     const model::VisitOutput& v) {
    // Copied, because Run reads it after the handler has returned.
    printing.printed = v;
    // Set for en-gb only; other languages print in the locale the handler passes.
    return render::PrintMeasurementReport(printing.locale ? printing.locale : locale, v);
  };
  // The service sets up the configuration, the storage folders and the calibration store;
  // the items then go straight to its handler.
  s.service = std::make_unique<visit::testing::Service>(s.quiet);
}

Driver::~Driver() = default;

Outputs Driver::Run(const VisitPlan& v) const {
  State& s = *state_;
  Outputs out;
  const std::string id = NewUuid();
  auto items = Record(v, id);
  if (!items.ok()) {
    out.failure = "simulator: " + items.message();
    return out;
  }
  // Both fields are set anew for each run: a thread plays many visits, and a leftover would count
  // as this one's.
  printing.locale = v.language == "en-gb" ? std::optional<std::string>("en-gb") : std::nullopt;
  printing.printed.reset();
  visit::Answer last;
  for (size_t i = 0; i < items->size(); ++i) {
    const std::string body = visit::testing::ToJson((*items)[i].Visit);
    const bool final = i + 1 == items->size();
    visit::Answer a = visit::Post({"application/json", body}, final ? s.full : s.quiet);
    out.statuses.push_back(a.status);
    // Later items are still posted after a failure, but only the first failure is kept.
    if (a.status != 200 && out.failure.empty()) {
      out.failure = fmt::format("item {} answered {}: {}", i + 1, a.status, a.body);
    }
    if (final) last = std::move(a);
  }
  // The stored visit and its uploads are not read again: thousands of visits would fill the
  // scratch folder.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(s.service->base(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The fresh id in the file name spares visits that run on other threads.
    if (it->is_regular_file(ec) && it->path().filename().string().find(id) != std::string::npos) {
      std::filesystem::remove(it->path(), ec);
    }
  }
  // Comes after the clean-up, so that a failed visit's files go too.
  if (last.status != 200) return out;
  auto results = json::Read<model::Results>(last.body);
  if (!results.ok()) {
    out.failure = "answer: " + results.message();
    return out;
  }
  out.interpretation = decoded(results->Interpretation);
  out.quick = decoded(results->Quick);
  out.text = decoded(results->Text);
  out.quality_score = results->QualityScore;
  const report::ReportLocale locale = reportLocale(v.language);
  out.report_locale = std::string(locale.Language().catalog);
  if (printing.printed) {
    // On an error fot and spiro stay empty.
    auto params = report::MeasurementReportParameters(*printing.printed, locale);
    if (params.ok()) {
      out.fot = params->Fot;
      out.spiro = params->Spiro;
    }
  }
  out.pdf = decoded(results->Report);
  if (read_pdf_ && !out.pdf.empty()) {
    render::testing::PdfFile pdf(out.pdf);
    for (auto& w : pdf.words()) {
      if (w.page == 1) out.page.push_back(std::move(w));
    }
  }
  return out;
}

}  // namespace pyra::property
