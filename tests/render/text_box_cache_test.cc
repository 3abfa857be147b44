// The thread's tables of laid-out texts: what recurs from report to report is found, not laid
// out again.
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

}  // namespace
}  // namespace pyra::render
