// The picture tables as the interpretation section reads them: every code the state tables
// can name has its pictograms and, in every catalogue, its caption; lookups outside the
// tables give nothing instead of reading past them; a broken table or picture is an error.
#include "render/interpretation/pictures.h"

#include <gtest/gtest.h>

#include <set>

#include "base/base64.h"
#include "base/embedded.h"
#include "json/value.h"
#include "report/catalog/catalog.h"

namespace pyra::render::interpretation {
namespace {

// The codes of every state of the interpretation's state tables.
std::set<std::string> stateCodes() {
  std::set<std::string> codes;
  for (std::string_view name : EmbeddedFiles("interpretation")) {
    if (name.find("states_") == std::string_view::npos) continue;
    auto doc = json::Document::Parse(*EmbeddedFile(name));
    EXPECT_TRUE(doc.ok()) << name;
    if (!doc.ok()) continue;
    (void)doc->root().ForEachMember([&](std::string_view, const json::Value& state) -> Status {
      const json::Value code = state.Member("code");
      if (code.kind() == json::Kind::kString) codes.insert(std::string(code.GetString()));
      return Status();
    });
  }
  return codes;
}

const SectionPictures& embedded() {
  EXPECT_TRUE(SectionPictures::Load().ok()) << SectionPictures::Load().message();
  return SectionPictures::Embedded();
}

TEST(InterpretationPictures, EveryStateCodeHasFourPictogramsAndACaptionInEveryLanguage) {
  const std::set<std::string> codes = stateCodes();
  // The state tables name these eleven; NS has pictures only.
  EXPECT_EQ(codes, (std::set<std::string>{"NRS", "NR", "PCO", "CO", "PO", "PL", "A", "O", "OR", "N",
                                          "R"}));
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    for (int64_t grade = 0; grade < 4; ++grade) {
      const Image* image = embedded().Picture(code, grade);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->Width(), 177);
      EXPECT_EQ(image->Height(), 177);
    }
    for (const char* locale : {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"}) {
      const report::TextCatalog catalog = report::Translate(report::ReportLocale(locale));
      EXPECT_FALSE(report::TextOf(catalog, "Interpretation.ImageCaption." + code).empty())
          << locale;
    }
  }
  // The POST pictogram of NRS and NS.
  EXPECT_NE(embedded().Picture("NR", 3), nullptr);
}

TEST(InterpretationPictures, InhalerPicturesAndIconsAtTheirSizes) {
  const Image* down = embedded().Picture("BD", 0);
  const Image* right = embedded().Picture("BD", 1);
  ASSERT_TRUE(down && right);
  EXPECT_EQ(std::make_pair(down->Width(), down->Height()), std::make_pair(150, 270));
  EXPECT_EQ(std::make_pair(right->Width(), right->Height()), std::make_pair(150, 239));
  const std::pair<const char*, std::pair<int, int>> sizes[] = {
      {"NEXT", {50, 50}}, {"ATTENTION", {286, 268}}, {"OK", {120, 120}}};
  for (const auto& [name, size] : sizes) {
    const Image* image = embedded().Icon(name);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(std::make_pair(image->Width(), image->Height()), size) << name;
  }
}

TEST(InterpretationPictures, LookupsOutsideTheTablesGiveNothing) {
  struct Case {
    const char* code;
    int64_t index;
  };
  for (const Case& c : {Case{"CO", -1}, Case{"CO", 4}, Case{"CO", 1LL << 40}, Case{"BD", 2},
                        Case{"XX", 0}, Case{"", 0}, Case{"co", 1}}) {
    EXPECT_EQ(embedded().Picture(c.code, c.index), nullptr) << c.code << " " << c.index;
  }
  EXPECT_EQ(embedded().Icon("WARNING"), nullptr);
  EXPECT_EQ(embedded().Icon("ok"), nullptr);
}

TEST(InterpretationPictures, BrokenTablesAndPicturesAreErrors) {
  for (const char* text : {"", "[]", "{\"CO\": \"abc\"}", "{\"CO\": [1]}", "{\"CO\": [\"a\"],"}) {
    EXPECT_FALSE(decodeImageTable(text).ok()) << text;
  }
  for (const char* text : {"", "[\"a\"]", "{\"OK\": 1}", "{\"OK\": [\"a\"]}"}) {
    EXPECT_FALSE(decodeIconTable(text).ok()) << text;
  }
  // Tables that read, with pictures that are not base64 PNGs.
  auto table =
      decodeImageTable(R"({"CO": ["not base64!"], "PO": [")" + Base64Encode("GIF89a") + R"("]})");
  ASSERT_TRUE(table.ok()) << table.message();
  for (const char* code : {"CO", "PO"}) {
    ImageTable one{{code, table->at(code)}};
    EXPECT_FALSE(SectionPictures::Decode(one, {}).ok()) << code;
  }
  auto icons = decodeIconTable(R"({"OK": "AAAA"})");
  ASSERT_TRUE(icons.ok());
  EXPECT_FALSE(SectionPictures::Decode({}, *icons).ok());
  // One that decodes, shared between two codes, is decoded once and drawn for both.
  const std::string ok =
      (*decodeIconTable(std::string(*EmbeddedFile("render/pictures/summary_icons.json")))).at("OK");
  auto shared = SectionPictures::Decode({{"A", {ok}}, {"B", {ok, ok}}}, {});
  ASSERT_TRUE(shared.ok()) << shared.message();
  ASSERT_NE(shared->Picture("B", 1), nullptr);
  EXPECT_EQ(shared->Picture("B", 1)->Width(), 120);
  EXPECT_EQ(shared->Picture("B", 2), nullptr);
}

}  // namespace
}  // namespace pyra::render::interpretation
