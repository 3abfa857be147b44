#include "render/verification_report.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "base/base64.h"
#include "logging/log.h"
#include "render/fallback.h"
#include "render/field_limits.h"
#include "render/frames.h"
#include "render/locale.h"
#include "render/quick.h"
#include "render/texts.h"

namespace pyra::render {

namespace {

constexpr char kStep[] = "PrintVerificationReport";
// The body boxes start at page x 20 and end 2 mm inside the frame at x 200, so that a line
// that fills its box keeps clear of it.
constexpr double kBodyWidth = 178;

reportOutputs fallbackOutputs() { return {{kReport, fallbackReport()}}; }

std::optional<double> valueOf(const report::VerificationResult& r, const char* name) {
  auto it = r.Values.find(name);
  if (it == r.Values.end() || !it->second || !std::isfinite(*it->second)) return std::nullopt;
  return *it->second;
}

// The catalogue's word for a unit sent by the device; a unit the catalogue does not know is
// printed as sent rather than failing the report.
std::string unitText(const report::TextCatalog& catalog, const std::string& unit) {
  auto it = catalog.find("Unit." + unit);
  if (it == catalog.end() || !it->second) return ShownText(unit, kShownUnitCharacters);
  return *it->second;
}

void box(const Context& body, const FontFamily& font, double points, const std::string& text,
         double w, double h, double x, double y) {
  body.Draw(TextBox(Face{font, points, colorBlack}, text, w, h, HAlign::kLeft, VAlign::kTop), x, y);
}

}  // namespace

std::string fotVerificationText(const report::VerificationResult& fot, const std::string& serial,
                                const report::TextCatalog& c, const Time& created_at) {
  std::string text = T(c, "Verification.Body.Fot.Body.1") + " " +
                     FormatTime(c, "DateTimes.DateOnly", created_at) + " " +
                     FormatTime(c, "DateTimes.HourAndMinute", created_at) + " " +
                     T(c, "Verification.Body.Fot.Body.3") + " " + serial + " " +
                     T(c, "Verification.Body.Fot.Body.4");
  text += "\n\n" + T(c, "Verification.Conclusion") + ": " +
          UpperCase(T(c, fot.Passed ? "Verification.Conclusion.Passed"
                                    : "Verification.Conclusion.Failed.Fot"));
  if (!fot.Passed) {
    std::string details;
    if (auto v = valueOf(fot, "R5")) details += "R5: " + Fixed(100 * *v, 1) + "%";
    if (auto v = valueOf(fot, "R10")) details += " / R10: " + Fixed(100 * *v, 1) + "%";
    if (auto v = valueOf(fot, "R20")) details += " / R20: " + Fixed(100 * *v, 1) + "%";
    if (!details.empty()) text += " (" + details + ")";
    text += "\n\n" + T(c, "Verification.Conclusion.Failed.Action");
  }
  return text;
}

spiroVerificationTexts spiroVerificationText(const report::VerificationResult& spiro,
                                             const std::string& serial,
                                             const report::TextCatalog& c, const Time& created_at) {
  spiroVerificationTexts t;
  t.first = T(c, "Verification.Body.SpiroBody.1") + " " +
            FormatTime(c, "DateTimes.DateOnly", created_at) + " " +
            T(c, "Verification.Body.SpiroBody.2") + " " + T(c, "Verification.Body.SpiroBody.3") +
            " " + serial + "  " + T(c, "Verification.Body.SpiroBody.4") + " ";
  t.conclusion_line = T(
      c, spiro.Passed ? "Verification.Conclusion.Passed" : "Verification.Conclusion.Failed.Spiro");
  t.conclusion = T(c, "Verification.Conclusion") + ": " + UpperCase(t.conclusion_line);
  if (!spiro.Passed) {
    std::string details;
    if (auto v = valueOf(spiro, "Ex%")) details += "Expiratory: " + Fixed(100 * *v, 1) + "%";
    if (auto v = valueOf(spiro, "ExMl")) details += "/" + Fixed(*v, 0) + "mL";
    if (auto v = valueOf(spiro, "In%")) details += " -- Inspiratory: " + Fixed(100 * *v, 1) + "%";
    if (auto v = valueOf(spiro, "InMl")) details += "/" + Fixed(*v, 0) + "mL";
    if (!details.empty()) t.conclusion += " (" + details + ")";
    t.action = " \r " + T(c, "Verification.Conclusion.Failed.Action");
  }
  return t;
}

std::string verificationFooterLine(const report::TextCatalog& c, const VerificationFooter& f,
                                   const std::string& mode) {
  return T(c, "Legend.General.ReportId") + ": " + f.id + "; " +
         T(c, "Legend.General.AmbientTemperaturePressure") + ": " + Fixed(f.temperature.Value, 0) +
         unitText(c, f.temperature.Unit) + "/" + std::to_string(f.pressure.Value) +
         unitText(c, f.pressure.Unit) + "; Mode: " + mode;
}

Status renderVerificationBody(const std::optional<report::VerificationResult>& fot,
                              const std::optional<report::VerificationResult>& spiro,
                              const std::optional<std::string>& serial,
                              const std::optional<report::QuickResponse>& quick,
                              const Context& body, const FontFamily& font,
                              const report::TextCatalog& c, const VerificationFooter& footer) {
  if (!serial) return Status();
  const std::string shown_serial = ShownText(*serial, kShownSerialCharacters);
  if (fot) {
    box(body, font, 10, fotVerificationText(*fot, shown_serial, c, footer.created_at), kBodyWidth,
        30, 10, 20);
  } else if (spiro) {
    const spiroVerificationTexts t =
        spiroVerificationText(*spiro, shown_serial, c, footer.created_at);
    box(body, font, 10, t.first, kBodyWidth, 30, 10, 20);
    box(body, font, 10, t.conclusion, kBodyWidth, 30, 10, 35);
    box(body, font, 10, t.action, kBodyWidth, 30, 10, 45);
    std::fputs((t.conclusion_line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  const std::string mode = fot ? fot->Mode : spiro ? spiro->Mode : std::string();
  box(body, font, 5, verificationFooterLine(c, footer, mode), 100, 10, 10, 270);
  return Status();
}

Status renderTypeTestingVerificationBody(
    const std::optional<report::TypeTestingVerificationResultFot>& fot,
    const std::optional<report::TypeTestingVerificationResultSpiro>& spiro,
    const std::optional<std::string>& serial_in, const Context& body, const FontFamily& font,
    const report::TextCatalog& c, const VerificationFooter& footer) {
  const std::string serial = ShownText(serial_in.value_or(""), kShownSerialCharacters);
  std::string mode;
  auto kpa = [](double v) { return Fixed(v, 2) + " kPa*s/L"; };
  if (fot) {
    std::string text = T(c, "Verification.Body.Fot.Body.1") + " " +
                       FormatTime(c, "DateTimes.DateOnly", footer.created_at) + " " +
                       FormatTime(c, "DateTimes.HourAndMinute", footer.created_at) + " " +
                       T(c, "Verification.Body.Fot.Body.3") + " " + serial +
                       T(c, "Verification.Body.Fot.Body.4") + "\n";
    const std::pair<const std::optional<double>*, const std::optional<double>*> pairs[] = {
        {&fot->R5, &fot->X5}, {&fot->R10, &fot->X10}, {&fot->R20, &fot->X20}};
    const char* z_labels[] = {"\nZ5:    ", "\nZ10:    ", "\nZ20:    "};
    for (size_t i = 0; i < 3; ++i) {
      if (*pairs[i].first && *pairs[i].second) {
        text += z_labels[i] + kpa(std::hypot(**pairs[i].first, **pairs[i].second));
      }
    }
    text += "\n\n";
    const char* r_labels[] = {"\nR5:    ", "\nR10:   ", "\nR20:   "};
    for (size_t i = 0; i < 3; ++i) {
      if (*pairs[i].first) text += r_labels[i] + kpa(**pairs[i].first);
    }
    text += "\n";
    const char* x_labels[] = {"\nX5:    ", "\nX10:   ", "\nX20:   "};
    for (size_t i = 0; i < 3; ++i) {
      if (*pairs[i].second) text += x_labels[i] + kpa(**pairs[i].second);
    }
    box(body, font, 10, text, kBodyWidth, 90, 10, 20);
    mode = "FOT_SF";
  } else if (spiro) {
    std::string text = T(c, "Verification.Body.SpiroBody.1") + " " +
                       FormatTime(c, "DateTimes.DateOnly", footer.created_at) + " " +
                       T(c, "Verification.Body.SpiroBody.3") + " " + serial +
                       T(c, "Verification.Body.SpiroBody.4");
    if (spiro->VolumeEx || spiro->VolumeIn) {
      text += "\n";
      if (spiro->VolumeEx) text += "\nExpiratory:   " + Fixed(*spiro->VolumeEx, 2) + " L";
      if (spiro->VolumeIn) text += "\nInspiratory:   " + Fixed(*spiro->VolumeIn, 2) + " L";
    }
    box(body, font, 10, text, kBodyWidth, 60, 10, 20);
    mode = "SPIRO";
  }
  box(body, font, 5, verificationFooterLine(c, footer, mode), 100, 10, 10, 270);
  return Status();
}

VerificationSteps DefaultVerificationSteps() {
  VerificationSteps s;
  s.GetFont = getFont;
  s.CalibrationReportParameters = [](const model::VisitOutput& visit) {
    return report::CalibrationReportParameters(visit);
  };
  s.TypeTestingCalibrationReportParameters = [](const model::VisitOutput& visit) {
    return report::TypeTestingCalibrationReportParameters(visit);
  };
  s.RenderVerificationBody = renderVerificationBody;
  s.RenderTypeTestingVerificationBody = renderTypeTestingVerificationBody;
  s.Close = [](PdfDocument& doc) { return doc.Close(); };
  return s;
}

reportOutputs printVerificationReport(bool typeTesting,
                                      const std::optional<std::string>& locale_override,
                                      const model::VisitOutput& visit,
                                      const VerificationSteps& steps) {
  if (visit.Verifications.empty()) return fallbackOutputs();
  const report::ReportLocale locale = reportLocale(locale_override, visit, kStep);
  auto font = steps.GetFont(locale);
  if (!font.ok()) {
    logging::Error("PrintVerificationReport.GetFont", font.message());
    return fallbackOutputs();
  }
  const report::TextCatalog catalog = report::Translate(locale);
  auto params = steps.CalibrationReportParameters(visit);
  if (!params.ok()) {
    logging::Error("PrintVerificationReport.CalibrationReportParameters", params.message());
    return fallbackOutputs();
  }
  const model::Environment& environment = visit.Verifications.front().Environment;
  const VerificationFooter footer{visit.CreatedAt, visit.Id, environment.Temperature,
                                  environment.BarometricPressure};

  PdfDocument doc;
  Surface& page = doc.Page();
  addFrameVerificationPage1(page);
  const Context origin = Context::Module(page, 10, 10);
  (void)RenderHeader(origin, *font, T(catalog, "Verification.Title"), visit.CreatedAt, catalog, 190,
                     10);

  // Type testing covers single-frequency FOT and the syringe; anything else gets the verdict.
  const bool type_body =
      typeTesting && ((params->Fot && params->Fot->Mode == "FOT_SF") || params->Spiro.has_value());
  Status drawn;
  if (type_body) {
    auto values = steps.TypeTestingCalibrationReportParameters(visit);
    if (!values.ok()) {
      logging::Error("PrintVerificationReport.CalibrationReportParameters", values.message());
      return fallbackOutputs();
    }
    drawn = steps.RenderTypeTestingVerificationBody(values->Fot, values->Spiro, values->Serial,
                                                    Context::Module(page, 10, 10), *font, catalog,
                                                    footer);
  } else {
    drawn = steps.RenderVerificationBody(params->Fot, params->Spiro, params->Serial, params->Quick,
                                         Context::Module(page, 10, 10), *font, catalog, footer);
  }
  if (!drawn.ok()) {
    logging::Error("PrintVerificationReport.RenderVerificationBody", drawn.message());
    return fallbackOutputs();
  }
  doc.EmitPage();
  auto pdf = steps.Close(doc);
  if (!pdf.ok()) {
    logging::Error("PrintVerificationReport.Close", pdf.message());
    return fallbackOutputs();
  }
  reportOutputs out;
  out[kReport] = Base64Encode(*pdf);
  if (auto quick = verificationQuickAnswer(params->Quick, catalog))
    out[kQuick] = Base64Encode(*quick);
  return out;
}

}  // namespace pyra::render
