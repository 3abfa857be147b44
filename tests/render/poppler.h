#pragma once

// Reading report PDFs back with poppler's command-line tools, so the tests check what a
// real PDF reader sees: pages and their size, fonts, words with their boxes, pixels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/test_support.h"

namespace pyra::render::testing {

// A PDF written to a scratch file. With PYRA_RENDER_DUMP set to a folder, every file read
// here is also copied there (the PDF and its page images), for a person to look at.
class PdfFile {
 public:
  explicit PdfFile(const std::string& bytes, std::string name = "report");

  struct Info {
    int pages = 0;
    double width_mm = 0, height_mm = 0;  // of page 1
    std::string version;                 // "1.5"
  };
  Info info() const;

  struct Font {
    std::string name, type;
    bool embedded = false, subset = false;
  };
  std::vector<Font> fonts() const;

  // One word of pdftotext -bbox, its box in mm from the page's top-left corner.
  struct Word {
    int page = 0;  // from 1
    std::string text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  };
  std::vector<Word> words() const;
  // The words of one page joined by blanks, in reading order.
  std::string text(int page) const;

  // Page `page` rasterised at 254 dpi: 10 pixels per millimetre.
  struct Raster {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    // The pixel that covers page point (x, y) mm.
    uint32_t At(double x_mm, double y_mm) const;
    // Whether any pixel within `r` mm of (x, y) is darker than `level` (0..255 per channel).
    bool DarkNear(double x_mm, double y_mm, double r = 0.3, int level = 128) const;
    // The rows (in mm from the top) of the page whose pixels are dark along x from x0 to x1
    // at least `share` of the way: the horizontal rules.
    std::vector<double> DarkRows(double x0_mm, double x1_mm, double share = 0.95) const;
  };
  Raster raster(int page) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  pyra::testing::TempDir dir_;
  std::filesystem::path path_;
  std::string name_;
};

// The words among `words` that read `text`, in their order.
std::vector<PdfFile::Word> WordsReading(const std::vector<PdfFile::Word>& words,
                                        std::string_view text);

// A PNG read back: width, height and RGBA pixels, not premultiplied.
struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA
};
std::optional<Png> ReadPng(const std::string& bytes);

// Runs a shell command; its standard output, or nullopt when it fails.
std::optional<std::string> Run(const std::string& command);

// The folder named by PYRA_RENDER_DUMP, if any.
std::optional<std::filesystem::path> DumpFolder();

}  // namespace pyra::render::testing
