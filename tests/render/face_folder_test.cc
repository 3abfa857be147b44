// Where a binary finds the report faces the build prepares: beside itself once installed,
// the build's folder inside the build tree, PYRA_FONT_DIR when set.
#include "render/core/face_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.h"

namespace pyra::render {
namespace {

namespace fs = std::filesystem;

TEST(FaceFolderTest, TheFolderFollowsWhereTheBinaryIs) {
  pyra::testing::TempDir tmp;
  const fs::path root = tmp.path();
  // Only these two font folders are created, and no binary is; the cases pass mere paths.
  fs::create_directories(root / "usr/local/share/zuno-pyra/fonts");
  fs::create_directories(root / "build/fonts");
  const std::string build = (root / "build").string();
  const std::string build_fonts = (root / "build/fonts").string();
  struct Case {
    const char* name;
    std::optional<std::string> font_dir;  // PYRA_FONT_DIR
    fs::path binary;
    fs::path want;
  };
  // The build tree wins even for a binary in a bin folder inside it. "build2" shares the text
  // prefix of "build" but is a different folder, so comparing plain string prefixes would fail
  // that case. The folders expected under opt/pyra and build2 don't exist, so the answer may name
  // a missing folder. An empty PYRA_FONT_DIR counts as not set, while a named one is returned as
  // it stands.
  const Case cases[] = {
      {"installed", std::nullopt, root / "usr/local/bin/zuno-pyra",
       root / "usr/local/share/zuno-pyra/fonts"},
      {"in the build tree", std::nullopt, root / "build/src/app/zuno-pyra", build_fonts},
      {"installed into the build tree", std::nullopt, root / "build/stage/bin/zuno-pyra",
       build_fonts},
      {"installed without its faces", std::nullopt, root / "opt/pyra/bin/zuno-pyra",
       root / "opt/pyra/share/zuno-pyra/fonts"},
      {"beside the build tree, not in it", std::nullopt, root / "build2/bin/zuno-pyra",
       root / "build2/share/zuno-pyra/fonts"},
      {"named", "/srv/faces", root / "usr/local/bin/zuno-pyra", "/srv/faces"},
      {"named empty", "", root / "usr/local/bin/zuno-pyra",
       root / "usr/local/share/zuno-pyra/fonts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case gets its own setting of the variable, in place
    // before FaceFolderFor is called.
    pyra::testing::ScopedEnv dir("PYRA_FONT_DIR", c.font_dir);
    EXPECT_EQ(FaceFolderFor(c.binary.string(), build, build_fonts), c.want.string());
  }
}

}  // namespace
}  // namespace pyra::render
