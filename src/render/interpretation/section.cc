#include "render/interpretation/interpretation.h"

#include <algorithm>

#include "render/interpretation/pictures.h"
#include "render/interpretation/words.h"
#include "render/texts.h"

namespace pyra::render::interpretation {

namespace {

// Every text box of the section: no indent; the captions a tenth closer.
TextBox box(const Face& face, std::string_view text, double w, double h, HAlign ha, VAlign va,
            double line_stretch = 0) {
  return TextBox(face, text, w, h, ha, va, 0, line_stretch);
}

std::string withoutLineBreaks(std::string text) {
  for (char& ch : text) {
    if (ch == '\n') ch = ' ';
  }
  return text;
}

struct faces {
  Face title, warning, conclusion, note, large, medium, label, small;
};

// Draws `image` fitted into the box when there is one.
void fit(const Context& ctx, const Image* image, double x, double y, double w, double h) {
  if (image) ctx.FitImage(*image, x, y, w, h);
}

}  // namespace

Status RenderSummary(const Context& page, const Context& picture, const ModuleArgs& args,
                     const report::PhysiologicalInterpretation& pi, summaryTexts& texts, bool include,
                     std::string& interpretation_text) {
  const report::TextCatalog& c = args.catalog;
  const faces f{{args.font, 12, colorBlack}, {args.font, 12, colorRed}, {args.font, 10, colorBlue},
                {args.font, 8, colorBlack},  {args.font, 12, colorBlack}, {args.font, 10, colorBlack},
                {args.font, 6, colorBlack},  {args.font, 5, colorBlack}};
  const SectionPictures& pictures = SectionPictures::Embedded();
  const Image* attention = pictures.Icon("ATTENTION");

  // Title, and the low-quality band just under the patient data.
  if (include) {
    page.Draw(box(f.title, T(c, "Pages.Headers.Sections.Result"), 0, 0, HAlign::kLeft, VAlign::kTop),
              5, 2);
    if (lowQuality(pi.Quality)) {
      fit(page, attention, 78, -179.6, 5, 5);
      page.Draw(box(f.warning, T(c, "Pages.Headers.Sections.Result.QualityWarning"), 0, 0,
                    HAlign::kLeft, VAlign::kTop),
                84, -180);
      page.Stroke(Path().MoveTo(0, -174).LineTo(190, -174), Pen{colorBlack, 0.5});
    }
  }

  // Conclusion.
  const std::string conclusion = conclusionText(c, pi);
  texts.interpretationText = conclusion;
  interpretation_text = conclusion;
  const TextBox conclusion_box = box(f.conclusion, conclusion, 120, 100, HAlign::kLeft, VAlign::kTop);
  if (include) page.Draw(conclusion_box, 5, 10);
  const double y = 14 + 4.8 * conclusion_box.Lines();

  // The quality note, or the recommendation with its icon.
  if (const auto note = qualityNote(c, args.quick)) {
    if (include) {
      fit(page, attention, 5, y - 1, 5, 5);
      page.Draw(box(f.note, note->heading, 119, 5, HAlign::kLeft, VAlign::kTop), 11, y);
      page.Draw(box(f.note, note->first, 119, 10, HAlign::kLeft, VAlign::kTop), 11, y + 6);
      page.Draw(box(f.note, note->second, 119, 10, HAlign::kLeft, VAlign::kTop), 11, y + 14);
    }
  } else {
    const Recommendation r = recommendation(c, pi, args.current);
    if (include) {
      fit(page, pictures.Icon(r.icon), 5, y, 5, 5);
      page.Draw(box(f.note, r.text, 109, 100, HAlign::kLeft, VAlign::kTop), 11, y);
    }
  }

  // The lung pictograms with their words, on the page and on the picture.
  if (hasSeverity(pi)) {
    const std::string code = patternCode(pi.States);
    if (code != "A") {
      const int64_t pre = std::max<int64_t>(phaseGrade(pi.Severity.Pre), 0);
      const Image* pre_image = pictures.Picture(code, pre);
      const PictogramWords w = pictogramWords(c, pi, code);
      texts.severityText = w.severity;
      const std::string caption = w.caption.value_or("");
      const std::string severity_label = T(c, "Interpretation.Severity");

      if (hasPostSeverity(pi)) {
        const int64_t post = std::max<int64_t>(phaseGrade(pi.Severity.Post), 0);
        const Image* post_image = pictures.Picture(postCode(code), post);
        const Image* bd_down = pictures.Picture("BD", 0);
        const Image* bd_right = pictures.Picture("BD", 1);
        const std::string response = w.bdResponse.value_or("");
        if (w.bdResponse || !w.reversibility.empty()) texts.bdResponseText = response;
        const std::string response_label = T(c, "Interpretation.BdResponse");

        if (include) {
          fit(page, pre_image, 135, 18, 27, 27);
          fit(page, bd_down, 168.5, 21, 17, 17);
          fit(page, post_image, 167, 38, 20, 20);
          page.Stroke(Path().MoveTo(165, 20).LineTo(165, 59), Pen{colorBlack, 0.3, LineCap::kRound});
          page.Draw(box(f.large, caption, 80, 22, HAlign::kCenter, VAlign::kMiddle, -0.1), 120, -2);
          page.Draw(box(f.label, severity_label, 80, 60, HAlign::kCenter, VAlign::kTop), 109, 45);
          page.Draw(box(f.medium, w.severity, 80, 60, HAlign::kCenter, VAlign::kTop), 109, 47);
          page.Draw(box(f.label, response_label, 80, 60, HAlign::kCenter, VAlign::kTop), 137, 57);
          page.Draw(box(f.medium, response, 80, 60, HAlign::kCenter, VAlign::kTop), 137, 59);
          page.Draw(box(f.label, w.reversibility, 80, 60, HAlign::kCenter, VAlign::kTop), 137, 63.5);
        }
        fit(picture, pre_image, 20, 13, 20, 20);
        fit(picture, bd_right, 43, 15, 15, 15);
        fit(picture, post_image, 60, 13, 20, 20);
        picture.Draw(box(f.medium, withoutLineBreaks(caption), 90, 22, HAlign::kCenter,
                         VAlign::kMiddle, -0.1),
                     5, 50);
        picture.Draw(box(f.label, severity_label, 50, 10, HAlign::kCenter, VAlign::kTop), 5, 13);
        picture.Draw(box(f.medium, w.severity, 50, 11, HAlign::kCenter, VAlign::kTop), 5, 11);
        picture.Draw(box(f.label, response_label, 30, 10, HAlign::kCenter, VAlign::kTop), 55, 13);
        picture.Draw(box(f.medium, response, 30, 10, HAlign::kCenter, VAlign::kTop), 55, 11);
        picture.Draw(box(f.label, w.reversibility, 30, 10, HAlign::kCenter, VAlign::kTop), 55, 6);
      } else {
        if (include) {
          fit(page, pre_image, 145, 17, 30, 30);
          page.Draw(box(f.large, caption, 80, 22, HAlign::kCenter, VAlign::kMiddle, -0.1), 120, -2);
          page.Draw(box(f.label, severity_label, 80, 60, HAlign::kCenter, VAlign::kTop), 120, 45);
          page.Draw(box(f.large, w.severity, 80, 60, HAlign::kCenter, VAlign::kTop), 120, 48);
        }
        fit(picture, pre_image, 40, 13, 20, 20);
        picture.Draw(box(f.medium, withoutLineBreaks(caption), 100, 22, HAlign::kCenter,
                         VAlign::kMiddle, -0.1),
                     0, 50);
        picture.Draw(box(f.label, severity_label, 80, 60, HAlign::kCenter, VAlign::kTop), 10, 11);
        picture.Draw(box(f.large, w.severity, 80, 60, HAlign::kCenter, VAlign::kTop), 10, 9);
      }
    }
  }

  // The closing responsibility note.
  if (include) {
    page.Draw(box(f.small, T(c, "General.Responsibility"), 120, 60, HAlign::kLeft, VAlign::kTop), 5, 52);
  }
  return Status();
}

}  // namespace pyra::render::interpretation
