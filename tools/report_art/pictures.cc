// The interpretation pictograms, the inhaler pictures and the summary icons: which source
// and colours make each picture, and the tables that share them between pattern codes.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "art.h"

namespace pyra::report_art {

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Side length of the square lung pictures. report_art_test.cc checks for 177 as a literal in both
// directions, so a change here needs the test changed and the pictures made again.
constexpr int kLungPixels = 177;

struct Rgb {
  int r, g, b;
};

// Each channel becomes two lower-case hex digits padded with a zero, so {0xe6, 0xc2, 0x3c} gives
// "#e6c23c". The channels must lie in 0 to 255, because a larger one would print a third digit and
// spoil the colour.
std::string hex(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// The colour at `amount` of the way from white to c, for tinted tissue that keeps the
// airways readable on top of it.
Rgb lighter(Rgb c, double amount) {
  // Works on each channel's distance from 255. With amount 0.45 the yellow tint's 230, 194, 60
  // become 244, 228, 167: for red, 255 - 25 * 0.45 = 243.75, rounded to 244.
  auto mix = [amount](int v) {
    return static_cast<int>(std::lround(255.0 + (v - 255.0) * amount));
  };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// Grade tints 1 to 3: yellow, orange, red, muted so that the picture stays calm.
constexpr Rgb kTint[] = {{0, 0, 0}, {0xe6, 0xc2, 0x3c}, {0xe8, 0x8e, 0x3a}, {0xcc, 0x4b, 0x45}};
constexpr double kTissueTint = 0.45;

// The untinted lung: pale blue-grey tissue, grey-blue airways.
constexpr Rgb kTissue{0xe2, 0xea, 0xf0}, kEdge{0x8d, 0x9e, 0xab}, kSmall{0x9c, 0xae, 0xbb},
    kCentral{0x78, 0x8b, 0x99}, kStipple{0x6f, 0x88, 0x9c};
// The greyed lung of an atypical pattern.
constexpr Rgb kGreyTissue{0xeb, 0xeb, 0xeb}, kGreyEdge{0xb4, 0xb4, 0xb4},
    kGreySmall{0xc6, 0xc6, 0xc6}, kGreyCentral{0xb2, 0xb2, 0xb2};

// Regions a pattern tints.
enum Region { kCentralAirways = 1, kPeriphery = 2, kRim = 4 };

// The complete set of values for lungs.svg. The other variants start from it and overwrite single
// entries, so a new placeholder in the source needs an entry here first or it stays unfilled in
// each lung picture. "none" switches the rim, the dots and the mark off.
Values lungValues() {
  return {{"LUNG_FILL", hex(kTissue)}, {"RIM", "none"},
          {"LUNG_EDGE", hex(kEdge)},   {"DOTS", "none"},
          {"SMALL", hex(kSmall)},      {"CENTRAL", hex(kCentral)},
          {"MARK_DISPLAY", "none"},    {"MARK", "#000000"}};
}

// Overwrites an entry that exists and adds nothing: a name that lungValues() does not list is
// ignored without an error.
void set(Values& values, const std::string& name, const std::string& value) {
  for (auto& [n, v] : values) {
    if (n == name) v = value;
  }
}

// `regions` is a bit set of Region values, each bit acting on placeholders of its own, so they
// combine freely. `grade` indexes kTint and must be 1 to 3; entry 0 is only a filler that lets the
// grade serve as the index.
Values tinted(int regions, int grade) {
  Values v = lungValues();
  const Rgb tint = kTint[grade];
  if (regions & kCentralAirways) set(v, "CENTRAL", hex(tint));
  // The tissue takes the lightened tint and the small airways the full one; with the same colour
  // for both, the airways would vanish into the tissue.
  if (regions & kPeriphery) {
    set(v, "LUNG_FILL", hex(lighter(tint, kTissueTint)));
    set(v, "SMALL", hex(tint));
  }
  if (regions & kRim) set(v, "RIM", hex(tint));
  return v;
}

// The lung looks the same at each grade; the grade shows only in the colour of the mark, which is
// hidden in the other variants.
Values atypical(int grade) {
  Values v = lungValues();
  set(v, "LUNG_FILL", hex(kGreyTissue));
  set(v, "LUNG_EDGE", hex(kGreyEdge));
  set(v, "SMALL", hex(kGreySmall));
  set(v, "CENTRAL", hex(kGreyCentral));
  set(v, "MARK_DISPLAY", "inline");
  set(v, "MARK", hex(kTint[grade]));
  return v;
}

// Tinted pattern pictures by file stem, with the regions each tints.
struct Tinted {
  const char* stem;
  int regions;
};
constexpr Tinted kTinted[] = {
    {"lungs_central", kCentralAirways},
    {"lungs_peripheral", kPeriphery},
    {"lungs_obstruction", kCentralAirways | kPeriphery},
    {"lungs_restriction", kRim},
    {"lungs_mixed", kPeriphery | kRim},
};

// "lungs_central" and 2 give "lungs_central_2.png". Pictures() and the table below both build
// graded names here, so the files written and the files looked up agree.
std::string graded(const char* stem, int grade) { return fmt::format("{}_{}.png", stem, grade); }

}  // namespace

// Makes 25 entries: the normal lung, 5 tinted patterns and the atypical one at 3 grades each, the
// stippled lung, 2 inhalers and 3 icons. A file named in the tables below must appear here, since
// the JSON functions read the PNGs that were written from this list.
std::vector<PictureSpec> Pictures() {
  std::vector<PictureSpec> pictures;
  pictures.push_back({"lungs_normal.png", "lungs.svg", lungValues(), kLungPixels, kLungPixels});
  for (const Tinted& t : kTinted) {
    for (int grade = 1; grade <= 3; ++grade) {
      pictures.push_back(
          {graded(t.stem, grade), "lungs.svg", tinted(t.regions, grade), kLungPixels, kLungPixels});
    }
  }
  for (int grade = 1; grade <= 3; ++grade) {
    pictures.push_back(
        {graded("lungs_atypical", grade), "lungs.svg", atypical(grade), kLungPixels, kLungPixels});
  }
  Values stippled = lungValues();
  set(stippled, "DOTS", hex(kStipple));
  pictures.push_back({"lungs_stippled.png", "lungs.svg", stippled, kLungPixels, kLungPixels});
  pictures.push_back({"inhaler_down.png", "inhaler_down.svg", {}, 150, 270});
  pictures.push_back({"inhaler_right.png", "inhaler_right.svg", {}, 150, 239});
  pictures.push_back({"icon_next.png", "icon_next.svg", {}, 50, 50});
  pictures.push_back({"icon_attention.png", "icon_attention.svg", {}, 286, 268});
  pictures.push_back({"icon_ok.png", "icon_ok.svg", {}, 120, 120});
  return pictures;
}

std::vector<std::pair<std::string, std::vector<std::string>>> InterpretationImageFiles() {
  const std::string normal = "lungs_normal.png", stippled = "lungs_stippled.png";
  // Grade 0 is the shared normal lung for each graded pattern, so a list index equals its grade.
  auto byGrade = [&](const char* stem) {
    return std::vector<std::string>{normal, graded(stem, 1), graded(stem, 2), graded(stem, 3)};
  };
  // Four copies of one name, so that codes without grades can still be indexed by grade 0 to 3.
  const std::vector<std::string> untinted(4, normal), other(4, stippled);
  return {
      {"CO", byGrade("lungs_central")},
      {"PO", byGrade("lungs_peripheral")},
      {"PCO", byGrade("lungs_obstruction")},
      {"O", byGrade("lungs_obstruction")},
      {"R", byGrade("lungs_restriction")},
      {"OR", byGrade("lungs_mixed")},
      {"PL", byGrade("lungs_mixed")},
      {"A", byGrade("lungs_atypical")},
      {"N", untinted},
      {"NR", untinted},
      {"NS", other},
      {"NRS", other},
      {"BD", {"inhaler_down.png", "inhaler_right.png"}},
  };
}

std::vector<std::pair<std::string, std::string>> SummaryIconFiles() {
  return {{"NEXT", "icon_next.png"}, {"ATTENTION", "icon_attention.png"}, {"OK", "icon_ok.png"}};
}

// Reads and encodes a file again for each place it is listed, so a shared picture is repeated in
// the output. The PNGs must already be in `dir`.
std::string InterpretationImagesJson(const std::string& dir, ReadFile read) {
  std::string json = "{\n";
  bool first_code = true;
  for (const auto& [code, files] : InterpretationImageFiles()) {
    // JSON allows no comma after the last member, so the separator is written before each code
    // except the first.
    json += first_code ? "" : ",\n";
    first_code = false;
    json += fmt::format("  \"{}\": [\n", code);
    for (size_t i = 0; i < files.size(); ++i) {
      json += fmt::format("    \"{}\"{}\n", Base64(read(dir, files[i])),
                          i + 1 < files.size() ? "," : "");
    }
    json += "  ]";
  }
  json += "\n}\n";
  return json;
}

std::string SummaryIconsJson(const std::string& dir, ReadFile read) {
  std::string json = "{\n";
  const auto icons = SummaryIconFiles();
  for (size_t i = 0; i < icons.size(); ++i) {
    json += fmt::format("  \"{}\": \"{}\"{}\n", icons[i].first, Base64(read(dir, icons[i].second)),
                        i + 1 < icons.size() ? "," : "");
  }
  json += "}\n";
  return json;
}

}  // namespace pyra::report_art
