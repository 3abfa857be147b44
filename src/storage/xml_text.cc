/*
 * Pulls element texts out of XML by plain string search, without building a tree or checking that
 * the document is well formed. XmlTexts finds each opening tag, takes what lies before the next
 * matching closing tag and passes it through decode, which hands numeric references to appendUtf8.
 * Markup of child elements stays in the text. Input that breaks off inside an element ends the
 * search, and the texts found before it are still returned.
 */
#include "storage/xml_text.h"

#include <charconv>

namespace pyra::storage {

namespace {

// Expects a code point that decode has already checked: at most 0x10FFFF and no surrogate. U+20AC,
// for example, takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Works in a single pass, so decoded output is not decoded again: "&amp;lt;" gives "&lt;", not
// "<".
std::string decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    size_t semi = c == '&' ? text.find(';', i) : std::string_view::npos;
    // The longest plain references, such as "&#x10FFFF;", have their semicolon 9 places after the
    // ampersand; anything beyond 10 is taken as ordinary text.
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::string_view ref = text.substr(i + 1, semi - i - 1);
    bool known = true;
    if (ref == "lt") {
      out.push_back('<');
    } else if (ref == "gt") {
      out.push_back('>');
    } else if (ref == "amp") {
      out.push_back('&');
    } else if (ref == "quot") {
      out.push_back('"');
    } else if (ref == "apos") {
      out.push_back('\'');
    } else if (ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x' || ref[1] == 'X';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // Overflow sets ec, and a stray character leaves end short of the last digit; either way the
      // reference counts as unknown.
      known = ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
              cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (known) appendUtf8(out, cp);
    } else {
      known = false;
    }
    if (known) {
      i = semi + 1;
    } else {
      // Only the ampersand is copied and scanning resumes right behind it, so a real reference
      // inside the rejected stretch is still found: "&x&lt;" gives "&x<".
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> XmlTexts(std::string_view xml, std::string_view tag) {
  std::vector<std::string> out;
  std::string open = "<" + std::string(tag);
  std::string close = "</" + std::string(tag) + ">";
  size_t at = 0;
  while ((at = xml.find(open, at)) != std::string_view::npos) {
    size_t after = at + open.size();
    if (after >= xml.size()) break;
    char next = xml[after];
    if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\r' && next != '\n') {
      // A search for "Key" passes over "<KeyCount>" this way.
      at = after;  // a longer name that begins with tag
      continue;
    }
    size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    if (xml[gt - 1] == '/') {
      out.emplace_back();
      at = gt + 1;
      continue;
    }
    size_t end = xml.find(close, gt + 1);
    if (end == std::string_view::npos) break;
    out.push_back(decode(xml.substr(gt + 1, end - gt - 1)));
    at = end + close.size();
  }
  return out;
}

std::string XmlText(std::string_view xml, std::string_view tag) {
  std::vector<std::string> all = XmlTexts(xml, tag);
  return all.empty() ? std::string() : std::move(all.front());
}

}  // namespace pyra::storage
