#pragma once

// The quick answer: the short text the front end shows right after a measurement (kind of
// test, quality grades, whether to repeat it), and the one-sentence quality remark of the
// plain-text report.

#include <optional>
#include <string>

#include "report/catalog/catalog.h"
#include "report/model/report_types.h"

namespace pyra::render {

struct QuickAnswer {
  std::string quick;      // the output "quick", before base64
  std::string clipboard;  // the clipboard quality line; may be empty or begin with a line feed
};

// `questionable`: the conclusion finds the results of the answer's test physiologically
// questionable, so that a grade other than F shows that caution, not its reassurance.
QuickAnswer quickAnswer(const std::optional<report::QuickResponse>& quick,
                        const report::TextCatalog& catalog, bool questionable = false);

// The verification report's quick answer; none when the record is absent or has no type.
std::optional<std::string> verificationQuickAnswer(
    const std::optional<report::QuickResponse>& quick, const report::TextCatalog& catalog);

}  // namespace pyra::render
