#pragma once

// Posts a generated visit item by item through the real visit handler, in-process, and
// keeps what a reader of the last answer gets: the interpretation, quick answer, quality
// score and text report, the PDF's first page as words, and the report parameters the
// printer was given (grades, values, references, z-scores), read from the stored document.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "property/generator.h"
#include "render/poppler.h"
#include "report/model/report_types.h"

namespace pyra::property {

struct Outputs {
  std::vector<int> statuses;  // of every POST, in order
  std::string failure;        // the first answer that was not 200, or a simulator error
  std::string interpretation, quick, text, quality_score;
  std::string pdf;                                   // the report's bytes
  std::vector<render::testing::PdfFile::Word> page;  // page 1, empty when not read
  std::optional<report::FotReportParameters> fot;
  std::optional<report::SpiroReportParameters> spiro;
  std::string report_locale;  // the catalogue the report was written from
};

class Driver {
 public:
  // `read_pdf`: read page 1 of every report with pdftotext (a process per visit).
  explicit Driver(bool read_pdf = true);
  ~Driver();
  // Safe to call from several threads at once; one Driver per process.
  Outputs Run(const VisitPlan& visit) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool read_pdf_;
};

}  // namespace pyra::property
