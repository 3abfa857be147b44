/*
 * Writes a PDF to a scratch file and runs one command-line tool per question on it, parsing what
 * the tool prints or, for pixels, the image file it leaves. The queries share only the file's path
 * and name and cache nothing, so each call starts its tool anew and the calls may come in any
 * order. Points become millimetres during parsing, so callers compare against layout positions
 * directly. A tool that fails throws instead of giving an empty answer. PNG bytes are decoded
 * separately, through cairo and without a scratch file.
 */
#include "render/poppler.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace pyra::render::testing {

namespace {

constexpr double kMmPerPt = 25.4 / 72.0;

// Single quotes keep blanks and other shell characters of a path inside one argument. The path
// itself must hold no single quote.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Finds name=" in the tag and lets strtod stop at the closing quote: xMin="72.0" gives 72. A
// missing attribute throws, so that it cannot pass for a coordinate of 0.
double attribute(const std::string& tag, const std::string& name) {
  const std::string key = name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) throw std::runtime_error("no " + name + " in " + tag);
  return std::strtod(tag.c_str() + at + key.size(), nullptr);
}

// One pass, never rescanning what it has written: "&amp;lt;" becomes "&lt;" and not "<". An entity
// other than the five named ones is kept as it stands.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    const size_t end = s.find(';', i);
    const std::string entity = s.substr(i, end - i + 1);
    if (entity == "&amp;") out += '&';
    else if (entity == "&lt;") out += '<';
    else if (entity == "&gt;") out += '>';
    else if (entity == "&quot;") out += '"';
    else if (entity == "&apos;") out += '\'';
    else out += entity;
    i = end;
  }
  return out;
}

}  // namespace

// Collects raw bytes up to end of file, zeros included, before pclose waits for the command.
// Output is dropped unless the exit status is 0, so a caller never parses half an answer. Standard
// error is not captured.
std::optional<std::string> Run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> DumpFolder() {
  const char* dir = std::getenv("PYRA_RENDER_DUMP");
  // An empty variable counts as unset.
  if (!dir || !*dir) return std::nullopt;
  std::filesystem::create_directories(dir);
  return std::filesystem::path(dir);
}

