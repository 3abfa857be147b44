/*
 * Builds the small print at the foot of the page and, for some Chinese reports, the signature
 * lines beside it. The text is first put together as one string from catalogue entries and visit
 * data, with line breaks between its parts, and then drawn as a single justified box. Signatures
 * narrow that box and take the space to its right.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/field_limits.h"
#include "render/footer.h"
#include "render/texts.h"

namespace pyra::render {

namespace {

// A temperature cut to whole degrees towards zero, so -0.5 prints as 0.
int64_t wholeDegrees(double celsius) {
  // NaN and the infinities print as 0 too, since casting them to an integer is undefined.
  if (!std::isfinite(celsius)) return 0;
  // 1e15 fits an int64_t, so the cast after the clamp cannot overflow; 23.9 becomes 23 and -3.7
  // becomes -3.
  constexpr double kLimit = 1e15;
  return static_cast<int64_t>(std::trunc(std::clamp(celsius, -kLimit, kLimit)));
}

}  // namespace

std::string footerLegend(const ModuleArgs& args, const model::VisitOutput& visit,
                         const model::Temperature& temperature,
                         const model::BarometricPressure& pressure) {
  const report::TextCatalog& c = args.catalog;
  // When args.current is null the ambient conditions and the serial are empty, but their labels
  // are still printed.
  const std::string ambient =
      args.current ? fmt::format("{} °C/{}mBar", wholeDegrees(temperature.Value), pressure.Value)
                   : std::string();
  const std::string serial = args.current
                                 ? ShownText(args.current->GetVub().Serial, kShownSerialCharacters)
                                 : std::string();
  std::string legend;
  legend += T(c, "Tables.Grading") + " - ";
  legend += "A: " + T(c, "Legend.Grading.A") + "; ";
  legend += "B: " + T(c, "Legend.Grading.B") + "; ";
  legend += "CD: " + T(c, "Legend.Grading.CD") + "; ";
  legend += "E: " + T(c, "Legend.Grading.E") + "; ";
  legend += "U: " + T(c, "Legend.Grading.U") + "; ";
  legend += "F: " + T(c, "Legend.Grading.F") + "; \n";
  legend += T(c, "Interpretation.Severity") + " - ";
  legend += T(c, "Interpretation.SeverityMap[0]") + " (" + T(c, "Color.Green") + "); ";
  legend += T(c, "Interpretation.SeverityMap[1]") + " (" + T(c, "Color.Yellow") + "); ";
  legend += T(c, "Interpretation.SeverityMap[2]") + " (" + T(c, "Color.Orange") + "); ";
  legend += T(c, "Interpretation.SeverityMap[3]") + " (" + T(c, "Color.Red") + "); \n";
  legend += T(c, "Legend.General.AmbientTemperaturePressure") + ": " + ambient + "; ";
  legend += T(c, "Legend.General.SerialNumber") + ": " + serial + "; ";
  legend += T(c, "Legend.General.ReportId") + ": " + visit.Id + "\n";
  legend += T(c, "Legend.Measurement.7");
  return legend;
}

Status RenderFooter(const Context& module, const ModuleArgs& args, const model::VisitOutput& visit,
                    const model::Temperature& temperature,
                    const model::BarometricPressure& pressure,
                    const std::optional<std::string>& custom_header,
                    const std::optional<report::CustomSignature>& signature) {
  const Face legend_face{args.font, 5, colorBlack};
  const Face signature_face{args.font, 10, colorBlack};
  const bool signatures = args.locale.Chinese() && signature.has_value();
  // The legend starts at 5, so with 90 it ends at 95, clear of the signature lines that begin at
  // 97; alone it may run to 145.
  const double width = signatures ? 90 : 140;
  // The box hangs from -21.5 and is 90 tall with its text at the bottom, so the last line stays at
  // 68.5 and extra lines grow upwards.
  module.Draw(TextBox(legend_face, footerLegend(args, visit, temperature, pressure), width, 90,
                      HAlign::kJustify, VAlign::kBottom),
              5, -21.5);
  if (signatures) {
    auto line = [&](const std::string& text, double y) {
      module.Draw(TextBox(signature_face, text, 90, 90, HAlign::kJustify, VAlign::kTop), 97, y);
    };
    line(signature->Physician, 48.5);
    line(signature->Date, 53.5);
    if (!signature->Physician2.empty()) {
      line(signature->Physician2, 58.5);
      line(signature->Date, 63.5);
    }
  }
  return Status();
}

}  // namespace pyra::render
