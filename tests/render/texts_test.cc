// The report's printing of numbers, dates, upper case and catalogue entries.
#include "render/texts.h"

#include <gtest/gtest.h>

#include "base/abort.h"
#include "render/report_fixture.h"

namespace pyra::render {
namespace {

TEST(TextsTest, NumbersAreFixedPointCorrectlyRoundedWithAPoint) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {25.0, 1, "25.0"},
      {-0.5, 2, "-0.50"},
      {0.125, 2, "0.12"},  // 0.125 is exact: ties to even
      {0.1234 * 100, 1, "12.3"},
      {21.5, 0, "22"},
      {22.5, 0, "22"},
      {1.005, 2, "1.00"},  // 1.00499...
      {-150.0, 0, "-150"},
      {1e6, 2, "1000000.00"},
      // Rounding to zero drops the sign; a true negative keeps it.
      {-0.0001, 3, "0.000"},
      {-0.0, 2, "0.00"},
      {-0.4, 0, "0"},
      {-0.0005001, 3, "-0.001"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(TextsTest, UpperCaseIsTheFullUnicodeMapping) {
  EXPECT_EQ(UpperCase("Bestanden"), "BESTANDEN");
  EXPECT_EQ(UpperCase("Größe straße"), "GRÖSSE STRASSE");
  EXPECT_EQ(UpperCase("niet geslaagd"), "NIET GESLAAGD");
  EXPECT_EQ(UpperCase("通过"), "通过");
  EXPECT_EQ(UpperCase(""), "");
  EXPECT_EQ(CharacterCount("Kaukasisch"), 10u);
  EXPECT_EQ(CharacterCount("白种人"), 3u);
}

TEST(TextsTest, DatesUseTheCatalogueLayoutInTheTimesOwnOffset) {
  // 23:30 on 4 March in UTC is already 5 March at +01:00: the offset the time carries wins.
  const Time t = testing::at("2024-03-05T00:30:00+01:00");
  struct Case {
    const char* locale;
    const char* date;
    const char* time;
  };
  const Case cases[] = {{"en-us", "03/05/2024", "00:30"},
                        {"en-gb", "05/03/2024", "00:30"},
                        {"de-de", "05.03.2024", "00:30"},
                        {"zh-cn", "2024年03月05日", "00点30分"}};
  for (const Case& c : cases) {
    const report::TextCatalog catalog = report::Translate(report::ReportLocale(c.locale));
    EXPECT_EQ(FormatTime(catalog, "DateTimes.DateOnly", t), c.date) << c.locale;
    EXPECT_EQ(FormatTime(catalog, "DateTimes.HourAndMinute", t), c.time) << c.locale;
  }
}

TEST(TextsTest, AMissingCatalogueEntryFailsTheReportAsAWhole) {
  const report::TextCatalog catalog = report::Translate(report::ReportLocale("en-us"));
  EXPECT_EQ(T(catalog, "Tables.Quality"), "Quality");
  EXPECT_THROW(T(catalog, "No.Such.Key"), Abort);
}

// Chinese sets no blank between two of its characters nor beside its full-width
// punctuation; one between Chinese and Latin letters or digits, and every blank of a text
// without Chinese, stays.
TEST(TextsTest, NoBlankBesideChineseCharacters) {
  const struct {
    const char* text;
    const char* spaced;
  } cases[] = {
      {"\u8d28\u91cf \u80ba\u91cf\u8ba1 - A", "\u8d28\u91cf\u80ba\u91cf\u8ba1 - A"},
      {"\u65e0\u963b\u585e\uff0c \u65e0\u9650\u5236", "\u65e0\u963b\u585e\uff0c\u65e0\u9650\u5236"},
      {"\u53c2\u6570 [\u5355\u4f4d]\uff1a \u6d4b\u91cf\u503c",
       "\u53c2\u6570 [\u5355\u4f4d]\uff1a\u6d4b\u91cf\u503c"},
      {"\u4e25\u91cd\u7a0b\u5ea6: \u4e2d\u5ea6", "\u4e25\u91cd\u7a0b\u5ea6: \u4e2d\u5ea6"},
      {"\u8d28\u91cf\u7b49\u7ea7 A\uff1a", "\u8d28\u91cf\u7b49\u7ea7 A\uff1a"},
      {"\u3002 FOT", "\u3002FOT"},
      {"Quality Oscillometry - A  B", "Quality Oscillometry - A  B"},
      {"", ""},
      {" ", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutBlanksBesideChinese(c.text), c.spaced) << c.text;
}

}  // namespace
}  // namespace pyra::render
