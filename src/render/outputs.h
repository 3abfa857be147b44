#pragma once

#include <map>
#include <optional>
#include <string>

namespace pyra::render {

// What a report printer hands back, by output key. An absent key and a key without text
// both mean the output was not made.
using reportOutputs = std::map<std::string, std::optional<std::string>>;

// The keys, each the JSON key of the Results field it fills.
inline constexpr char kReport[] = "report";                            // PDF, base64
inline constexpr char kInterpretationImage[] = "interpretationImage";  // PNG, base64
inline constexpr char kInterpretation[] = "interpretation";            // UTF-8, base64
inline constexpr char kQualityScore[] = "qualityScore";                // plain text
inline constexpr char kQuick[] = "quick";                              // UTF-8, base64
inline constexpr char kText[] = "text";                                // UTF-8, base64

}  // namespace pyra::render
