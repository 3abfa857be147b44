#include "render/interpretation/section.h"

#include <algorithm>
#include <optional>

#include "render/interpretation/pictures.h"
#include "render/interpretation/words.h"
#include "render/texts.h"

namespace pyra::render::interpretation {

namespace {

struct Faces {
  Face title, warning, conclusion, note, large, medium, label, small;
};

// A text box of the section: its face, size, alignment and anchor; the captions set a tenth
// closer (`line_stretch`). No box has an indent.
struct TextSlot {
  Face Faces::*face;
  double w, h;
  HAlign ha;
  VAlign va;
  double x, y;
  double line_stretch = 0;
};

// The box an image is fitted into.
struct ImageSlot {
  double x, y, w, h;
};

struct Line {
  double x0, y0, x1, y1;
};

constexpr HAlign kLeft = HAlign::kLeft, kCenter = HAlign::kCenter;
constexpr VAlign kTop = VAlign::kTop, kMiddle = VAlign::kMiddle;

// The head of the section on the page: the title, and the low-quality band just under the
// patient data with its rule.
constexpr TextSlot kTitle{&Faces::title, 0, 0, kLeft, kTop, 5, 2};
constexpr ImageSlot kQualityIcon{78, -179.6, 5, 5};
constexpr TextSlot kQualityWarning{&Faces::warning, 0, 0, kLeft, kTop, 84, -180};
constexpr Line kQualityRule{0, -174, 190, -174};
constexpr Pen kQualityPen{colorBlack, 0.5};

// The conclusion; what follows it starts below its last line.
constexpr TextSlot kConclusion{&Faces::conclusion, 120, 100, kLeft, kTop, 5, 10};
constexpr double kBelowConclusion = 14, kConclusionLinePitch = 4.8;

// Below the conclusion, by the distance from there: the quality note with its icon, or the
// recommendation with its icon.
constexpr ImageSlot kNoteIcon{5, -1, 5, 5};
constexpr TextSlot kNoteHeading{&Faces::note, 119, 5, kLeft, kTop, 11, 0};
constexpr TextSlot kNoteFirst{&Faces::note, 119, 10, kLeft, kTop, 11, 6};
constexpr TextSlot kNoteSecond{&Faces::note, 119, 10, kLeft, kTop, 11, 14};
constexpr ImageSlot kRecommendationIcon{5, 0, 5, 5};
constexpr TextSlot kRecommendation{&Faces::note, 109, 100, kLeft, kTop, 11, 0};

constexpr TextSlot kResponsibility{&Faces::small, 120, 60, kLeft, kTop, 5, 52};

// The lung pictograms of PRE and POST with the bronchodilator arrow between them and their
// words; on the page a rule parts PRE from POST.
struct PrePostPictograms {
  ImageSlot pre, bd, post;
  int64_t bd_arrow;  // the arrow picture: 0 points down, 1 right
  bool one_line_caption;
  std::optional<Line> rule;
  TextSlot caption, severity_label, severity, response_label, response, reversibility;
};
constexpr PrePostPictograms kPagePrePost{
    {135, 18, 27, 27},
    {168.5, 21, 17, 17},
    {167, 38, 20, 20},
    0,
    false,
    Line{165, 20, 165, 59},
    {&Faces::large, 80, 22, kCenter, kMiddle, 120, -2, -0.1},
    {&Faces::label, 80, 60, kCenter, kTop, 109, 45},
    {&Faces::medium, 80, 60, kCenter, kTop, 109, 47},
    {&Faces::label, 80, 60, kCenter, kTop, 137, 57},
    {&Faces::medium, 80, 60, kCenter, kTop, 137, 59},
    {&Faces::label, 80, 60, kCenter, kTop, 137, 63.5},
};
constexpr PrePostPictograms kPicturePrePost{
    {20, 13, 20, 20},
    {43, 15, 15, 15},
    {60, 13, 20, 20},
    1,
    true,
    std::nullopt,
    {&Faces::medium, 90, 22, kCenter, kMiddle, 5, 50, -0.1},
    {&Faces::label, 50, 10, kCenter, kTop, 5, 13},
    {&Faces::medium, 50, 11, kCenter, kTop, 5, 11},
    {&Faces::label, 30, 10, kCenter, kTop, 55, 13},
    {&Faces::medium, 30, 10, kCenter, kTop, 55, 11},
    {&Faces::label, 30, 10, kCenter, kTop, 55, 6},
};
constexpr Pen kPrePostPen{colorBlack, 0.3, LineCap::kRound};

// The PRE pictogram alone with its words.
struct PrePictogram {
  ImageSlot pre;
  bool one_line_caption;
  TextSlot caption, severity_label, severity;
};
constexpr PrePictogram kPagePre{
    {145, 17, 30, 30},
    false,
    {&Faces::large, 80, 22, kCenter, kMiddle, 120, -2, -0.1},
    {&Faces::label, 80, 60, kCenter, kTop, 120, 45},
    {&Faces::large, 80, 60, kCenter, kTop, 120, 48},
};
constexpr PrePictogram kPicturePre{
    {40, 13, 20, 20},
    true,
    {&Faces::medium, 100, 22, kCenter, kMiddle, 0, 50, -0.1},
    {&Faces::label, 80, 60, kCenter, kTop, 10, 11},
    {&Faces::large, 80, 60, kCenter, kTop, 10, 9},
};

TextBox box(const Faces& f, const TextSlot& s, std::string_view text) {
  return TextBox(f.*s.face, text, s.w, s.h, s.ha, s.va, 0, s.line_stretch);
}

// Where the section draws: the page, which stays blank when the section is left out, or the
// picture. Slots below the conclusion are placed `dy` further down.
class Target {
 public:
  Target(const Context* ctx, const Faces& faces) : ctx_(ctx), faces_(faces) {}

