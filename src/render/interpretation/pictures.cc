#include "render/interpretation/pictures.h"

#include "base/base64.h"
#include "base/embedded.h"
#include "json/value.h"

namespace pyra::render::interpretation {

namespace {

constexpr char kImagesFile[] = "render/pictures/interpretation_images.json";
constexpr char kIconsFile[] = "render/pictures/summary_icons.json";

Result<json::Document> parseObject(std::string_view text, const char* what) {
  auto doc = json::Document::Parse(text);
  if (!doc.ok()) return Error(std::string(what) + ": " + doc.message());
  if (doc->root().kind() != json::Kind::kObject) return Error(std::string(what) + ": not an object");
  return doc;
}

Error notText(const char* what, std::string_view key) {
  return Error(std::string(what) + ": " + std::string(key) + " is not a text");
}

}  // namespace

Result<ImageTable> decodeImageTable(std::string_view text) {
  constexpr char kWhat[] = "interpretation images";
  auto doc = parseObject(text, kWhat);
  if (!doc.ok()) return doc.error();
  ImageTable table;
  Status read = doc->root().ForEachMember([&](std::string_view code, const json::Value& list) -> Status {
    if (list.kind() != json::Kind::kArray) {
      return Error(std::string(kWhat) + ": " + std::string(code) + " is not a list");
    }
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
  Status read = doc->root().ForEachMember([&](std::string_view name, const json::Value& png) -> Status {
    if (png.kind() != json::Kind::kString) return notText(kWhat, name);
    table[std::string(name)] = std::string(png.GetString());
    return Status();
  });
  if (!read.ok()) return read.error();
  return table;
}

Result<ImageTable> interpretationImages() {
  auto text = EmbeddedFile(kImagesFile);
  if (!text) return Error(std::string("no embedded ") + kImagesFile);
  return decodeImageTable(*text);
}

Result<IconTable> summaryIcons() {
  auto text = EmbeddedFile(kIconsFile);
  if (!text) return Error(std::string("no embedded ") + kIconsFile);
  return decodeIconTable(*text);
}

Result<Image> decodeBase64Png(std::string_view base64) {
  auto png = Base64Decode(base64);
  if (!png.ok()) return png.error();
  return Image::DecodePng(*png);
}

Result<std::optional<Image>> picture(const ImageTable& table, std::string_view code, int64_t index) {
  const auto it = table.find(code);
  if (it == table.end() || index < 0 || index >= static_cast<int64_t>(it->second.size())) {
    return std::optional<Image>();
  }
  auto image = decodeBase64Png(it->second[static_cast<size_t>(index)]);
  if (!image.ok()) return image.error();
  return std::optional<Image>(std::move(*image));
}

Result<std::optional<Image>> icon(const IconTable& table, std::string_view name) {
  const auto it = table.find(name);
  if (it == table.end()) return std::optional<Image>();
  auto image = decodeBase64Png(it->second);
  if (!image.ok()) return image.error();
  return std::optional<Image>(std::move(*image));
}

}  // namespace pyra::render::interpretation
