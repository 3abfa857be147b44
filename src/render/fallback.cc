/*
 * Reads the embedded fallback PDF on first use, encodes it and hands out that same text on later
 * calls.
 */
#include "render/fallback.h"

#include "base/base64.h"
#include "base/check.h"
#include "base/embedded.h"

namespace pyra::render {

const std::string& fallbackReport() {
  static const std::string text = [] {
    auto pdf = EmbeddedFile("fallback_report.pdf");
    PYRA_CHECK(pdf, "the fallback report is missing from the program");
    return Base64Encode(*pdf);
  }();
  return text;
}

}  // namespace pyra::render
