// The thread's tables of laid-out texts: what recurs from report to report is found, not laid
// out again; a visit's own texts are kept in none of them.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "render/core/fonts.h"
#include "render/core/text_box.h"
#include "render/core/thread_cache.h"

namespace pyra::render {
namespace {

// Runs `f` on a thread of its own, whose tables start empty.
template <class F>
void onFreshThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(TextBoxCacheTest, ARecurringTextOutlivesAFloodOfOneOffTexts) {
  onFreshThread([] {
    const Face face{*getFont(report::ReportLocale("en-us")), 10, colorBlack};
    auto lay = [&](const std::string& text) {
      return TextBox(face, text, 0, 0, HAlign::kLeft, VAlign::kTop).Lines();
    };
    BeginReport();
    lay("Resistance");
    lay("4.52");
    lay("4.52");  // measured, then drawn
    BeginReport();
    lay("Resistance");
    // Texts of their own, each used once, far more than probation holds.
    for (int i = 0; i < 4096; ++i) lay("visit " + std::to_string(i));
    const uint64_t before = LayoutsMade();
    EXPECT_EQ(lay("Resistance"), 1);
    EXPECT_EQ(LayoutsMade(), before);
    // The flood pushed out its own first text and the one set twice in one report.
    lay("visit 0");
    lay("4.52");
    EXPECT_EQ(LayoutsMade(), before + 2);
  });
}

// A visit's own texts (a patient's identifier, fitted to its box) go with their report: they
// are laid out through the report's own context and kept in no table of the thread, so that
// names in any script at any size never fill the thread's font maps, while the report's own
// texts are still found again.
TEST(VisitTextTest, IdentifiersInManyScriptsAndSizesNeverRenewTheThreadsFontMaps) {
  // Scripts of several fallback faces, each name at its own fitted size: far more fonts than
  // a thread's font maps keep before they are made anew.
  const char* const names[] = {"Ngozi", "محمد", "דוד", "สมชาย", "राम", "Արամ", "ნინო", "王小明"};
  for (const char* locale : {"en-us", "zh-cn"}) {
    SCOPED_TRACE(locale);
    onFreshThread([&] {
      const FontFamily font = *getFont(report::ReportLocale(locale));
      const Face label{font, 10, colorBlack};
      const uint64_t renewals = FontMapRenewals();
      for (int report = 0; report < 40; ++report) {
        BeginReport();
        for (const char* name : names) {
          Face fitted = VisitTextFace(Face{font, 14, colorBlack});
          fitted.points = 14 - 0.1 * report;
          const std::string id = std::string(name) + "-" + std::to_string(report);
          EXPECT_EQ(TextBox(fitted, id, 0, 8, HAlign::kLeft, VAlign::kMiddle).Lines(), 1);
        }
        TextBox(label, "Height", 20, 8, HAlign::kCenter, VAlign::kBottom);
      }
      EXPECT_EQ(FontMapRenewals(), renewals);
      // Laid out again for a later report: kept in no table. The label is found again.
      BeginReport();
      const uint64_t before = LayoutsMade();
      TextBox(label, "Height", 20, 8, HAlign::kCenter, VAlign::kBottom);
      EXPECT_EQ(LayoutsMade(), before);
      TextBox(VisitTextFace(label), "Ngozi-0", 0, 8, HAlign::kLeft, VAlign::kMiddle);
      EXPECT_GT(LayoutsMade(), before);
    });
  }
}

}  // namespace
}  // namespace pyra::render
