#pragma once

// The page templates: SVG files under data/render/templates/, each read by the SVG reader
// once when the service starts, so that no page meets a missing or unreadable one.

#include <string_view>

#include "base/result.h"

namespace pyra::render {

// The text of an embedded template ("render/templates/zscore_bar.svg"). A name that is
// not embedded is a defect of the caller: pyra::Abort.
std::string_view TemplateText(std::string_view name);

// Checks every embedded template: present, and read by the SVG reader as it stands. The
// error names the file.
Status LoadTemplates();

}  // namespace pyra::render
