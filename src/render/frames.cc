#include "render/frames.h"

#include <initializer_list>

#include "render/texts.h"

namespace pyra::render {

namespace {

constexpr Pen kFramePen{colorBlack, 0.5};
constexpr double kDatePadding = 5;

void frame(Surface& page, std::initializer_list<double> rules) {
  Path path;
  path.Rect(10, 10, 190, 277);
  for (double y : rules) path.MoveTo(10, y).LineTo(200, y);
  Context::Module(page, 0, 0).Stroke(path, kFramePen);
}

}  // namespace

void addFrameMeasurementPage1(Surface& page, bool both_kinds) {
  if (both_kinds) {
    frame(page, {20, 40, 136, 220});
  } else {
    frame(page, {20, 40, 220});
  }
}

void addFrameMeasurementPage2(Surface& page) { frame(page, {20, 40}); }

void addFrameVerificationPage1(Surface& page) { frame(page, {20}); }

Status RenderHeader(const Context& module, const FontFamily& font, const std::string& title,
                    const Time& timestamp, const report::TextCatalog& catalog, double width,
                    double height) {
  module.Stroke(Path().Rect(0, 0, width, height), Pen{colorBlack, 0.2});
  const Face face{font, 12, colorBlack};
  module.Draw(TextBox(face, title, width, 8, HAlign::kLeft, VAlign::kBottom), 5, 0);
  // The date box's 5 mm first-line indent is kept as room on its right instead, so the
  // date ends 5 mm inside the frame rather than on it.
  module.Draw(TextBox(face, FormatTime(catalog, "DateTimes.DateOnly", timestamp),
                      width - kDatePadding, 8, HAlign::kRight, VAlign::kBottom),
              0, 0);
  return Status();
}

}  // namespace pyra::render
