#pragma once

// The page templates: SVG files under data/render/templates/, each read by the SVG reader
// once when the service starts, so that no page meets a missing or unreadable one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/core/color.h"

namespace pyra::render {

// The text of an embedded template ("render/templates/zscore_bar.svg"). A name that is
// not embedded is a defect of the caller: pyra::Abort.
std::string_view TemplateText(std::string_view name);

// Checks every embedded template: present, and read by the SVG reader as it stands. The
// error names the file.
Status LoadTemplates();

// Reading the templates' own markup where a page draws part of one itself:
// - the value of attribute `name` of one tag ("<path d=\"...\" .../>"), none when the tag
//   lacks it or its quotes are not closed;
// - numbers separated by blanks and commas, appended to `out`: false for anything else,
//   a number that is not finite included. Plain decimals, read alike in every locale.
// - "NAME(numbers)" (a transformation such as "translate(1,2)"): its numbers into `out`,
//   false unless there are exactly `count`;
// - a colour "#rrggbb", opaque.
std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name);
bool TemplateNumbers(std::string_view text, std::vector<double>& out);
bool TemplateCall(std::string_view text, std::string_view name, size_t count,
                  std::vector<double>& out);
std::optional<Color> TemplateColor(std::string_view hex);

}  // namespace pyra::render
