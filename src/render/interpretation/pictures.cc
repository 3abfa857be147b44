/*
 * Turns two embedded JSON texts into decoded images that can be looked up by pattern code and
 * index, or by icon name. The JSON is first read into tables of base64 strings, and
 * SectionPictures::Decode then makes the images from these. The embedded set is built on first use
 * and kept for the process together with its outcome, so Load and Embedded share one result. Load
 * reports a failure as a Status, while Embedded treats it as fatal.
 */
#include "render/interpretation/pictures.h"

#include "base/base64.h"
#include "base/check.h"
#include "base/embedded.h"
#include "json/value.h"

namespace pyra::render::interpretation {

namespace {

// These paths are both the lookup keys of the embedded files and the prefix of the error messages.
constexpr char kImagesFile[] = "render/pictures/interpretation_images.json";
constexpr char kIconsFile[] = "render/pictures/summary_icons.json";

// Shared first step of both table readers: parses the text and insists on an object at the root.
// `what` names the table in the error.
Result<json::Document> parseObject(std::string_view text, const char* what) {
  auto doc = json::Document::Parse(text);
  if (!doc.ok()) return Error(std::string(what) + ": " + doc.message());
  if (doc->root().kind() != json::Kind::kObject)
    return Error(std::string(what) + ": not an object");
  return doc;
}

// The message carries the key of the offending entry, not its value.
Error notText(const char* what, std::string_view key) {
  return Error(std::string(what) + ": " + std::string(key) + " is not a text");
}

}  // namespace

// An error in one entry fails the whole table; the part read so far is dropped.
Result<ImageTable> decodeImageTable(std::string_view text) {
  constexpr char kWhat[] = "interpretation images";
  auto doc = parseObject(text, kWhat);
  if (!doc.ok()) return doc.error();
  ImageTable table;
  Status read =
      doc->root().ForEachMember([&](std::string_view code, const json::Value& list) -> Status {
        if (list.kind() != json::Kind::kArray) {
          return Error(std::string(kWhat) + ": " + std::string(code) + " is not a list");
        }
        // The entry is created before its elements are read, so a code with an empty list is still
        // in the table, with no pictures.
        std::vector<std::string>& pictures = table[std::string(code)];
        pictures.clear();  // a later duplicate wins
        return list.ForEachElement([&](const json::Value& png) -> Status {
          if (png.kind() != json::Kind::kString) return notText(kWhat, code);
          pictures.emplace_back(png.GetString());
          return Status();
        });
      });
  if (!read.ok()) return read.error();
  return table;
}

Result<IconTable> decodeIconTable(std::string_view text) {
  constexpr char kWhat[] = "summary icons";
  auto doc = parseObject(text, kWhat);
  if (!doc.ok()) return doc.error();
  IconTable table;
  Status read =
      doc->root().ForEachMember([&](std::string_view name, const json::Value& png) -> Status {
        if (png.kind() != json::Kind::kString) return notText(kWhat, name);
        // Assignment rather than emplace, so a repeated name keeps its last value, as in the image
        // table.
        table[std::string(name)] = std::string(png.GetString());
        return Status();
      });
  if (!read.ok()) return read.error();
  return table;
}

// Either step can fail: the text may not be base64, or its bytes may not be a PNG.
Result<Image> decodeBase64Png(std::string_view base64) {
  auto png = Base64Decode(base64);
  if (!png.ok()) return png.error();
  return Image::DecodePng(*png);
}

Result<SectionPictures> SectionPictures::Decode(const ImageTable& images, const IconTable& icons) {
  SectionPictures out;
  // Codes share pictures (every grade 0, O and PCO, OR and PL): decode each text once.
  std::map<std::string_view, Image> decoded;
  // The cache keys are views into the strings of `images` and `icons`, which outlive this call.
  // Failures are not cached, since the first one ends Decode. Icons and pictograms share the
  // cache.
  auto decode = [&](std::string_view base64, std::string_view what) -> Result<Image> {
    if (auto it = decoded.find(base64); it != decoded.end()) return it->second;
    auto image = decodeBase64Png(base64);
    if (!image.ok()) return Error(std::string(what) + ": " + image.message());
    decoded.emplace(base64, *image);
    return image;
  };
  for (const auto& [code, list] : images) {
    std::vector<Image>& pictures = out.pictures_[code];
    for (const std::string& base64 : list) {
      auto image = decode(base64, "interpretation image " + code);
      if (!image.ok()) return image.error();
      // The lambda returned its own Image object, so moving it out leaves the cached one intact.
      pictures.push_back(std::move(*image));
    }
  }
  for (const auto& [name, base64] : icons) {
    auto image = decode(base64, "summary icon " + name);
    if (!image.ok()) return image.error();
    out.icons_.emplace(name, std::move(*image));
  }
  return out;
}

namespace {

const Result<SectionPictures>& decodedPictures() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait. An error is kept as well, so a failed decode is not tried again.
  static const Result<SectionPictures> pictures = []() -> Result<SectionPictures> {
    auto images_text = EmbeddedFile(kImagesFile);
    if (!images_text) return Error(std::string(kImagesFile) + ": not embedded");
    auto icons_text = EmbeddedFile(kIconsFile);
    if (!icons_text) return Error(std::string(kIconsFile) + ": not embedded");
    auto images = decodeImageTable(*images_text);
    if (!images.ok()) return Error(std::string(kImagesFile) + ": " + images.message());
    auto icons = decodeIconTable(*icons_text);
    if (!icons.ok()) return Error(std::string(kIconsFile) + ": " + icons.message());
    return SectionPictures::Decode(*images, *icons);
  }();
  return pictures;
}

}  // namespace

// The first call does the decoding, unless Embedded was called before; later calls only report the
// stored outcome.
Status SectionPictures::Load() {
  const Result<SectionPictures>& pictures = decodedPictures();
  return pictures.ok() ? Status() : Status(pictures.error());
}

// The reference points into the static result, so it and the pictures reached through it stay
// valid while reports are drawn.
const SectionPictures& SectionPictures::Embedded() {
  const Result<SectionPictures>& pictures = decodedPictures();
  PYRA_CHECK(pictures.ok(), "interpretation pictures: " + pictures.message());
  return *pictures;
}

const Image* SectionPictures::Picture(std::string_view code, int64_t index) const {
  const auto it = pictures_.find(code);
  // The size is cast to a signed type so that index is compared as signed. For a list of four, 0
  // to 3 are found, and -1 or 4 gives null.
  if (it == pictures_.end() || index < 0 || index >= static_cast<int64_t>(it->second.size())) {
    return nullptr;
  }
  return &it->second[static_cast<size_t>(index)];
}

// The pointer refers to the stored image, so it must not outlive this object.
const Image* SectionPictures::Icon(std::string_view name) const {
  const auto it = icons_.find(name);
  return it == icons_.end() ? nullptr : &it->second;
}

}  // namespace pyra::render::interpretation
