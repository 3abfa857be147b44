#pragma once

// The per-device report headers (deployment data, data/render/custom_report_headers.json):
// Chinese reports of a listed device add the customer site's name to the title and draw
// signature lines in the footer.

#include <map>
#include <string>

#include "base/result.h"
#include "report/catalog/catalog.h"
#include "report/model/report_types.h"

namespace pyra::render {

// By serial key. Decoded once per process, checked by LoadCustomReportHeaders when the
// service starts; a program that skipped it gets pyra::Abort from a broken table.
const std::map<std::string, report::CustomRecord>& customReportHeaders();
// Decodes the embedded table; the error names the file.
Status LoadCustomReportHeaders();
// Decodes a table; nullopt when it is not a valid one.
std::optional<std::map<std::string, report::CustomRecord>> decodeCustomReportHeaders(
    std::string_view json);

// The device serial of the current item with every "-" as "_"; empty without an item.
std::string serialKey(report::Item current);

// T["Pages.Titles.Lufu"], followed for a Chinese locale by " - " and the header of the
// device's record when it has one.
std::string reportTitle(const report::TextCatalog& catalog, const report::ReportLocale& locale,
                        const report::CustomRecord* record);

}  // namespace pyra::render
