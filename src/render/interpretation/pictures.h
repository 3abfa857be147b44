#pragma once

// The two embedded picture tables of the interpretation section: `interpretationImages`
// (pattern code to the base64 PNGs of its lung pictograms, one per severity grade, and "BD"
// to the two inhaler pictures) and `summaryIcons` ("NEXT", "ATTENTION", "OK").
//
// The tables are read-only data, and a decoded Image may be drawn by any number of reports
// at once, so the embedded pictures are decoded once per process, not at every report:
// decoding them takes several times as long as drawing the whole section.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/core/image.h"

namespace pyra::render::interpretation {

using ImageTable = std::map<std::string, std::vector<std::string>, std::less<>>;
using IconTable = std::map<std::string, std::string, std::less<>>;

// The tables as JSON texts; a text that is not such a table is an error.
Result<ImageTable> decodeImageTable(std::string_view json);
Result<IconTable> decodeIconTable(std::string_view json);

// A standard base64 PNG text, decoded.
Result<Image> decodeBase64Png(std::string_view base64);

class SectionPictures {
 public:
  // Every picture of the two tables decoded; one that is not a base64 PNG is an error.
  static Result<SectionPictures> Decode(const ImageTable& images, const IconTable& icons);
  // The embedded tables, decoded once and checked by Load when the service starts; a
  // program that skipped it gets pyra::Abort from a broken one.
  static const SectionPictures& Embedded();
  // Decodes the embedded tables; the error names the file.
  static Status Load();

  // Picture `index` of `code`; null when the table has no such code or index.
  const Image* Picture(std::string_view code, int64_t index) const;
  // The icon of that name; null when the table has none.
  const Image* Icon(std::string_view name) const;

 private:
  std::map<std::string, std::vector<Image>, std::less<>> pictures_;
  std::map<std::string, Image, std::less<>> icons_;
};

}  // namespace pyra::render::interpretation
