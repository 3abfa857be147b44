#pragma once

// The report's SVG templates and pictures, made reproducibly. The output is kept in
// data/render/ so that the build never needs this generator; report_art_test checks that
// running it again gives the same files.
//
// The generator and its test fill the templates' placeholders with their own few lines
// instead of the renderer's code: like the device simulator, the tool includes only base,
// json and model (the layering test checks it), so a mistake in the renderer's filling cannot
// hide behind a shared helper.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyra::report_art {

// One output file, named by its path below data/render/.
struct ArtFile {
  std::string name;
  std::string content;
};

// The templates whose geometry is regular: the FOT graph, the six flow/volume graphs and
// the two volume/time graphs. The legends and the z-score bar are kept by hand.
std::vector<ArtFile> GeneratedTemplates();

// One picture: an SVG source below data/render/pictures/, the placeholder values that
// turn it into the picture, and the PNG's size in pixels.
struct PictureSpec {
  std::string png;     // file name of the PNG, beside its source
  std::string source;  // file name of the SVG source
  std::vector<std::pair<std::string, std::string>> values;
  int width = 0, height = 0;
};

// Every distinct picture, each once (shared pictures are shared through the tables).
std::vector<PictureSpec> Pictures();

// The two embedded tables, in the order their keys are written: pattern code (or "BD")
// to the PNG files of grades 0 to 3 (the inhaler's two directions), and icon name to PNG.
std::vector<std::pair<std::string, std::vector<std::string>>> InterpretationImageFiles();
std::vector<std::pair<std::string, std::string>> SummaryIconFiles();

// Every [NAME] of `values` replaced by its text.
std::string Fill(std::string_view text,
                 const std::vector<std::pair<std::string, std::string>>& values);

// The SVG text rendered into a transparent RGBA image of width × height pixels, its
// viewBox stretched onto the whole image, as PNG bytes. Throws std::runtime_error when
// the SVG does not parse or the PNG cannot be written.
std::string RenderPng(std::string_view svg, int width, int height);

// The JSON tables from the PNG files' bytes: `read` gives the bytes of a PNG by name.
using ReadFile = std::string (*)(const std::string& dir, const std::string& name);
std::string InterpretationImagesJson(const std::string& dir, ReadFile read);
std::string SummaryIconsJson(const std::string& dir, ReadFile read);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

}  // namespace pyra::report_art
