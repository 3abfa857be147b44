// The report locale: the front end's setting mapped to a report language, a caller's code
// kept as it stands, and the one answer to "is the script Chinese" that the face and the
// layouts share.
#include "report/model/locale.h"

#include <gtest/gtest.h>

namespace pyra::report {
namespace {

TEST(ReportLocaleTest, TheSettingsCodeMapsToAReportLanguage) {
  struct Case {
    const char* setting;
    const char* code;
    bool chinese;
  };
  const Case cases[] = {
      {"en", "en-us", false},
      {"de", "de-de", false},
      {"nl", "nl-nl", false},
      {"zh", "zh-cn", true},
      {"cn", "zh-cn", true},
      // Letter case does not matter for the two-letter codes.
      {"DE", "de-de", false},
      {"Nl", "nl-nl", false},
      {"CN", "zh-cn", true},
      {"zH", "zh-cn", true},
      // Any other pair, any other length, and a full locale in any case: US English.
      {"fr", "en-us", false},
      {"d", "en-us", false},
      {"deu", "en-us", false},
      {"de-de", "en-us", false},
      {"DE-DE", "en-us", false},
      {"zh-cn", "en-us", false},
      {"en-gb", "en-us", false},
      {" de", "en-us", false},
      {"", "en-us", false},
      // Two characters of which one is not ASCII.
      {"dé", "en-us", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.setting + "\"");
    const ReportLocale locale = ReportLocale::FromSetting(c.setting);
    EXPECT_EQ(locale.Code(), c.code);
    EXPECT_EQ(locale.Chinese(), c.chinese);
  }
}

TEST(ReportLocaleTest, ACallersCodeIsKeptAndChineseOnlyWhenExact) {
  struct Case {
    const char* code;
    bool chinese;
  };
  const Case cases[] = {
      {"zh-cn", true},  {"zh", true},     {"cn", true},     {"ZH-CN", false}, {"ZH", false},
      {"zh-tw", false}, {"en-gb", false}, {"de-de", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.code + "\"");
    const ReportLocale locale(c.code);
    EXPECT_EQ(locale.Code(), c.code);
    EXPECT_EQ(locale.Chinese(), c.chinese);
  }
  EXPECT_EQ(ReportLocale().Code(), "en-us");
  EXPECT_FALSE(ReportLocale().Chinese());
  EXPECT_EQ(ReportLocale(), ReportLocale("en-us"));
  EXPECT_NE(ReportLocale("zh"), ReportLocale("zh-cn"));
}

// The one table the catalogue and the state texts both read: each code picks the row that
// names it, exactly; British English has a catalogue of its own but the US English texts.
TEST(ReportLocaleTest, EachCodePicksTheLanguageRowThatNamesIt) {
  struct Case {
    const char* code;
    const char* catalog;
    const char* texts;
  };
  const Case cases[] = {
      {"en-us", "en-us", "interpretation/texts_en.json"},
      {"", "en-us", "interpretation/texts_en.json"},
      {"fr", "en-us", "interpretation/texts_en.json"},
      {"en-gb", "en-gb", "interpretation/texts_en.json"},
      {"en-uk", "en-gb", "interpretation/texts_en.json"},
      {"en-GB", "en-us", "interpretation/texts_en.json"},
      {"de", "de-de", "interpretation/texts_de.json"},
      {"de-de", "de-de", "interpretation/texts_de.json"},
      {"DE", "en-us", "interpretation/texts_en.json"},
      {"nl", "nl-nl", "interpretation/texts_nl.json"},
      {"nl-nl", "nl-nl", "interpretation/texts_nl.json"},
      {"zh", "zh-cn", "interpretation/texts_zh.json"},
      {"cn", "zh-cn", "interpretation/texts_zh.json"},
      {"zh-cn", "zh-cn", "interpretation/texts_zh.json"},
      {"zh-CN", "en-us", "interpretation/texts_en.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.code + "\"");
    const ReportLocale locale(c.code);
    EXPECT_EQ(locale.Language().catalog, c.catalog);
    EXPECT_EQ(locale.Language().texts, c.texts);
    EXPECT_EQ(&locale.Language(), &kReportLanguages[locale.LanguageIndex()]);
    EXPECT_EQ(locale.Chinese(), std::string_view(c.catalog) == "zh-cn");
  }
  // No code is claimed by two rows.
  for (size_t i = 0; i < kReportLanguages.size(); ++i) {
    for (std::string_view code : kReportLanguages[i].codes) {
      if (!code.empty()) {
        EXPECT_EQ(ReportLocale(std::string(code)).LanguageIndex(), i) << code;
      }
    }
  }
}

}  // namespace
}  // namespace pyra::report
