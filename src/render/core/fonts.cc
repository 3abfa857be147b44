#include "render/core/fonts.h"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include FT_FREETYPE_H
// After fontconfig.h, which it needs.
#include <fontconfig/fcfreetype.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "logging/log.h"
#include "render/core/face_data.h"
#include "render/core/face_folder.h"
#include "render/core/glyph_cache.h"
#include "render/core/handles.h"
#include "render/core/thread_cache.h"

namespace pyra::render {

struct loadedFace {
  FcConfig* config = nullptr;  // holds exactly the one face; never freed
  std::string family;
  const char* language = "en";
};

namespace {

// The full CJK face's family behind the report's Chinese face, which has the face's own
// name: a text asking for that family always gets the report face first.
constexpr char kLastResortFamily[] = "Noto Sans CJK SC (all characters)";

// Faces of fonts-noto-core behind the report face, one per script that Noto Sans and the
// CJK face lack.
constexpr char kNotoCoreDir[] = "/usr/share/fonts/truetype/noto";
constexpr const char* kScriptFaces[] = {
    "NotoSansArabic-Regular.ttf",   "NotoSansHebrew-Regular.ttf",
    "NotoSansThai-Regular.ttf",     "NotoSansDevanagari-Regular.ttf",
    "NotoSansArmenian-Regular.ttf", "NotoSansGeorgian-Regular.ttf",
};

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

// Keeps, of the application fonts from position `from` on, the face `index` alone: a
// collection brings every one of its faces, and fontconfig offers no call to add a single
// face of a file. Whatever is left in the set may be chosen for a fallback.
bool keepOnlyFace(FcConfig* config, int from, int index) {
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  if (!set) return false;
  int kept = from;
  for (int i = from; i < set->nfont; ++i) {
    int face_index = -1;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &face_index);
    if (face_index == index && kept == from) {
      set->fonts[kept++] = set->fonts[i];
    } else {
      FcPatternDestroy(set->fonts[i]);
    }
  }
  set->nfont = kept;
  return kept == from + 1;
}

int applicationFonts(FcConfig* config) {
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  return set ? set->nfont : 0;
}

// Makes the face at `at` the last one tried for a character that an earlier face has too:
// a family of its own, and no language, so fontconfig ranks it behind every face that
// claims the report's language (its character set, which decides what it is used for,
// stays).
void makeLastResort(FcConfig* config, int at) {
  FcPattern* face = FcConfigGetFonts(config, FcSetApplication)->fonts[at];
  FcPatternDel(face, FC_FAMILY);
  FcPatternDel(face, FC_FAMILYLANG);
  FcPatternDel(face, FC_FULLNAME);
  FcPatternDel(face, FC_FULLNAMELANG);
  FcPatternAddString(face, FC_FAMILY, reinterpret_cast<const FcChar8*>(kLastResortFamily));
  FcPatternDel(face, FC_LANG);
  FcLangSet* none = FcLangSetCreate();
  FcPatternAddLangSet(face, FC_LANG, none);
  FcLangSetDestroy(none);
}

// The FreeType face of each face file, opened once for the process and never closed, and
// handed to cairo in the face's pattern. cairo keeps at most ten faces of files open and
// closes one another thread is about to lock when a report needs an eleventh: the
// report's faces are more than ten. A face cairo is given is never closed, and each has its
// own lock, as every face of cairo's has. Called under facesMutex.
bool attachFreeTypeFace(FcPattern* pattern, const std::string& file, int index) {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  static auto* opened = new std::map<std::pair<std::string, int>, FT_Face>();
  if (!library) return false;
  auto it = opened->find({file, index});
  if (it == opened->end()) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
    it = opened->emplace(std::make_pair(file, index), face).first;
    ShareFaceData(file, face);
  }
  return FcPatternAddFTFace(pattern, FC_FT_FACE, it->second) == FcTrue;
}

bool addFace(FcConfig* config, const FaceFile& face) {
  const int from = applicationFonts(config);
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(face.file.c_str()))) {
    return false;
  }
  if (!keepOnlyFace(config, from, face.index)) return false;
  if (face.last_resort) makeLastResort(config, from);
  return attachFreeTypeFace(FcConfigGetFonts(config, FcSetApplication)->fonts[from], face.file,
                            face.index);
}

