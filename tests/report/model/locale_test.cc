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

}  // namespace
}  // namespace pyra::report
