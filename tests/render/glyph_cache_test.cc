// Cairo's glyph cache, held for the life of the process, drops no glyph however many fonts and
// glyphs it comes to hold: the page a font adds never leads cairo to take another font's lock
// under the cache's own. A glyph cairo dropped would be drawn again by its font when measured
// again; the fonts here count their drawings.
#include "render/core/glyph_cache.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace pyra::render {
namespace {

std::atomic<int> drawn{0};

cairo_status_t countDrawing(cairo_scaled_font_t*, unsigned long, cairo_t*, cairo_text_extents_t*) {
  ++drawn;
  return CAIRO_STATUS_SUCCESS;
}

// Measures `glyphs` glyphs of each font.
void measure(const std::vector<cairo_scaled_font_t*>& fonts, int glyphs) {
  for (cairo_scaled_font_t* font : fonts) {
    for (int g = 0; g < glyphs; ++g) {
      const cairo_glyph_t glyph{static_cast<unsigned long>(g), 0, 0};
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
    }
  }
}

TEST(GlyphCacheTest, HeldItKeepsEveryGlyphOfMoreFontsThanItsPagesHold) {
  ASSERT_TRUE(HoldGlyphCache().ok()) << HoldGlyphCache().message();
  ASSERT_TRUE(HoldGlyphCache().ok());  // once per process; later calls answer the same

  cairo_font_face_t* face = cairo_user_font_face_create();
  cairo_user_font_face_set_render_glyph_func(face, countDrawing);
  cairo_font_options_t* options = cairo_font_options_create();
  // A page holds 32 glyphs of one font and the cache 512 pages: 1,500 fonts of 40 glyphs
  // need 3,000.
  constexpr int kFonts = 1500, kGlyphs = 40;
  std::vector<cairo_scaled_font_t*> fonts;
  for (int i = 0; i < kFonts; ++i) {
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, 1 + i, 1 + i);
    cairo_matrix_init_identity(&identity);
    fonts.push_back(cairo_scaled_font_create(face, &size, &identity, options));
    ASSERT_EQ(cairo_scaled_font_status(fonts.back()), CAIRO_STATUS_SUCCESS);
  }
  measure(fonts, kGlyphs);
  EXPECT_EQ(drawn, kFonts * kGlyphs);
  measure(fonts, kGlyphs);
  EXPECT_EQ(drawn, kFonts * kGlyphs) << "glyphs dropped from the cache were drawn again";

  for (cairo_scaled_font_t* font : fonts) cairo_scaled_font_destroy(font);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
}

}  // namespace
}  // namespace pyra::render
