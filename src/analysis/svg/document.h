#pragma once

// The pieces shared by the SVG and HTML writers: a buffered sink over a Writer and the
// element text helpers.

#include <span>
#include <string>
#include <string_view>

#include "analysis/svg/axis.h"
#include "analysis/svg/svg.h"
#include "analysis/svg/writer.h"
#include "base/result.h"

namespace pyra::svg {

// Collects the document and hands it to the writer in large pieces. After the first failed
// write nothing more reaches the writer and finish() returns that failure.
class Out {
 public:
  explicit Out(Writer& w) : w_(w) { buf_.reserve(kChunk + kChunk / 4); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  std::string& buf() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= kChunk) flush();
  }
  Status finish() {
    flush();
    return status_;
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  void flush() {
    if (status_.ok() && !buf_.empty()) status_ = w_.Write(buf_);
    buf_.clear();
  }

  Writer& w_;
  std::string buf_;
  Status status_;
};

inline void put1(std::string& b, std::string_view s) { b.append(s); }
inline void put1(std::string& b, double v) { appendNumber(b, v); }
// Appends texts verbatim and numbers in their shortest plain decimal form.
template <class... A>
void put(std::string& b, const A&... a) {
  (put1(b, a), ...);
}

// XML text or attribute content: the five special characters as entities, "&" first; bytes
// that are not valid UTF-8 and characters XML cannot hold become U+FFFD.
void appendEscaped(std::string& b, std::string_view text);

// The svg start tag and style block of a W x H pixel document.
void svgHead(std::string& b, double W, double H);

// One plot of W x H pixels as a complete svg element.
void drawPlot(Out& out, std::span<const Series> series, std::string_view xAxisLabel,
              std::string_view yAxisLabel, bool hideLegend, double W, double H);

// The page of one plot per leaf as a complete svg element.
void drawPage(Out& out, const Split& root, std::span<const SubPlotDescription> plots, double width,
              double height);

// Pixels of a size given in character cells; a size that is negative or not finite is 0.
double cellsToPixels(double cells);

}  // namespace pyra::svg