// The initialisers rely on the order of the members in the class: the scratch folder exists before
// the path is built from it, and the path reads name before name is moved away.
PdfFile::PdfFile(const std::string& bytes, std::string name)
    : path_(dir_.path() / (name + ".pdf")), name_(std::move(name)) {
  pyra::testing::WriteAll(path_, bytes);
  if (auto dump = DumpFolder()) {
    std::filesystem::copy_file(path_, *dump / path_.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

PdfFile::Info PdfFile::info() const {
  auto out = Run("pdfinfo " + quoted(path_));
  if (!out) throw std::runtime_error("pdfinfo failed on " + path_.string());
  Info info;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    // Each label is matched at the start of its line, and the offsets 6, 12 and 10 are the labels'
    // lengths. A label that never appears leaves its field at the default.
    if (line.rfind("Pages:", 0) == 0) info.pages = std::atoi(line.c_str() + 6);
    if (line.rfind("PDF version:", 0) == 0) {
      info.version = line.substr(line.find_first_not_of(' ', 12));
    }
    if (line.rfind("Page size:", 0) == 0) {
      double w = 0, h = 0;
      std::sscanf(line.c_str() + 10, " %lf x %lf", &w, &h);
      // An A4 page of 595.28 x 841.89 pt comes out as 210 x 297 mm.
      info.width_mm = w * kMmPerPt;
      info.height_mm = h * kMmPerPt;
    }
  }
  return info;
}

std::vector<PdfFile::Font> PdfFile::fonts() const {
  auto out = Run("pdffonts " + quoted(path_));
  if (!out) throw std::runtime_error("pdffonts failed on " + path_.string());
  std::vector<Font> fonts;
  std::istringstream lines(*out);
  std::string line;
  std::getline(lines, line);  // header
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    // name (37 columns), type (18), encoding (17), then emb sub uni
    if (line.size() < 75) continue;
    Font f;
    f.name = line.substr(0, line.find(' '));
    // The columns have fixed widths: the type starts at 37, and emb at 37 + 18 + 17 = 72. A type
    // may contain blanks, so it is cut by position and trimmed at its end rather than split at the
    // first blank.
    std::string type = line.substr(37, 17);
    f.type = type.substr(0, type.find_last_not_of(' ') + 1);
    std::istringstream rest(line.substr(72));
    std::string emb, sub;
    rest >> emb >> sub;
    f.embedded = emb == "yes";
    f.subset = sub == "yes";
    fonts.push_back(f);
  }
  return fonts;
}

std::vector<PdfFile::Word> WordsReading(const std::vector<PdfFile::Word>& words,
                                        std::string_view text) {
  std::vector<PdfFile::Word> out;
  for (const PdfFile::Word& w : words) {
    if (w.text == text) out.push_back(w);
  }
  return out;
}

std::vector<PdfFile::Word> PdfFile::words() const {
  auto out = Run("pdftotext -bbox " + quoted(path_) + " -");
  if (!out) throw std::runtime_error("pdftotext failed on " + path_.string());
  std::vector<Word> words;
  int page = 0;
  size_t at = 0;
  // Walks from tag to tag. A page tag comes before its words, so counting page tags numbers them
  // from 1. Scanning for '<' works because a '<' inside a word is still written as &lt; here;
  // unescaping happens only after the word has been cut out.
  while ((at = out->find('<', at)) != std::string::npos) {
    const size_t end = out->find('>', at);
    const std::string tag = out->substr(at, end - at + 1);
    if (tag.rfind("<page ", 0) == 0) ++page;
    if (tag.rfind("<word ", 0) == 0) {
      const size_t close = out->find("</word>", end);
      Word w;
      w.page = page;
      w.text = unescape(out->substr(end + 1, close - end - 1));
      w.x_min = attribute(tag, "xMin") * kMmPerPt;
      w.y_min = attribute(tag, "yMin") * kMmPerPt;
      w.x_max = attribute(tag, "xMax") * kMmPerPt;
      w.y_max = attribute(tag, "yMax") * kMmPerPt;
      words.push_back(w);
      at = close;
    } else {
      at = end;
    }
  }
  return words;
}

// Runs pdftotext over the whole document on each call, then filters. A page without words, or one
// the document does not have, gives an empty string.
std::string PdfFile::text(int page) const {
  std::string out;
  for (const Word& w : words()) {
    if (w.page != page) continue;
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

PdfFile::Raster PdfFile::raster(int page) const {
  const std::filesystem::path prefix = path_.parent_path() / (name_ + "-p" + std::to_string(page));
  const std::string n = std::to_string(page);
  // With -singlefile the output is named prefix.ppm, with no page number added, which is the name
  // read back below.
  if (!Run("pdftoppm -r 254 -singlefile -f " + n + " -l " + n + " " + quoted(path_) + " " +
           quoted(prefix))) {
    throw std::runtime_error("pdftoppm failed on " + path_.string());
  }
  const std::string ppm = pyra::testing::ReadAll(prefix.string() + ".ppm");
  if (auto dump = DumpFolder()) {
    // The result is ignored on purpose: this image is only for looking at, and failing to make it
    // must not fail a test.
    Run("pdftoppm -r 254 -png -singlefile -f " + n + " -l " + n + " " + quoted(path_) + " " +
        quoted(*dump / (name_ + "-p" + n)));
  }
  Raster r;
  int maxval = 0;
  int header = 0;
  // %n stores how many characters the header took and is not counted in the 3. A single whitespace
  // byte follows the header, so the pixels start at header + 1. A maxval of 255 means one byte per
  // channel, which the size check and the unpacking rely on.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &header) != 3 ||
      maxval != 255) {
    throw std::runtime_error("not a PPM image");
  }
  r.rgb.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
  // A file cut short (a full disk, say) is not read past its end.
  if (r.width <= 0 || r.height <= 0 ||
      ppm.size() < static_cast<size_t>(header) + 1 + 3 * r.rgb.size()) {
    throw std::runtime_error("a short PPM image from " + path_.string());
  }
  const unsigned char* px = reinterpret_cast<const unsigned char*>(ppm.data()) + header + 1;
  for (size_t i = 0; i < r.rgb.size(); ++i) {
    r.rgb[i] = (uint32_t{px[3 * i]} << 16) | (uint32_t{px[3 * i + 1]} << 8) | px[3 * i + 2];
  }
  return r;
}

// Flooring, not truncating, keeps points just off the page outside it: -0.05 mm gives pixel -1,
// where a plain cast would give 0. Points outside read as white, so they never count as dark.
uint32_t PdfFile::Raster::At(double x_mm, double y_mm) const {
  const int x = static_cast<int>(std::floor(x_mm * 10));
  const int y = static_cast<int>(std::floor(y_mm * 10));
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xffffff;
  return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

namespace {
// All three channels must lie strictly below the level: at 128, 0x7f7f7f is dark, while 0x808080
// and pure red are not.
bool dark(uint32_t c, int level) {
  return static_cast<int>((c >> 16) & 0xff) < level && static_cast<int>((c >> 8) & 0xff) < level &&
         static_cast<int>(c & 0xff) < level;
}
}  // namespace

bool PdfFile::Raster::DarkNear(double x_mm, double y_mm, double r, int level) const {
  // Samples a square in steps of one pixel: r = 0.2 tries 5 x 5 points, r = 0 just one. The 1e-9
  // keeps the last step when the added tenths round slightly above r.
  for (double dy = -r; dy <= r + 1e-9; dy += 0.1) {
    for (double dx = -r; dx <= r + 1e-9; dx += 0.1) {
      if (dark(At(x_mm + dx, y_mm + dy), level)) return true;
    }
  }
  return false;
}

std::vector<double> PdfFile::Raster::DarkRows(double x0_mm, double x1_mm, double share) const {
  std::vector<double> rows;
  const int x0 = static_cast<int>(x0_mm * 10), x1 = static_cast<int>(x1_mm * 10);
  for (int y = 0; y < height; ++y) {
    int n = 0;
    for (int x = x0; x < x1; ++x) {
      n += dark(rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)],
                128);
    }
    // The middle of the row is reported: row 100 gives 10.05 mm.
    if (n >= share * (x1 - x0)) rows.push_back((y + 0.5) / 10.0);
  }
  return rows;
}

namespace {
struct pngSource {
  const std::string* bytes;
  size_t at = 0;
};
cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* s = static_cast<pngSource*>(closure);
  // Cairo needs exactly the length it asks for, so a short remainder is an error. As at never
  // passes the size, the subtraction cannot wrap.
  if (s->bytes->size() - s->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, s->bytes->data() + s->at, length);
  s->at += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::optional<Png> ReadPng(const std::string& bytes) {
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  pngSource src{&bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &src);
  // Cairo reports failure through an error surface rather than a null pointer, so the surface is
  // destroyed on this path too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Png png;
  png.width = cairo_image_surface_get_width(s);
  png.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // Without the ARGB32 format the top byte carries no alpha, and the pixel is taken as opaque.
  const bool has_alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < png.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < png.width; ++x) {
      const uint32_t p = row[x];
      uint32_t a = has_alpha ? p >> 24 : 255;
      // Cairo stores colours multiplied by alpha; this divides it out with rounding. For a = 128
      // and c = 64: (64 * 255 + 64) / 128 = 128. A fully transparent pixel has no colour to
      // recover and becomes 0.
      auto un = [&](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      png.rgba.push_back((un((p >> 16) & 0xff) << 24) | (un((p >> 8) & 0xff) << 16) |
                         (un(p & 0xff) << 8) | a);
    }
  }
  cairo_surface_destroy(s);
  return png;
}

}  // namespace pyra::render::testing
