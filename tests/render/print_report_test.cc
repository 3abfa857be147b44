// The report printers before the renderers exist: the language lookup and the fallback
// answer, with what they log.
#include "render/print_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/strings.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "logging/log.h"
#include "logging/log_fixture.h"
#include "render/fallback.h"
#include "render/locale.h"

namespace pyra::render {
namespace {

// The settings texts from which a visit is built, one item per text. Their order counts, since the
// language lookup takes the last one.
struct Items {
  std::vector<std::string> measurement_settings;
  std::vector<std::string> verification_settings;
};

// Only the settings are filled in; the other fields keep their defaults, so what a printer answers
// here depends on which items exist and on their settings.
model::VisitOutput visitWith(const Items& items) {
  model::VisitOutput v;
  for (const std::string& s : items.measurement_settings) {
    model::MeasurementOutput m;
    m.Tev.Settings = s;
    v.Measurements.push_back(m);
  }
  for (const std::string& s : items.verification_settings) {
    model::VerificationOutput ver;
    ver.Tev.Settings = s;
    v.Verifications.push_back(ver);
  }
  return v;
}

// The locale sits beside other keys and one level down, so the lookup has to reach it through
// "defaults".
std::string settings(const std::string& locale) {
  return R"({"theme":"dark","defaults":{"unit":"metric","locale":")" + locale + R"("}})";
}

// The item is chosen first and its settings are read afterwards. Hence the last case: one
// verification with empty settings is an error, although the measurement has a usable "de-de".
TEST(LocaleTest, TheLastVerificationOrElseTheLastMeasurementNamesTheLanguage) {
  struct Case {
    const char* name;
    Items items;
    std::optional<std::string> locale;  // nullopt: an error
  };
  const Case cases[] = {
      {"last measurement", {{settings("de-de"), settings("zh-cn")}, {}}, "zh-cn"},
      {"verifications first", {{settings("de-de")}, {settings("en-gb"), settings("nl-nl")}}, "nl-nl"},
      {"keys in any case", {{R"({"Defaults":{"LOCALE":"en-gb"}})"}, {}}, "en-gb"},
      {"no items", {{}, {}}, std::nullopt},
      {"settings not JSON", {{"{defaults"}, {}}, std::nullopt},
      {"empty settings", {{""}, {}}, std::nullopt},
      {"no locale", {{R"({"defaults":{}})"}, {}}, std::nullopt},
      {"locale not a text", {{R"({"defaults":{"locale":5}})"}, {}}, std::nullopt},
      {"a verification without settings hides the measurement's", {{settings("de-de")}, {""}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = getLocaleFromVisit(visitWith(c.items));
    // On a mismatch the output shows the locale that was found or the error's message, whichever
    // the result holds.
    ASSERT_EQ(got.ok(), c.locale.has_value()) << (got.ok() ? *got : got.message());
    if (c.locale) {
      EXPECT_EQ(*got, *c.locale);
    }
  }
}

// Reads back what the printers logged, so that a case can check the entries as well as the answer.
class PrintReportTest : public logging::LocalLogTest {
 protected:
  // The log files hold one encrypted entry per line. Each line is decrypted with the test key and
  // then parsed, and the entries come out in the order of Files() and of the lines.
  std::vector<logging::LogStruct> entries() {
    std::vector<logging::LogStruct> out;
    for (const std::string& name : Files()) {
      std::ifstream in(Folder() / name);
      for (std::string line; std::getline(in, line);) {
        out.push_back(*json::Read<logging::LogStruct>(encryption::decrypt(line, logging::kTestKey)));
      }
    }
    return out;
  }

  static std::string fallbackFile() {
    // Opened as binary, since the bytes are compared one for one with the decoded report.
    std::ifstream in(std::string(PYRA_SOURCE_DIR) + "/data/fallback_report.pdf", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(PrintReportTest, EachPrinterAnswersTheFallbackReportAndLogsWhy) {
  struct Case {
    const char* name;
    bool verification_printer;
    Items items;
    std::vector<std::pair<std::string, std::string>> logged;  // level, message prefix
  };
  // A visit whose settings cannot be read logs two entries: the failed lookup, then the printer's
  // warning with en-us in place of the language. The two "No ..." cases expect a single error and
  // no warning about rendering.
  const Case cases[] = {
      {"measurement report",
       false,
       {{settings("de-de")}, {}},
       {{"warning", "the measurement report (de-de) cannot be rendered yet"}}},
      {"measurement report without a language",
       false,
       {{"{"}, {}},
       {{"warning", "could not get locale from visit: "},
        {"warning", "the measurement report (en-us) cannot be rendered yet"}}},
      {"measurement report of verifications", false, {{settings("de-de")}, {settings("nl-nl")}},
       {{"error", "No patient."}}},
      {"verification report", true, {{}, {settings("nl-nl")}},
       {{"warning", "the verification report (nl-nl) cannot be rendered yet"}}},
      {"verification report without verification", true, {{settings("de-de")}, {}},
       {{"error", "No verification."}}},
  };
  // The log grows over all the cases, so seen marks where the previous case ended. The first case
  // logs one entry; the second then looks at entries 1 and 2 only.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::VisitOutput visit = visitWith(c.items);
    reportOutputs out = c.verification_printer ? PrintVerificationReport(false, std::nullopt, visit)
                                               : PrintMeasurementReport(std::nullopt, visit);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[kReport].has_value());
    EXPECT_EQ(*out[kReport], fallbackReport());

    std::vector<logging::LogStruct> all = entries();
    std::vector<logging::LogStruct> fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    // Must stop the test on a mismatch, as the loop uses the same index for both lists.
    ASSERT_EQ(fresh.size(), c.logged.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(fresh[i].Level, c.logged[i].first);
      EXPECT_EQ(fresh[i].Message.rfind(c.logged[i].second, 0), 0u) << fresh[i].Message;
      // The reason in the middle of this message is left open; only its beginning and its end are
      // fixed.
      if (c.logged[i].second.rfind("could not get locale", 0) == 0) {
        EXPECT_TRUE(EndsWith(fresh[i].Message, ", defaulting to en-us")) << fresh[i].Message;
      }
      // Matched as a prefix, so the logged name may carry more after the function's own. Both
      // verification cases log one entry, which is therefore also the last and must name
      // PrintVerificationReport.
      EXPECT_EQ(fresh[i].FunctionName.rfind(c.verification_printer && i + 1 == fresh.size()
                                                ? "PrintVerificationReport"
                                                : "PrintMeasurementReport",
                                            0),
                0u);
    }
  }
  // Each case compared its answer with fallbackReport(), so decoding that once ties all of them to
  // the PDF in the data folder.
  EXPECT_EQ(*Base64Decode(fallbackReport()), fallbackFile());
}

}  // namespace
}  // namespace pyra::render
