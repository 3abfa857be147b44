#pragma once

// The report's font family: one regular face, Noto Sans for the Latin-script reports and
// Noto Sans SC for Chinese, reached through a private fontconfig configuration that holds
// that face and, behind it, the Noto faces of other scripts. Texts ask for the report face
// by its family name, so the report's own texts always come from it; a character it lacks
// (an Arabic or Chinese name in an English report) is drawn from the fallback that has it,
// and only then does that fallback enter the PDF.
//
// A face file is read once per process (the CJK face takes tens of milliseconds to scan)
// into one fontconfig configuration per family, and opened once as the one FreeType face
// that cairo draws it with on every thread. Each thread lays text out through its own pango font
// map over that shared configuration, because pango font maps are not safe to share between
// threads; the font maps shape with one HarfBuzz face of each file (render/core/face_data.h),
// and the fonts they make are bounded by bytes (kPangoFontCacheBytes).
//
// The scaled fonts that reports draw and measure with are kept for the life of the process
// (KeepScaledFont). Cairo 1.16 frees an unreferenced scaled font once 256 others wait
// behind it, and freeing one takes its lock before the glyph cache's, while the glyph cache,
// when full, takes a font's lock under its own to drop that font's glyphs: a font freed
// while another thread fills the cache deadlocks both, and then every thread that draws.
// Kept fonts are never freed, so that path is never taken. The other inversion, which kept
// fonts do not remove, is held off by render/core/glyph_cache.h: once the fonts' glyphs fill
// the cache (512 pages of 32 glyphs of one font; patient names that keep bringing characters
// or sizes not drawn before fill it), adding a page drops a random page of another font and
// takes that font's lock under the cache's, after an unlocked check that the font is not in
// use. The held cache drops pages only between reports, when no other thread draws.
//
// Chinese reports are set in a face that the build writes from the CJK face with the glyphs
// they need only (cmake/reduce_cjk_font.py: the report texts, Latin and punctuation, and the
// 8,105 common Chinese characters), with the rest of the full CJK face behind it in ranges
// of a few thousand characters each; cairo reads the whole CharStrings table of a face, and
// holds it twice, for every PDF that uses it: 15 MB for the full face, 2 to 3 MB a range. Both are
// read from copies the build writes with their CFF subroutines inlined (cmake/flatten_cff_font.py):
// cairo keeps every subroutine of a subset, a megabyte a report for this face, and without them a
// subset holds only the outlines of the glyphs it uses.

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "report/model/locale.h"

namespace pyra::render {

enum class FontFace { kNotoSans, kNotoSansSC };

// Where the faces come from (fonts-noto-core, fonts-noto-cjk).
inline constexpr char kNotoSansFile[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
inline constexpr int kNotoSansIndex = 0;
inline constexpr char kNotoSansCjkFile[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr int kNotoSansScIndex = 2;  // the simplified-Chinese face of the collection

// One face of a font file.
struct FaceFile {
  std::string file;
  int index = 0;
  // Tried only for characters that no other face of the family has (the full CJK face
  // behind the report's Chinese face).
  bool last_resort = false;
};

// Noto Sans SC as Chinese reports use it: the build's face of the glyphs they need (in the
// folder of render/core/face_folder.h), else the full face.
const FaceFile& ChineseFaceFile();
// The whole of Noto Sans SC: the build's copy without subroutines, else the system's
// collection. Behind ChineseFaceFile for the characters it lacks when the ranges below are
// missing.
const FaceFile& FullChineseFaceFile();
// The characters of the whole face beyond ChineseFaceFile, in ranges that the build writes
// (Hangul, extension A, two halves of the unified ideographs, all others), each a last
// resort behind the report faces; none when one of them is missing.
const std::vector<FaceFile>& ChineseFaceRanges();

// The faces behind a report face, in the order they are tried.
const std::vector<FaceFile>& FallbackFaces(FontFace face);

struct loadedFace;

// The family "noto" of one report. A cheap value; the face it names stays loaded for the
// life of the process.
class FontFamily {
 public:
  const char* Name() const { return "noto"; }
  FontFace Face() const { return face_; }
  // The face's own family name as fontconfig reports it ("Noto Sans", "Noto Sans CJK SC").
  const std::string& FaceName() const;
  // This thread's pango context for the family: identity matrix, millimetre units (a font
  // of s points is s * 25.4 / 72 units tall), unhinted metrics, unrounded positions.
  PangoContext* Context() const;
  // A context like Context() of this thread's report alone, made anew for each report: the
  // fonts that a visit's own texts bring (a patient's name in any script, at any fitted
  // size) go with its report rather than fill the thread's font maps.
  PangoContext* ReportContext() const;

 private:
  friend Result<FontFamily> loadFontFamily(FontFace, const std::string&, int,
                                           const std::vector<FaceFile>&);
  FontFamily(FontFace face, const loadedFace* loaded) : face_(face), loaded_(loaded) {}
  FontFace face_;
  const loadedFace* loaded_;
};

// Noto Sans SC for a Chinese locale, Noto Sans for every other. A face
// that cannot be loaded is logged under "PrintMeasurementReport.LoadFont" and returned as
// the error; a missing fallback is left out.
Result<FontFamily> getFont(const report::ReportLocale& locale);

// The family of one face file with the given fallbacks; getFont's worker, open for tests of
// a missing file.
Result<FontFamily> loadFontFamily(FontFace face, const std::string& file, int index,
                                  const std::vector<FaceFile>& fallbacks = {});

// Drops this thread's pango contexts, and with them their font maps once nothing laid out
// with them is left: the next Context() of each family makes a new one. Layouts made before
// stay valid as long as they are referenced.
void RenewThreadContexts();

// Keeps `font`, and the unhinted font of its face at size 1 that cairo's PDF writer makes of
// it, referenced for the life of the process (see above). Cheap once a thread has kept it.
void KeepScaledFont(cairo_scaled_font_t* font);

// The scaled fonts kept so far (for tests).
size_t KeptScaledFonts();

}  // namespace pyra::render
