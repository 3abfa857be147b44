#pragma once

// The frame of every report page and the header band with title and date.

#include <optional>
#include <string>

#include "base/result.h"
#include "base/time.h"
#include "model/environment.h"
#include "model/visit.h"
#include "render/core/canvas.h"
#include "render/modules.h"

namespace pyra::render {

// The outline of the drawing area (10, 10) to (200, 287) with rules across it at page y 20,
// 40, 220 and, when FOT and spirometry share the page, 136.
void addFrameMeasurementPage1(Surface& page, bool both_kinds);
// The further pages: rules at 20 and 40.
void addFrameMeasurementPage2(Surface& page);
// The verification report: a rule at 20.
void addFrameVerificationPage1(Surface& page);

// The header box, the title at its left and the date of `timestamp` (the catalogue's
// "DateTimes.DateOnly") ending 5 mm inside its right edge, both in 12 pt on the box's
// bottom.
Status RenderHeader(const Context& module, const FontFamily& font, const std::string& title,
                    const Time& timestamp, const report::TextCatalog& catalog, double width,
                    double height);

}  // namespace pyra::render
