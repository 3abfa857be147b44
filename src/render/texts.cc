#include "render/texts.h"

#include <fmt/format.h>
#include <glib.h>

#include "base/check.h"
#include "render/core/handles.h"

namespace pyra::render {

std::string T(const report::TextCatalog& catalog, std::string_view key) {
  auto it = catalog.find(std::string(key));
  if (it == catalog.end() || !it->second) {
    PYRA_CHECK_FAIL(fmt::format("the report text catalogue has no entry {}", key));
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

namespace {

// The code point of the UTF-8 sequence that starts at `at`; a broken sequence reads as its
// first byte.
char32_t codePointAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) return lead;
  char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  return cp;
}

// The code point that ends just before `at`.
char32_t codePointBefore(std::string_view text, size_t at) {
  size_t start = at;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  return start > 0 ? codePointAt(text, start - 1) : 0;
}

}  // namespace

bool WideCharacter(char32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

bool FullWidthPunctuation(char32_t cp) {
  return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
         (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65);
}

std::string WithoutBlanksBesideChinese(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      const char32_t before = codePointBefore(text, i);
      const char32_t after = i + 1 < text.size() ? codePointAt(text, i + 1) : 0;
      if ((WideCharacter(before) && WideCharacter(after)) || FullWidthPunctuation(before) ||
          FullWidthPunctuation(after)) {
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace pyra::render
