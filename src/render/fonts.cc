#include "render/fonts.h"

#include <fontconfig/fontconfig.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <map>
#include <memory>
#include <mutex>

#include "logging/log.h"
#include "render/handles.h"

namespace pyra::render {

struct loadedFace {
  FcConfig* config = nullptr;  // holds exactly the one face; never freed
  std::string family;
  const char* language = "en";
};

namespace {

// The family has no bold face: a bold request gets the regular outlines thickened, as the
// usual system rule does (the private configuration loads no system rules).
constexpr char kConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>
)";

// Keeps the face `index` of the application fonts and drops every other face that the
// file brought (a collection holds ten). fontconfig offers no call to add a single face of
// a collection, and no face left in the set can be chosen for a fallback.
bool keepOnlyFace(FcConfig* config, int index) {
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  if (!set) return false;
  int kept = 0;
  for (int i = 0; i < set->nfont; ++i) {
    int face_index = -1;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &face_index);
    if (face_index == index && kept == 0) {
      set->fonts[kept++] = set->fonts[i];
    } else {
      FcPatternDestroy(set->fonts[i]);
    }
  }
  set->nfont = kept;
  return kept == 1;
}

Result<std::unique_ptr<loadedFace>> loadFace(FontFace face, const std::string& file, int index) {
  FcConfig* config = FcConfigCreate();
  if (!config) return Error("cannot create a font configuration");
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcTrue) ||
      !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    FcConfigDestroy(config);
    return Error(fmt::format("cannot load the font file {}", file));
  }
  if (!keepOnlyFace(config, index)) {
    FcConfigDestroy(config);
    return Error(fmt::format("the font file {} has no face {}", file, index));
  }
  FcChar8* family = nullptr;
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  if (FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch) {
    FcConfigDestroy(config);
    return Error(fmt::format("the font file {} names no family", file));
  }
  auto loaded = std::make_unique<loadedFace>();
  loaded->config = config;
  loaded->family = reinterpret_cast<const char*>(family);
  loaded->language = face == FontFace::kNotoSansSC ? "zh-cn" : "en";
  return loaded;
}

std::mutex& facesMutex() {
  static std::mutex m;
  return m;
}

// Loaded faces by file and index; kept for the life of the process.
std::map<std::pair<std::string, int>, std::unique_ptr<loadedFace>>& faces() {
  static auto* f = new std::map<std::pair<std::string, int>, std::unique_ptr<loadedFace>>();
  return *f;
}

GObjectPtr<PangoContext> newContext(const loadedFace& face) {
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), face.config);
  // Sizes are given in user units: with 72 "dots" per inch a size is taken as it stands.
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
  GObjectPtr<PangoContext> context(pango_font_map_create_context(map));
  g_object_unref(map);  // the context keeps it

  // Hinted metrics would round advances to whole user units, here millimetres.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  pango_context_set_language(context.get(), pango_language_from_string(face.language));
  return context;
}

}  // namespace

const std::string& FontFamily::FaceName() const { return loaded_->family; }

PangoContext* FontFamily::Context() const {
  thread_local std::map<const loadedFace*, GObjectPtr<PangoContext>> contexts;
  auto it = contexts.find(loaded_);
  if (it == contexts.end()) it = contexts.emplace(loaded_, newContext(*loaded_)).first;
  return it->second.get();
}

Result<FontFamily> loadFontFamily(FontFace face, const std::string& file, int index) {
  std::lock_guard<std::mutex> lock(facesMutex());
  auto key = std::make_pair(file, index);
  auto it = faces().find(key);
  if (it == faces().end()) {
    auto loaded = loadFace(face, file, index);
    if (!loaded.ok()) {
      logging::Error("PrintMeasurementReport.LoadFont", loaded.message());
      return loaded.error();
    }
    it = faces().emplace(key, std::move(*loaded)).first;
  }
  return FontFamily(face, it->second.get());
}

Result<FontFamily> getFont(const std::string& locale) {
  if (locale == "zh-cn" || locale == "zh" || locale == "cn") {
    return loadFontFamily(FontFace::kNotoSansSC, kNotoSansCjkFile, kNotoSansScIndex);
  }
  return loadFontFamily(FontFace::kNotoSans, kNotoSansFile, kNotoSansIndex);
}

}  // namespace pyra::render
