#pragma once

// The report's font family: one regular face, Noto Sans for the Latin-script reports and
// Noto Sans SC for Chinese, reached through a private fontconfig configuration that holds
// that one face and nothing else, so no other face can ever enter a report.
//
// A face file is read once per process (the CJK collection takes tens of milliseconds to
// scan); each thread lays text out through its own pango font map over that shared
// configuration, because pango font maps are not safe to share between threads.

#include <pango/pango.h>

#include <string>

#include "base/result.h"

namespace pyra::render {

enum class FontFace { kNotoSans, kNotoSansSC };

// Where the faces come from (fonts-noto-core, fonts-noto-cjk).
inline constexpr char kNotoSansFile[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
inline constexpr int kNotoSansIndex = 0;
inline constexpr char kNotoSansCjkFile[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr int kNotoSansScIndex = 2;  // the simplified-Chinese face of the collection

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

 private:
  friend Result<FontFamily> loadFontFamily(FontFace, const std::string&, int);
  FontFamily(FontFace face, const loadedFace* loaded) : face_(face), loaded_(loaded) {}
  FontFace face_;
  const loadedFace* loaded_;
};

// Noto Sans SC for exactly "zh-cn", "zh" and "cn", Noto Sans for every other locale. A face
// that cannot be loaded is logged under "PrintMeasurementReport.LoadFont" and returned as
// the error.
Result<FontFamily> getFont(const std::string& locale);

// The family of one face file; getFont's worker, open for tests of a missing file.
Result<FontFamily> loadFontFamily(FontFace face, const std::string& file, int index);

}  // namespace pyra::render