Result<std::unique_ptr<loadedFace>> loadFace(FontFace face, const std::string& file, int index,
                                             const std::vector<FaceFile>& fallbacks) {
  FcConfig* config = FcConfigCreate();
  if (!config) return Error("cannot create a font configuration");
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcTrue) ||
      !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    FcConfigDestroy(config);
    return Error(fmt::format("cannot load the font file {}", file));
  }
  if (!keepOnlyFace(config, 0, index)) {
    FcConfigDestroy(config);
    return Error(fmt::format("the font file {} has no face {}", file, index));
  }
  FcChar8* family = nullptr;
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  if (!attachFreeTypeFace(set->fonts[0], file, index)) {
    FcConfigDestroy(config);
    return Error(fmt::format("cannot load the font file {}", file));
  }
  if (FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch) {
    FcConfigDestroy(config);
    return Error(fmt::format("the font file {} names no family", file));
  }
  auto loaded = std::make_unique<loadedFace>();
  loaded->family = reinterpret_cast<const char*>(family);
  for (const FaceFile& f : fallbacks) {
    // A missing fallback costs boxes for the characters only it has, not the report.
    if (!addFace(config, f)) {
      logging::Warning("PrintMeasurementReport.LoadFont",
                       fmt::format("cannot load the fallback font {} face {}", f.file, f.index));
    }
  }
  loaded->config = config;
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

namespace {
thread_local std::map<const loadedFace*, GObjectPtr<PangoContext>> contexts;
}  // namespace

PangoContext* FontFamily::Context() const {
  auto it = contexts.find(loaded_);
  if (it == contexts.end()) it = contexts.emplace(loaded_, newContext(*loaded_)).first;
  return it->second.get();
}

PangoContext* FontFamily::ReportContext() const {
  thread_local uint64_t report = 0;
  thread_local std::map<const loadedFace*, GObjectPtr<PangoContext>> of_report;
  if (report != thread_cache_internal::reports) {
    report = thread_cache_internal::reports;
    of_report.clear();  // freed with the last layout of the report before
  }
  auto it = of_report.find(loaded_);
  if (it == of_report.end()) it = of_report.emplace(loaded_, newContext(*loaded_)).first;
  return it->second.get();
}

void RenewThreadContexts() { contexts.clear(); }

Result<FontFamily> loadFontFamily(FontFace face, const std::string& file, int index,
                                  const std::vector<FaceFile>& fallbacks) {
  // Before the first font of a report is made (render/core/glyph_cache.h).
  if (Status held = HoldGlyphCache(); !held.ok()) {
    logging::Error("PrintMeasurementReport.LoadFont", held.message());
    return held.error();
  }
  std::lock_guard<std::mutex> lock(facesMutex());
  auto key = std::make_pair(file, index);
  auto it = faces().find(key);
  if (it == faces().end()) {
    auto loaded = loadFace(face, file, index, fallbacks);
    if (!loaded.ok()) {
      logging::Error("PrintMeasurementReport.LoadFont", loaded.message());
      return loaded.error();
    }
    it = faces().emplace(key, std::move(*loaded)).first;
  }
  return FontFamily(face, it->second.get());
}

