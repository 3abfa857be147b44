// Writes the built-in fallback report: one A4 page saying, in English, German, Dutch and
// Chinese, that the report cannot be generated. Its output is kept in data/ and compiled
// into the service; run it again only when the page is to change:
//   fallback_report OUT.pdf   (then: qpdf --force-version=1.3 OUT.pdf data/fallback_report.pdf)
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>

namespace {

constexpr double kA4Width = 595.2756;   // 210 mm in points
constexpr double kA4Height = 841.8898;  // 297 mm in points

constexpr const char* kFonts[] = {
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

constexpr const char* kLines[] = {
    "REPORT GENERATION IS NOT POSSIBLE",
    "BERICHTERSTELLUNG IST NICHT MÖGLICH",
    "HET GENEREREN VAN HET RAPPORT IS NIET MOGELIJK",
    "无法生成报告",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fallback_report OUT.pdf\n");
    return 2;
  }
  // Only our two fonts, so the page does not depend on what else the machine has.
  FcConfig* fc = FcConfigCreate();
  for (const char* f : kFonts) {
    if (!FcConfigAppFontAddFile(fc, reinterpret_cast<const FcChar8*>(f))) {
      std::fprintf(stderr, "cannot load font %s\n", f);
      return 1;
    }
  }
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), fc);
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);

  cairo_surface_t* surface = cairo_pdf_surface_create(argv[1], kA4Width, kA4Height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "zuno-pyra report");
  cairo_t* cr = cairo_create(surface);
  PangoContext* ctx = pango_font_map_create_context(map);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, opts);
  pango_context_set_round_glyph_positions(ctx, FALSE);

  PangoFontDescription* font = pango_font_description_from_string("Noto Sans, Noto Sans CJK SC 16");
  double y = kA4Height / 2 - 60;
  for (const char* line : kLines) {
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, line, -1);
    int w, h;
    pango_layout_get_size(layout, &w, &h);
    cairo_move_to(cr, (kA4Width - w / double(PANGO_SCALE)) / 2, y);
    pango_cairo_show_layout(cr, layout);
    y += h / double(PANGO_SCALE) + 12;
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  cairo_font_options_destroy(opts);
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  g_object_unref(map);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
