/*
 * Decodes the embedded JSON table of per-device headers and builds report titles from its records.
 * LoadCustomReportHeaders and customReportHeaders share one decoded result, and whichever runs
 * first triggers the decoding. On a bad table the former returns an error, while the latter fails
 * its check. serialKey forms the key, and reportTitle accepts a null record.
 */
#include "render/custom_headers.h"

#include <tuple>

#include "base/check.h"
#include "base/embedded.h"
#include "json/codec.h"
#include "json/value.h"
#include "render/texts.h"

namespace pyra::render {

namespace {

struct signatureJson {
  std::string Physician, Physician2, Date;
  static constexpr auto Fields() {
    return std::tuple{json::F("Physician", &signatureJson::Physician),
                      json::F("Physician2", &signatureJson::Physician2),
                      json::F("Date", &signatureJson::Date)};
  }
};

struct recordJson {
  std::optional<std::string> Header;
  std::optional<signatureJson> Signature;
  static constexpr auto Fields() {
    return std::tuple{json::F("Header", &recordJson::Header),
                      json::F("Signature", &recordJson::Signature)};
  }
};

}  // namespace

std::optional<std::map<std::string, report::CustomRecord>> decodeCustomReportHeaders(
    std::string_view text) {
  auto doc = json::Document::Parse(text);
  if (!doc.ok() || doc->root().kind() != json::Kind::kObject) return std::nullopt;
  std::map<std::string, report::CustomRecord> table;
  // One unreadable member ends in nullopt for the whole table, so callers get no partly filled
  // map.
  Status read =
      doc->root().ForEachMember([&](std::string_view key, const json::Value& v) -> Status {
        recordJson r;
        PYRA_RETURN_IF_ERROR(json::ReadFrom(v, r));
        report::CustomRecord& out = table[std::string(key)];
        out.Header = r.Header;
        // A record without a signature leaves out.Signature empty, distinct from a signature whose
        // strings are empty.
        if (r.Signature) {
          out.Signature = report::CustomSignature{r.Signature->Physician, r.Signature->Physician2,
                                                  r.Signature->Date};
        }
        return Status();
      });
  if (!read.ok()) return std::nullopt;
  return table;
}

namespace {

constexpr char kHeadersFile[] = "render/custom_report_headers.json";

const std::optional<std::map<std::string, report::CustomRecord>>& decodedHeaders() {
  // The static's initialiser runs once even when threads race here. A failed decode is kept as
  // well, so later calls do not retry.
  static const auto table = [] {
    auto text = EmbeddedFile(kHeadersFile);
    // A missing file and a malformed one both become nullopt, so callers report them alike.
    return text ? decodeCustomReportHeaders(*text) : std::nullopt;
  }();
  return table;
}

}  // namespace

Status LoadCustomReportHeaders() {
  if (!decodedHeaders()) return Error(std::string(kHeadersFile) + ": not a valid header table");
  return Status();
}

const std::map<std::string, report::CustomRecord>& customReportHeaders() {
  PYRA_CHECK(decodedHeaders(), std::string(kHeadersFile) + ": not a valid header table");
  return *decodedHeaders();
}

std::string serialKey(report::Item current) {
  if (!current) return {};
  // Works on a copy, so the item keeps its own serial: "A-10-2" gives "A_10_2".
  std::string key = current->GetVub().Serial;
  for (char& ch : key) {
    if (ch == '-') ch = '_';
  }
  return key;
}

std::string reportTitle(const report::TextCatalog& catalog, const report::ReportLocale& locale,
                        const report::CustomRecord* record) {
  std::string title = T(catalog, "Pages.Titles.Lufu");
  // The null test must precede the read of record->Header.
  if (locale.Chinese() && record && record->Header) title += " - " + *record->Header;
  return title;
}

}  // namespace pyra::render
