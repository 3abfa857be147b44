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

}  // namespace
}  // namespace pyra::render
