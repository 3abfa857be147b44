#include "render/texts.h"

#include <fmt/format.h>
#include <glib.h>

#include "base/abort.h"
#include "render/core/handles.h"

namespace pyra::render {

std::string T(const report::TextCatalog& catalog, std::string_view key) {
  auto it = catalog.find(std::string(key));
  if (it == catalog.end() || !it->second) {
    throw Abort(fmt::format("the report text catalogue has no entry {}", key));
  }
  return *it->second;
}

std::string Fixed(double value, int decimals) {
  std::string text = fmt::format("{:.{}f}", value, decimals);
  // A value that rounds to zero reads as zero, not as "-0.000".
  if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

std::string FormatTime(const report::TextCatalog& catalog, std::string_view layout_key,
                       const Time& time) {
  return report::FormatDate(T(catalog, layout_key), time);
}

std::string UpperCase(std::string_view text) {
  // g_utf8_strup needs valid UTF-8; every report text is.
  GCharPtr<gchar> upper(g_utf8_strup(text.data(), static_cast<gssize>(text.size())));
  return upper ? std::string(upper.get()) : std::string(text);
}

size_t CharacterCount(std::string_view text) {
  return static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace pyra::render
