#include "render/demographics.h"

#include <cmath>

#include "render/field_limits.h"
#include "render/texts.h"

namespace pyra::render {

namespace {

constexpr double kIdentifierX = 8;
constexpr double kIdentifierWidth = 50;
constexpr double kIdentifierMinPoints = 8;

}  // namespace

std::string genderText(const report::TextCatalog& catalog, const std::string& gender) {
  if (gender == "F") return T(catalog, "Patient.Genders.Female");
  if (gender == "M") return T(catalog, "Patient.Genders.Male");
  return T(catalog, "Patient.Genders.Other");
}

std::string ethnicityText(const report::TextCatalog& catalog, const model::Patient& patient) {
  // A value the front end sends outside the five known ones (or none) is patient data, not a
  // catalogue defect: it is printed as sent rather than failing the whole report.
  const auto found = catalog.find("Patient.Ethnicities." + patient.Ethnicity.Value);
  if (patient.Ethnicity.Value.empty() || found == catalog.end() || !found->second) {
    return patient.Ethnicity.Value;
  }
  return *found->second;
}

std::optional<std::string> bmiText(const model::Patient& patient) {
  if (patient.Height.Value <= 0) return std::nullopt;
  const double metres = static_cast<double>(patient.Height.Value) / 100;
  const double bmi = patient.Weight.Value / (metres * metres);
  if (!std::isfinite(bmi)) return std::nullopt;
  return Fixed(bmi, 1);
}

Status RenderPatientDemographics(const Context& module, const ModuleArgs& args, double width,
                                 double height) {
  const report::TextCatalog& c = args.catalog;
  module.Stroke(Path().Rect(0, 0, 60, height).Rect(60, 0, width - 60, height),
                Pen{colorBlack, 0.2});
  const Face ten{args.font, 10, colorBlack};
  const Face eight{args.font, 8, colorBlack};
  // Every visit brings an identifier of its own, in any script and at any fitted size.
  const Face fourteen_sent = VisitTextFace(Face{args.font, 14, colorBlack});

  const model::Patient* patient = args.current ? args.current->GetPatient() : nullptr;
  if (patient) {
    // The identifier keeps 2 mm clear of its outline's right edge at x 60: a long one is set
    // smaller, then cut, rather than running into the gender column. Width 0: one line.
    const FittedText id =
        FitToWidth(fourteen_sent, ShownText(patient->Id, kShownIdentifierCharacters),
                   kIdentifierWidth, kIdentifierMinPoints);
    module.Draw(TextBox(id.face, id.text, 0, 8, HAlign::kLeft, VAlign::kMiddle), kIdentifierX, 3.5);
  }
  // The caller guarantees a patient; without one the columns show their labels only.
  auto column = [&](double x, const std::string& label, const std::optional<std::string>& value) {
    module.Draw(TextBox(ten, label, 20, 8, HAlign::kCenter, VAlign::kBottom), x, 0);
    if (value) module.Draw(TextBox(ten, *value, 20, 8, HAlign::kCenter, VAlign::kBottom), x, 10);
  };
  auto when = [&](auto make) -> std::optional<std::string> {
    if (!patient) return std::nullopt;
    return make(*patient);
  };
  column(62, T(c, "Patient.Gender"),
         when([&](const model::Patient& p) { return genderText(c, p.Gender); }));
  column(82, T(c, "Patient.Age"),
         when([](const model::Patient& p) { return std::to_string(p.AgeDisplay); }));
  column(102, T(c, "Patient.Height"), when([&](const model::Patient& p) {
           return FitToLines(ten,
                             std::to_string(p.Height.Value) + " " +
                                 ShownText(p.Height.Unit, kShownUnitCharacters),
                             20, kBandValueLines, kHeightShownWidth);
         }));
  column(122, T(c, "Patient.Weight"),
         when([](const model::Patient& p) { return Fixed(p.Weight.Value, 1); }));
  column(142, T(c, "Patient.BMI"),
         when([](const model::Patient& p) { return bmiText(p).value_or("-"); }));
  module.Draw(TextBox(eight, T(c, "Patient.BMI.SubTitel"), 26, 8, HAlign::kCenter, VAlign::kBottom),
              139, 4);

  module.Draw(TextBox(ten, T(c, "Patient.Ethnicity"), 20, 8, HAlign::kCenter, VAlign::kBottom), 162,
              0);
  if (patient) {
    const std::string ethnicity =
        FitToLines(ten, ShownText(ethnicityText(c, *patient), kShownEthnicityCharacters), 20,
                   kBandValueLines, kEthnicityShownWidth);
    if (CharacterCount(ethnicity) <= 10) {
      module.Draw(TextBox(ten, ethnicity, 20, 8, HAlign::kCenter, VAlign::kBottom), 162, 10);
    } else {
      module.Draw(TextBox(ten, ethnicity, 20, 16, HAlign::kCenter, VAlign::kTop), 162, 10);
    }
  }
  return Status();
}

}  // namespace pyra::render
