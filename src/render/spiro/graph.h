#pragma once

// The page-1 flow/volume graph's parts, open for tests.

#include <string>

#include "model/references.h"
#include "render/core/canvas.h"
#include "render/modules.h"
#include "render/spiro/flow_volume.h"

namespace pyra::render::spiro {

// "L x y " with two decimals each: one element of the predicted area's path.
std::string getPathElement(double x, double y);

// The shaded predicted area: from the origin along the lower limits (PEF, FEF25-75 at half
// the predicted FVC, FVC) and back along the predicted values; none without all four of
// FVC, FEV1, FEF25-75 and PEF.
std::optional<std::string> predictedArea(const model::SpiroReferenceValues& values);

// The template index of the page-1 graph: the phases' classes, raised by the predicted PEF
// and FVC when those are larger.
int graphTemplate(const report::SpiroReportParameters& spiro);

Status renderGraph(const Context& section, const FontFamily& font, const PlaceholderMap& values,
                   const report::SpiroReportParameters& spiro, const report::TextCatalog& catalog,
                   double shift);
Status renderLegend(const Context& section, const FontFamily& font,
                    const report::TextCatalog& catalog, double shift);

}  // namespace pyra::render::spiro
