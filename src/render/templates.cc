#include "render/templates.h"

#include <string>

#include "base/abort.h"
#include "base/embedded.h"
#include "render/core/drawing.h"

namespace pyra::render {
namespace {

// Every template a page names.
constexpr std::string_view kTemplates[] = {
    "render/templates/flow_volume_4.svg",     "render/templates/flow_volume_6.svg",
    "render/templates/flow_volume_8.svg",     "render/templates/flow_volume_10.svg",
    "render/templates/flow_volume_12.svg",    "render/templates/flow_volume_14.svg",
    "render/templates/fot_graph.svg",         "render/templates/fot_legend.svg",
    "render/templates/spiro_legend.svg",      "render/templates/volume_time.svg",
    "render/templates/volume_time_zh_cn.svg", "render/templates/zscore_bar.svg",
};

}  // namespace

std::string_view TemplateText(std::string_view name) {
  auto text = EmbeddedFile(name);
  if (!text) throw Abort("embedded file missing: " + std::string(name));
  return *text;
}

Status LoadTemplates() {
  for (std::string_view name : kTemplates) {
    auto text = EmbeddedFile(name);
    if (!text) return Error(std::string(name) + ": not embedded");
    // The placeholders are still in: the reader takes them as values it ignores.
    if (Drawing::Parse(*text).Empty()) {
      return Error(std::string(name) + ": not a readable SVG drawing");
    }
  }
  return Status();
}

}  // namespace pyra::render
