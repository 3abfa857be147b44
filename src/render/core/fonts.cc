#include "render/core/fonts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
// After fontconfig.h and ft2build.h, which they need.
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "logging/log.h"
#include "render/core/handles.h"

namespace pyra::render {

namespace {

// A font file mapped read-only for the life of the process: the FreeType faces that every
// thread makes of it read the same pages.
struct mappedFile {
  const FT_Byte* data = nullptr;
  FT_Long size = 0;
};

}  // namespace

struct loadedFace {
  FcConfig* config = nullptr;  // holds exactly the one face; never freed
  std::string family;
  const char* language = "en";
  // The file of each face in the configuration, in its order; null where it cannot be
  // mapped (threads then share cairo's own face of it).
  std::vector<const mappedFile*> files;
};

namespace {

#ifndef PYRA_PREPARED_FONT_DIR
#define PYRA_PREPARED_FONT_DIR "fonts"
#endif
constexpr char kPreparedChineseFace[] = "NotoSansCJKsc-Regular.otf";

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

bool addFace(FcConfig* config, const std::string& file, int index) {
  const int from = applicationFonts(config);
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    return false;
  }
  return keepOnlyFace(config, from, index);
}

// Called with facesMutex held; a file that cannot be mapped is not tried again.
const mappedFile* mapFile(const std::string& path) {
  static auto* files = new std::map<std::string, mappedFile>();
  auto it = files->find(path);
  if (it == files->end()) {
    mappedFile m;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) m = {static_cast<const FT_Byte*>(p), static_cast<FT_Long>(st.st_size)};
    }
    if (fd >= 0) close(fd);
    it = files->emplace(path, m).first;
  }
  return it->second.data ? &it->second : nullptr;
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
  if (FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch) {
    FcConfigDestroy(config);
    return Error(fmt::format("the font file {} names no family", file));
  }
  auto loaded = std::make_unique<loadedFace>();
  loaded->family = reinterpret_cast<const char*>(family);
  for (const FaceFile& f : fallbacks) {
    // A missing fallback costs boxes for the characters only it has, not the report.
    if (!addFace(config, f.file, f.index)) {
      logging::Warning("PrintMeasurementReport.LoadFont",
                       fmt::format("cannot load the fallback font {} face {}", f.file, f.index));
    }
  }
  loaded->config = config;
  loaded->language = face == FontFace::kNotoSansSC ? "zh-cn" : "en";
  const FcFontSet* kept = FcConfigGetFonts(config, FcSetApplication);
  for (int i = 0; i < kept->nfont; ++i) {
    FcChar8* path = nullptr;
    FcPatternGetString(kept->fonts[i], FC_FILE, 0, &path);
    loaded->files.push_back(path ? mapFile(reinterpret_cast<const char*>(path)) : nullptr);
  }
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

// This thread's configuration of a family: copies of the family's faces, each carrying a
// FreeType face of this thread's own over the mapped file. Cairo keeps one face, with one
// lock, per FreeType face; given only a file's name it shares one between all threads, and
// they wait on one another for glyphs and for the font tables every PDF copies (the whole
// 17 MB CFF table of the Chinese face). Never freed, like the family's own configuration:
// cairo may keep glyphs of these faces in its caches after the thread has ended. Should a
// step fail, the thread shares the family's configuration instead.
FcConfig* threadConfig(const loadedFace& face) {
  FcConfig* config = FcConfigCreate();
  FcFontSet* set = nullptr;
  if (config &&
      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcTrue) &&
      FcConfigBuildFonts(config)) {
    set = FcConfigGetFonts(config, FcSetSystem);  // made empty: the configuration names no folder
  }
  FT_Library library = nullptr;
  if (!set || FT_Init_FreeType(&library) != 0) {
    if (config) FcConfigDestroy(config);
    return face.config;
  }
  const FcFontSet* shared = FcConfigGetFonts(face.config, FcSetApplication);
  for (int i = 0; i < shared->nfont; ++i) {
    FcPattern* copy = FcPatternDuplicate(shared->fonts[i]);
    int index = 0;
    FcPatternGetInteger(copy, FC_INDEX, 0, &index);
    const size_t at = static_cast<size_t>(i);
    const mappedFile* file = at < face.files.size() ? face.files[at] : nullptr;
    FT_Face own = nullptr;
    if (file && FT_New_Memory_Face(library, file->data, file->size, index, &own) == 0) {
      FcPatternAddFTFace(copy, FC_FT_FACE, own);
    }
    FcFontSetAdd(set, copy);
  }
  return config;
}

GObjectPtr<PangoContext> newContext(const loadedFace& face) {
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), threadConfig(face));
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

Result<FontFamily> loadFontFamily(FontFace face, const std::string& file, int index,
                                  const std::vector<FaceFile>& fallbacks) {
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

const FaceFile& ChineseFaceFile() {
  static const FaceFile file = [] {
    const char* dir = std::getenv("PYRA_FONT_DIR");
    std::string prepared =
        fmt::format("{}/{}", dir && *dir ? dir : PYRA_PREPARED_FONT_DIR, kPreparedChineseFace);
    std::error_code ec;
    if (std::filesystem::is_regular_file(prepared, ec)) return FaceFile{prepared, 0};
    logging::Warning("PrintMeasurementReport.LoadFont",
                     fmt::format("{} is missing; Chinese reports embed the CJK face with all "
                                 "its subroutines",
                                 prepared));
    return FaceFile{kNotoSansCjkFile, kNotoSansScIndex};
  }();
  return file;
}

const std::vector<FaceFile>& FallbackFaces(FontFace face) {
  // Made once: every report asks for its family, and only the first load reads the list.
  auto make = [](FontFace f) {
    std::vector<FaceFile> fallbacks;
    if (f == FontFace::kNotoSans) fallbacks.push_back(ChineseFaceFile());
    for (const char* name : kScriptFaces) {
      fallbacks.push_back({fmt::format("{}/{}", kNotoCoreDir, name), 0});
    }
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

}  // namespace pyra::render
