// The report language from the front end's settings, and the face it brings.
#include "render/locale.h"

#include <gtest/gtest.h>

#include "render/core/fonts.h"
#include "render/report_fixture.h"

namespace pyra::render {
namespace {

using testing::measurement;
using testing::settingsWithLocale;
using testing::verification;
using testing::visitOf;

// Each string becomes the Tev.Settings of its own fixture item, in the order given, so the last
// string lands on the last item, the one the locale lookup reads. Two empty lists give a visit
// without items.
model::VisitOutput visitWithSettings(std::vector<std::string> measurements,
                                     std::vector<std::string> verifications = {}) {
  std::vector<model::MeasurementOutput> ms;
  for (auto& s : measurements) {
    ms.push_back(measurement());
    ms.back().Tev.Settings = s;
  }
  std::vector<model::VerificationOutput> vs;
  for (auto& s : verifications) {
    vs.push_back(verification());
    vs.back().Tev.Settings = s;
  }
  return visitOf(std::move(ms), std::move(vs));
}

TEST(LocaleTest, TheLastItemsSettingsNameTheReportLocale) {
  struct Case {
    const char* name;
    model::VisitOutput visit;
    // Holds the expected Code() when ok is true and the expected error message when it is false,
    // so one column serves both outcomes.
    std::string locale_or_error;
    bool ok;
  };
  // Only two-letter codes are mapped: "DE" gives "de-de", while the full "de-de" falls to "en-us"
  // without an error. Verifications come before measurements: with "de" on the measurement and
  // "nl", "zh" on the verifications, the result is "zh-cn".
  const Case cases[] = {
      {"two letters in capitals", visitWithSettings({settingsWithLocale("DE")}), "de-de", true},
      {"five letters: US English", visitWithSettings({settingsWithLocale("de-de")}), "en-us", true},
      {"five letters in capitals", visitWithSettings({settingsWithLocale("DE-DE")}), "en-us", true},
      {"en-gb is never chosen", visitWithSettings({settingsWithLocale("en-gb")}), "en-us", true},
      {"nl", visitWithSettings({settingsWithLocale("nl")}), "nl-nl", true},
      {"zh", visitWithSettings({settingsWithLocale("zh")}), "zh-cn", true},
      {"cn", visitWithSettings({settingsWithLocale("cn")}), "zh-cn", true},
      {"an unknown pair", visitWithSettings({settingsWithLocale("fr")}), "en-us", true},
      {"the last measurement",
       visitWithSettings({settingsWithLocale("de"), settingsWithLocale("nl")}), "nl-nl", true},
      {"the last verification decides",
       visitWithSettings({settingsWithLocale("de")},
                         {settingsWithLocale("nl"), settingsWithLocale("zh")}),
       "zh-cn", true},
      {"keys in any case", visitWithSettings({R"({"Defaults":{"LOCALE":"de"}})"}), "de-de", true},
      {"no items", visitWithSettings({}), "no measurements or verifications found", false},
      {"an empty object", visitWithSettings({"{}"}), "locale in JSON was empty", false},
      {"an empty locale", visitWithSettings({settingsWithLocale("")}), "locale in JSON was empty",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = getLocaleFromVisit(c.visit);
    // Stops the whole test on a wrong outcome, printing whichever of code or message the result
    // holds; the cases after it do not run.
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? got->Code() : got.message());
    EXPECT_EQ(got.ok() ? got->Code() : got.message(), c.locale_or_error);
  }
  // Settings that are not JSON, or empty: the decoder's own error.
  EXPECT_FALSE(getLocaleFromVisit(visitWithSettings({""})).ok());
  EXPECT_FALSE(getLocaleFromVisit(visitWithSettings({"{defaults"})).ok());
}

class ReportLocaleTest : public testing::ReportTest {};

TEST_F(ReportLocaleTest, AFailureWarnsUnderTheStepAndTheOverrideWins) {
  // Fresh() hands back the entries logged since its last call and starts anew, so calling it here
  // keeps earlier entries out of the count below.
  Fresh();
  EXPECT_EQ(
      reportLocale(std::nullopt, visitWithSettings({"not json"}), "PrintVerificationReport").Code(),
      "en-us");
  auto logged = Fresh();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Level, "warning");
  EXPECT_EQ(logged[0].FunctionName, "PrintVerificationReport");
  // rfind with position 0 tests for a prefix. The text between this prefix and the ending is the
  // underlying error and is left unchecked.
  EXPECT_EQ(logged[0].Message.rfind("could not get locale from visit: ", 0), 0u);
  EXPECT_TRUE(logged[0].Message.ends_with(", defaulting to en-us")) << logged[0].Message;

  // "en-gb" can't be reached through the settings, where it turns into "en-us", but as an override
  // it is kept as given, and the "de" in the visit has no effect.
  EXPECT_EQ(reportLocale("en-gb", visitWithSettings({settingsWithLocale("de")}),
                         "PrintMeasurementReport"),
            report::ReportLocale("en-gb"));
  EXPECT_TRUE(Fresh().empty());
  // The visit is still read, and its failure still logged, when an override is given.
  EXPECT_EQ(reportLocale("zh-cn", visitWithSettings({""}), "PrintMeasurementReport"),
            report::ReportLocale("zh-cn"));
  EXPECT_EQ(Fresh().size(), 1u);
}

TEST_F(ReportLocaleTest, ChineseGetsNotoSansScAndEveryOtherLocaleNotoSans) {
  struct Case {
    const char* locale;
    FontFace face;
    const char* family;
  };
  // The match on the code is exact here: "zh-cn", "zh" and "cn" select the Chinese face, but
  // "ZH-CN" gets plain Noto Sans, unlike the settings lookup, which accepts capitals. An empty
  // code is no error either.
  const Case cases[] = {
      {"zh-cn", FontFace::kNotoSansSC, "Noto Sans CJK SC"},
      {"zh", FontFace::kNotoSansSC, "Noto Sans CJK SC"},
      {"cn", FontFace::kNotoSansSC, "Noto Sans CJK SC"},
      {"ZH-CN", FontFace::kNotoSans, "Noto Sans"},
      {"de-de", FontFace::kNotoSans, "Noto Sans"},
      {"", FontFace::kNotoSans, "Noto Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    auto font = getFont(report::ReportLocale(c.locale));
    ASSERT_TRUE(font.ok()) << font.message();
    EXPECT_EQ(font->Face(), c.face);
    EXPECT_EQ(font->FaceName(), c.family);
    // Both faces go by the same Name(), so only Face() and FaceName() tell them apart.
    EXPECT_STREQ(font->Name(), "noto");
  }
  // Drops whatever the loads above logged, so that the single entry expected below belongs to the
  // missing file.
  Fresh();
  auto missing = loadFontFamily(FontFace::kNotoSans, "/nonexistent/NotoSans-Regular.ttf", 0);
  EXPECT_FALSE(missing.ok());
  auto logged = Fresh();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Level, "error");
  EXPECT_EQ(logged[0].FunctionName, "PrintMeasurementReport.LoadFont");
  // The caller's error and the log entry must carry the same text.
  EXPECT_EQ(logged[0].Message, missing.message());
  // The same file constant with 42 as the last argument must fail as well, so a usable path alone
  // is not enough.
  EXPECT_FALSE(loadFontFamily(FontFace::kNotoSansSC, kNotoSansCjkFile, 42).ok());
}

}  // namespace
}  // namespace pyra::render
