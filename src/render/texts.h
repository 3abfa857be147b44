#pragma once

// The report's texts: catalogue entries, numbers, dates and upper case as every page and
// text output prints them.

#include <string>
#include <string_view>

#include "base/time.h"
#include "report/catalog/catalog.h"

namespace pyra::render {

// The catalogue text of `key`. Every key a report names is in every catalogue; a missing
// one is a defect of the catalogue, and the report fails as a whole: it throws pyra::Abort,
// which the visit handler answers.
std::string T(const report::TextCatalog& catalog, std::string_view key);

// `value` in fixed-point notation with `decimals` decimals, correctly rounded (as %.Nf)
// with a point as the decimal mark in every language.
std::string Fixed(double value, int decimals);

// `time` printed with the catalogue layout named by `layout_key` ("DateTimes.DateOnly",
// "DateTimes.HourAndMinute"), from its own wall clock in the offset it carries.
std::string FormatTime(const report::TextCatalog& catalog, std::string_view layout_key,
                       const Time& time);

// The full Unicode upper-case mapping ("ß" becomes "SS"); texts without case stay as they
// are.
std::string UpperCase(std::string_view text);

// The number of Unicode characters of a UTF-8 text.
size_t CharacterCount(std::string_view text);

// A Chinese character or full-width punctuation (CJK ideographs, radicals, symbols and
// punctuation, compatibility ideographs and forms, full- and half-width forms).
bool WideCharacter(char32_t cp);

// Full-width punctuation: the CJK symbols and punctuation, the vertical and full-width
// forms of the stops, brackets and marks (not the full-width letters and digits).
bool FullWidthPunctuation(char32_t cp);

// Chinese sets no blank between two of its characters nor beside its full-width
// punctuation: `text` with every such blank taken out ("质量 肺量计 - A" reads
// "质量肺量计 - A", "无阻塞， 无限制" reads "无阻塞，无限制"); a blank between Chinese and
// Latin letters or digits stays.
std::string WithoutBlanksBesideChinese(std::string_view text);

}  // namespace pyra::render
