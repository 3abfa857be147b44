// The thread's tables of laid-out texts: what recurs is found, not laid out again.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "render/core/fonts.h"
#include "render/core/text_box.h"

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
    lay("Resistance");
    lay("Resistance");
    // Enough texts of their own to fill the table twice over but for one entry: the label
    // is then one of the generation before when the current table is full.
    for (int i = 0; i < 2047; ++i) lay("visit " + std::to_string(i));
    const uint64_t before = LayoutsMade();
    EXPECT_EQ(lay("Resistance"), 1);
    EXPECT_EQ(LayoutsMade(), before);
    // A new text is laid out.
    lay("visit 2047");
    EXPECT_EQ(LayoutsMade(), before + 1);
  });
}

}  // namespace
}  // namespace pyra::render