namespace {

std::string preparedFace(const char* name) { return PreparedFacePath(name); }

bool exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

const FaceFile& FullChineseFaceFile() {
  static const FaceFile file = [] {
    std::string prepared = preparedFace(kPreparedFullChineseFace);
    if (exists(prepared)) return FaceFile{prepared, 0};
    logging::Warning("PrintMeasurementReport.LoadFont",
                     fmt::format("{} is missing; Chinese reports embed the CJK face with all "
                                 "its subroutines",
                                 prepared));
    return FaceFile{kNotoSansCjkFile, kNotoSansScIndex};
  }();
  return file;
}

const FaceFile& ChineseFaceFile() {
  static const FaceFile file = [] {
    std::string prepared = preparedFace(kPreparedChineseFace);
    if (exists(prepared)) return FaceFile{prepared, 0};
    logging::Warning(
        "PrintMeasurementReport.LoadFont",
        fmt::format("{} is missing; Chinese reports read the full CJK face", prepared));
    return FullChineseFaceFile();
  }();
  return file;
}

const std::vector<FaceFile>& ChineseFaceRanges() {
  static const std::vector<FaceFile> ranges = [] {
    std::vector<FaceFile> found;
    for (const char* name : kPreparedChineseRanges) {
      std::string prepared = preparedFace(name);
      if (!exists(prepared)) {
        logging::Warning("PrintMeasurementReport.LoadFont",
                         fmt::format("{} is missing; reports embed the whole CJK face for a "
                                     "character outside the Chinese report face",
                                     prepared));
        return std::vector<FaceFile>{};
      }
      found.push_back(FaceFile{prepared, 0, true});
    }
    return found;
  }();
  return ranges;
}

const std::vector<FaceFile>& FallbackFaces(FontFace face) {
  // Made once: every report asks for its family, and only the first load reads the list.
  auto make = [](FontFace f) {
    std::vector<FaceFile> fallbacks;
    const FaceFile& chinese = ChineseFaceFile();
    const FaceFile& full = FullChineseFaceFile();
    if (f == FontFace::kNotoSans) fallbacks.push_back(chinese);
    const bool reduced = full.file != chinese.file || full.index != chinese.index;
    if (reduced && !ChineseFaceRanges().empty()) {
      fallbacks.insert(fallbacks.end(), ChineseFaceRanges().begin(), ChineseFaceRanges().end());
    } else if (reduced) {
      fallbacks.push_back({full.file, full.index, true});
    }
    for (const char* name : kScriptFaces) {
      fallbacks.push_back({fmt::format("{}/{}", kNotoCoreDir, name), 0});
    }
    // Behind every other face of a Chinese report: the Latin letters and marks the CJK face
    // lacks, and the replacement character that stands for what no face has (text_box.h).
    if (f == FontFace::kNotoSansSC) fallbacks.push_back({kNotoSansFile, kNotoSansIndex, true});
    return fallbacks;
  };
  static const std::vector<FaceFile> latin = make(FontFace::kNotoSans);
  static const std::vector<FaceFile> chinese = make(FontFace::kNotoSansSC);
  return face == FontFace::kNotoSans ? latin : chinese;
}

Result<FontFamily> getFont(const report::ReportLocale& locale) {
  if (locale.Chinese()) {
    const FaceFile& sc = ChineseFaceFile();
    return loadFontFamily(FontFace::kNotoSansSC, sc.file, sc.index,
                          FallbackFaces(FontFace::kNotoSansSC));
  }
  return loadFontFamily(FontFace::kNotoSans, kNotoSansFile, kNotoSansIndex,
                        FallbackFaces(FontFace::kNotoSans));
}

namespace {

struct keptFonts {
  std::mutex mutex;  // taken with no cairo lock held, and nothing of cairo called under it
  std::unordered_set<cairo_scaled_font_t*> fonts;
  std::unordered_set<cairo_font_face_t*> faces;
};

keptFonts& kept() {
  static auto* k = new keptFonts();  // never freed: the fonts stay for the process's life
  return *k;
}

}  // namespace

void KeepScaledFont(cairo_scaled_font_t* font) {
  if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return;
  thread_local std::unordered_set<cairo_scaled_font_t*> seen;
  if (!seen.insert(font).second) return;
  keptFonts& k = kept();
  cairo_font_face_t* face = cairo_scaled_font_get_font_face(font);
  bool new_face = false;
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.fonts.insert(font).second) cairo_scaled_font_reference(font);
    new_face = k.faces.insert(face).second;
  }
  if (!new_face) return;
  // The font of the face that cairo's PDF writer measures the glyphs of a subset with:
  // identity matrices, unhinted, otherwise the default options.
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* unit = cairo_scaled_font_create(face, &identity, &identity, options);
  cairo_font_options_destroy(options);
  bool known = true;
  if (cairo_scaled_font_status(unit) == CAIRO_STATUS_SUCCESS) {
    std::lock_guard<std::mutex> lock(k.mutex);
    known = !k.fonts.insert(unit).second;
  }
  // Kept, this reference was the one taken for it; else it is dropped, which frees nothing
  // while the set keeps the font.
  if (known) cairo_scaled_font_destroy(unit);
}

size_t KeptScaledFonts() {
  std::lock_guard<std::mutex> lock(kept().mutex);
  return kept().fonts.size();
}

}  // namespace pyra::render
