/*
 * Hands out the embedded SVG templates by name and reads small pieces of their markup.
 * LoadTemplates tries each listed template and stops at the first that fails, while TemplateText
 * fetches a single one. The remaining functions share no state: TagAttribute cuts the raw value
 * out of a tag, and TemplateNumbers, TemplateCall and TemplateColor turn such text into values.
 */
#include "render/templates.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/check.h"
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
  PYRA_CHECK(text, "embedded file missing: " + std::string(name));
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

std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name) {
  // The name may also turn up inside a longer one, so the search goes on until a hit follows a
  // blank: looking for "d" in `id="a" d="M0"`, the hit within "id" is passed over.
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const size_t eq = at + name.size();
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\n' && tag[at - 1] != '\t')) continue;
    // The length is tested before the two characters are read. Only `="` directly after the name
    // counts, so single quotes or a blank before the equals sign do not match.
    if (eq + 1 >= tag.size() || tag[eq] != '=' || tag[eq + 1] != '"') continue;
    const size_t close = tag.find('"', eq + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(eq + 2, close - eq - 2));
  }
  return std::nullopt;
}

bool TemplateNumbers(std::string_view text, std::vector<double>& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == ',')) ++p;
    if (p == end) break;
    double v = 0;
    // No separator is needed between numbers: "1-2" gives 1 and -2. from_chars also accepts "inf"
    // and "nan", which the finite test turns away. Numbers read before a failure stay in `out`.
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || !std::isfinite(v)) return false;
    out.push_back(v);
    p = next;
  }
  return true;
}

bool TemplateCall(std::string_view text, std::string_view name, size_t count,
                  std::vector<double>& out) {
  // The length test comes first, so that the character after the name can be read.
  if (text.size() < name.size() + 2 || text.substr(0, name.size()) != name ||
      text[name.size()] != '(' || text.back() != ')') {
    return false;
  }
  // TemplateNumbers appends, so old entries would spoil the count. For "translate(1,2)" the name
  // takes 9 of 14 characters and the brackets 2, which leaves the 3 characters "1,2".
  out.clear();
  return TemplateNumbers(text.substr(name.size() + 1, text.size() - name.size() - 2), out) &&
         out.size() == count;
}

std::optional<Color> TemplateColor(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Two hex digits make one channel: "1a" is 1 * 16 + 10 = 26.
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = nibble(hex[static_cast<size_t>(i) + 1]);
    if (v[i] < 0) return std::nullopt;
  }
  return Color{static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
               static_cast<uint8_t>(v[4] * 16 + v[5]), 0xff};
}

}  // namespace pyra::render
