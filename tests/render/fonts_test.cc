// The report faces as each thread sets them: through FreeType faces of the thread's own, so
// that threads never wait on one another inside cairo for a face they share.
#include "render/core/fonts.h"

#include <cairo-ft.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <thread>

#include "render/core/handles.h"
#include "render/core/text_box.h"

namespace pyra::render {
namespace {

// The FreeType face cairo draws the family's own face with on the calling thread, and its
// family name.
struct drawnFace {
  const void* face = nullptr;
  std::string family;
};

drawnFace faceOnThisThread(const FontFamily& font, bool bold) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.FaceName().c_str());
  pango_font_description_set_absolute_size(desc, 10 * kMmPerPoint * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  GObjectPtr<PangoFont> pango(pango_context_load_font(font.Context(), desc));
  pango_font_description_free(desc);
  drawnFace out;
  if (!pango) return out;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(pango.get()));
  FT_Face face = scaled ? cairo_ft_scaled_font_lock_face(scaled) : nullptr;
  if (!face) return out;
  out.face = face;
  out.family = face->family_name ? face->family_name : "";
  cairo_ft_scaled_font_unlock_face(scaled);
  return out;
}

TEST(ThreadFacesTest, EachThreadDrawsThroughFreeTypeFacesOfItsOwn) {
  for (const char* locale : {"en-us", "zh-cn"}) {
    auto font = getFont(report::ReportLocale(locale));
    ASSERT_TRUE(font.ok()) << font.message();
    for (const bool bold : {false, true}) {
      SCOPED_TRACE(std::string(locale) + (bold ? " bold" : " regular"));
      const drawnFace here = faceOnThisThread(*font, bold);
      const drawnFace again = faceOnThisThread(*font, bold);
      drawnFace there;
      std::thread([&] { there = faceOnThisThread(*font, bold); }).join();
      ASSERT_NE(here.face, nullptr);
      EXPECT_EQ(here.family, font->FaceName());
      EXPECT_EQ(there.family, font->FaceName());
      EXPECT_EQ(again.face, here.face);
      EXPECT_NE(there.face, here.face);
    }
  }
}

}  // namespace
}  // namespace pyra::render