  void text(const TextSlot& s, std::string_view text, double dy = 0) const {
    if (ctx_) ctx_->Draw(box(faces_, s, text), s.x, s.y + dy);
  }
  void text(const TextSlot& s, const TextBox& laid_out) const {
    if (ctx_) ctx_->Draw(laid_out, s.x, s.y);
  }
  void image(const Image* image, const ImageSlot& s, double dy = 0) const {
    if (ctx_ && image) ctx_->FitImage(*image, s.x, s.y + dy, s.w, s.h);
  }
  void line(const Line& l, const Pen& pen) const {
    if (ctx_) ctx_->Stroke(Path().MoveTo(l.x0, l.y0).LineTo(l.x1, l.y1), pen);
  }

 private:
  const Context* ctx_;
  const Faces& faces_;
};

// The words under the pictograms, as both layouts show them.
struct PictogramTexts {
  std::string caption, severity_label, severity, response_label, response, reversibility;
};

void drawPrePost(const Target& t, const PrePostPictograms& l, const SectionPictures& pictures,
                 const Image* pre, const Image* post, const PictogramTexts& w) {
  t.image(pre, l.pre);
  t.image(pictures.Picture("BD", l.bd_arrow), l.bd);
  t.image(post, l.post);
  if (l.rule) t.line(*l.rule, kPrePostPen);
  t.text(l.caption, l.one_line_caption ? captionOnOneLine(w.caption) : w.caption);
  t.text(l.severity_label, w.severity_label);
  t.text(l.severity, w.severity);
  t.text(l.response_label, w.response_label);
  t.text(l.response, w.response);
  t.text(l.reversibility, w.reversibility);
}

void drawPre(const Target& t, const PrePictogram& l, const Image* pre, const PictogramTexts& w) {
  t.image(pre, l.pre);
  t.text(l.caption, l.one_line_caption ? captionOnOneLine(w.caption) : w.caption);
  t.text(l.severity_label, w.severity_label);
  t.text(l.severity, w.severity);
}

}  // namespace

Status RenderSummary(const Context& page, const Context& picture, const ModuleArgs& args,
                     const report::PhysiologicalInterpretation& pi, summaryTexts& texts,
                     bool include, std::string& interpretation_text) {
  const report::TextCatalog& c = args.catalog;
  const Faces f{{args.font, 12, colorBlack}, {args.font, 12, colorRed},
                {args.font, 10, colorBlue},  {args.font, 8, colorBlack},
                {args.font, 12, colorBlack}, {args.font, 10, colorBlack},
                {args.font, 6, colorBlack},  {args.font, 5, colorBlack}};
  const SectionPictures& pictures = SectionPictures::Embedded();
  const Image* attention = pictures.Icon("ATTENTION");
  const Target on_page(include ? &page : nullptr, f);
  const Target on_picture(&picture, f);

  on_page.text(kTitle, T(c, "Pages.Headers.Sections.Result"));
  if (lowQuality(pi.Quality)) {
    on_page.image(attention, kQualityIcon);
    on_page.text(kQualityWarning, T(c, "Pages.Headers.Sections.Result.QualityWarning"));
    on_page.line(kQualityRule, kQualityPen);
  }

  const std::string conclusion = conclusionText(c, pi, args.locale);
  texts.interpretationText = conclusion;
  interpretation_text = conclusion;
  const TextBox conclusion_box = box(f, kConclusion, conclusion);
  on_page.text(kConclusion, conclusion_box);
  const double y = kBelowConclusion + kConclusionLinePitch * conclusion_box.Lines();

  const bool doubtful = args.quick && questionable(pi, args.quick->Type);
  if (const auto note = qualityNote(c, args.quick, doubtful)) {
    on_page.image(attention, kNoteIcon, y);
    on_page.text(kNoteHeading, note->heading, y);
    on_page.text(kNoteFirst, note->first, y);
    on_page.text(kNoteSecond, note->second, y);
  } else {
    const Recommendation r = recommendation(c, pi, args.current);
    on_page.image(pictures.Icon(r.icon), kRecommendationIcon, y);
    on_page.text(kRecommendation, r.text, y);
  }

  // The lung pictograms with their words, on the page and on the picture.
  if (hasSeverity(pi)) {
    const std::string code = pictureCode(pi);
    if (code != "A") {
      const ReadSeverity read = readSeverity(pi);
      const int64_t pre = std::max<int64_t>(phaseGrade(read.Pre), 0);
      const Image* pre_image = pictures.Picture(code, pre);
      const PictogramWords w = pictogramWords(c, pi, code);
      texts.severityText = w.severity;
      PictogramTexts words{
          w.caption.value_or(""), T(c, "Interpretation.Severity"), w.severity, "", "", ""};

      if (hasPostSeverity(pi)) {
        const int64_t post = std::max<int64_t>(phaseGrade(read.Post), 0);
        const Image* post_image = pictures.Picture(postCode(code), post);
        words.response = w.bdResponse.value_or("");
        if (w.bdResponse || !w.reversibility.empty()) texts.bdResponseText = words.response;
        words.response_label = T(c, "Interpretation.BdResponse");
        words.reversibility = w.reversibility;
        drawPrePost(on_page, kPagePrePost, pictures, pre_image, post_image, words);
        drawPrePost(on_picture, kPicturePrePost, pictures, pre_image, post_image, words);
      } else {
        drawPre(on_page, kPagePre, pre_image, words);
        drawPre(on_picture, kPicturePre, pre_image, words);
      }
    }
  }

  on_page.text(kResponsibility, T(c, "General.Responsibility"));
  return Status();
}

}  // namespace pyra::render::interpretation
