#pragma once

// The embedded data every report reads: the reference tables of the analyses, the BTPS
// water-vapour table, text catalogues, interpretation state tables and texts, pictures and
// icons, page templates, the per-device header table and the fallback report. Decoded once,
// when the service starts and before it listens, so that a broken build stops there and the
// analyses and pages take the decoded data with no failure path of their own.

#include <span>
#include <string_view>

#include "base/result.h"

namespace pyra::render {

struct ReportDataSet {
  std::string_view name;
  // Decodes and checks the set (once per process); the error names the broken file.
  Status (*load)();
};

// Every set, lower layers first.
std::span<const ReportDataSet> ReportDataSets();

// Loads every set; the first error, prefixed by the set's name.
Status LoadReportData();

}  // namespace pyra::render
