#pragma once

// Where the report faces that the build prepares are found (render/core/fonts.h): the
// binary's installed layout, <prefix>/bin/zuno-pyra beside <prefix>/share/zuno-pyra/fonts,
// found from the binary's own path; for a binary of the build tree, the build's folder; or
// the folder named by PYRA_FONT_DIR when that is set.

#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::render {

// The files of the folder: the Chinese report face, the whole CJK face without subroutines,
// and its ranges beyond the report face.
inline constexpr char kPreparedChineseFace[] = "NotoSansCJKsc-Regular-Report.otf";
inline constexpr char kPreparedFullChineseFace[] = "NotoSansCJKsc-Regular.otf";
inline constexpr const char* kPreparedChineseRanges[] = {
    "NotoSansCJKsc-Regular-hangul.otf",    "NotoSansCJKsc-Regular-extension-a.otf",
    "NotoSansCJKsc-Regular-unified-1.otf", "NotoSansCJKsc-Regular-unified-2.otf",
    "NotoSansCJKsc-Regular-other.otf",
};

// The folder below an installation's prefix.
inline constexpr char kInstalledFaceFolder[] = "share/zuno-pyra/fonts";

// The folder for a binary at `binary` (a path without symbolic links): PYRA_FONT_DIR when set
// and not empty; else the installed folder beside the binary's folder when it is there, or
// the build's folder for a binary inside the build tree `build_tree`; else the installed
// folder, which is then missing.
std::string FaceFolderFor(std::string_view binary, std::string_view build_tree,
                          std::string_view build_folder);

// The folder of this process (its binary from /proc/self/exe), fixed at the first call.
const std::string& PreparedFaceFolder();
// A face file of that folder.
std::string PreparedFacePath(std::string_view name);

// Every face of the folder present: else the error names the first path that is missing.
Status CheckPreparedFaces();

}  // namespace pyra::render
