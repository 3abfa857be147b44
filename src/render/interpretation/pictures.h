#pragma once

// The two embedded picture tables of the interpretation section: `interpretationImages`
// (pattern code to the base64 PNGs of its lung pictograms, one per severity grade, and "BD"
// to the two inhaler pictures) and `summaryIcons` ("NEXT", "ATTENTION", "OK").

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/image.h"

namespace pyra::render::interpretation {

using ImageTable = std::map<std::string, std::vector<std::string>, std::less<>>;
using IconTable = std::map<std::string, std::string, std::less<>>;

// The tables as JSON texts; a text that is not such a table is an error.
Result<ImageTable> decodeImageTable(std::string_view json);
Result<IconTable> decodeIconTable(std::string_view json);

// The embedded tables, decoded afresh.
Result<ImageTable> interpretationImages();
Result<IconTable> summaryIcons();

// Picture `index` of `code`, decoded; nothing when the table has no such code or index.
// A picture that is not a base64 PNG is an error.
Result<std::optional<Image>> picture(const ImageTable& table, std::string_view code, int64_t index);
// The icon of that name, decoded; nothing when the table has none.
Result<std::optional<Image>> icon(const IconTable& table, std::string_view name);

// A standard base64 PNG text, decoded.
Result<Image> decodeBase64Png(std::string_view base64);

}  // namespace pyra::render::interpretation
