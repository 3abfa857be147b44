#include "render/text_report.h"

#include <cmath>
#include <vector>

#include "render/texts.h"

namespace pyra::render {

namespace {

using report::IsMissing;

bool present(const std::optional<double>& v) { return v && !IsMissing(*v); }

// A change from a PRE value near 0 prints as absent, never as "inf" or "nan".
std::string number(double v) { return std::isfinite(v) ? Fixed(v, 2) : "-"; }

// A z-score with its value; an infinite one (a value far beyond the model's range) as the
// tag the record gives it, as the PDF shows it; "-" for none.
std::string zscore(const report::Zscore& z) {
  if (const auto v = report::Printable(z.Value)) return Fixed(*v, 2);
  if (z.Value && std::isinf(*z.Value) && z.Tag && !z.Tag->empty()) return *z.Tag;
  return "-";
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// One FOT line: what the block's table names for a parameter.
struct fotLine {
  std::string header, unit;
  const std::optional<report::FotMetric>* mean;
  const std::optional<model::FotReferenceValue>* reference;
  bool lower_limit;  // X5 is compared with its lower limit, the others with the upper
  const std::optional<report::Zscore>* zscore;
  const std::optional<double>* change;  // null for R5-R20, which has none
};

struct spiroLine {
  std::string header, unit;
  const std::optional<double>* value;
  std::optional<double> pred, lln;  // set when the reference value exists
  const std::optional<report::Zscore>* zscore;
  const std::optional<double>* percent;  // FVC and FEV1 only
  const std::optional<double>* litres;
};

}  // namespace

std::string composeFotMetricsClipboardSection(
    const report::FotMetrics& metrics, const std::optional<report::FotZScoresValues>& zscores,
    const report::FotReportParameters& params, const std::optional<report::FotPrePost>& change) {
  const report::FotZScoresValues z = zscores.value_or(report::FotZScoresValues{});
  const report::FotPrePost diff = change.value_or(report::FotPrePost{});
  const model::FotReferenceValues refs =
      params.References ? params.References->Values : model::FotReferenceValues{};
  const auto& h = params.RowHeaders;
  const auto& u = params.RowHeaderUnits;
  const auto& m = metrics.Mean;
  const fotLine table[] = {
      {h.R5, u.R5, &m.R5, &refs.R5, false, &z.R5, &diff.R5},
      {h.R20, u.R20, &m.R20, &refs.R20, false, &z.R20, &diff.R20},
      {h.DR5R20, u.DR5R20, &m.DR5R20, &refs.DR5R20, false, &z.DR5R20, nullptr},
      {h.X5, u.X5, &m.X5, &refs.X5, true, &z.X5, &diff.X5},
      {h.Ax5, u.Ax5, &m.Ax5, &refs.Ax5, false, &z.Ax5, &diff.Ax5},
      {h.Fres, u.Fres, &m.Fres, &refs.Fres, false, &z.Fres, &diff.Fres},
  };
  const bool post = change.has_value();
  std::vector<std::string> lines;
  for (const fotLine& row : table) {
    if (!*row.mean || IsMissing((*row.mean)->Value)) continue;
    std::string line = row.header + " " + row.unit + ": " + number((*row.mean)->Value);
    if (params.References && zscores && *row.zscore && *row.reference) {
      const model::FotReferenceValue& ref = **row.reference;
      const report::Zscore& zs = **row.zscore;
      line += " (" + number(ref.Pred) + "|" + number(row.lower_limit ? ref.Lln : ref.Uln) + "|" +
              zscore(zs);
      // R5-R20 has no change: "|-" in the POST block's change column, nothing in the PRE
      // block, which has no such column.
      if (!post) {
        line += ")";
      } else if (!row.change) {
        line += "|-)";
      } else if (present(*row.change)) {
        line += "|" + number(**row.change) + ")";
      } else {
        line += "|-)";
      }
    }
    lines.push_back(line);
  }
  return joinLines(lines);
}

std::string composeSpiroMetricsClipboardSection(
    const report::SpiroMetrics& metrics, const std::optional<report::SpiroZScoresValues>& zscores,
    const report::SpiroReportParameters& params,
    const std::optional<report::SpiroPrePost>& change) {
  const report::SpiroZScoresValues z = zscores.value_or(report::SpiroZScoresValues{});
  const report::SpiroPrePost diff = change.value_or(report::SpiroPrePost{});
  const model::SpiroReferenceValues refs =
      params.References ? params.References->Values : model::SpiroReferenceValues{};
  const auto& h = params.RowHeaders;
  const auto& u = params.RowHeaderUnits;
  auto ls = [](const std::optional<model::SpiroReferenceValueLlnLS>& r, double scale) {
    return std::make_pair(r ? std::optional<double>(r->Pred * scale) : std::nullopt,
                          r ? std::optional<double>(r->LLN * scale) : std::nullopt);
  };
  const auto fvc = ls(refs.Fvc, 1), fev1 = ls(refs.Fev1, 1), ratio = ls(refs.RFev1Fvc, 100);
  const auto pef = std::make_pair(refs.Pef ? std::optional<double>(refs.Pef->Pred) : std::nullopt,
                                  refs.Pef ? std::optional<double>(refs.Pef->LLN) : std::nullopt);
  const spiroLine table[] = {
      {h.Fvc, u.Fvc, &metrics.Fvc, fvc.first, fvc.second, &z.Fvc, &diff.FvcPercent,
       &diff.FvcMilliliter},
      {h.Fev1, u.Fev1, &metrics.Fev1, fev1.first, fev1.second, &z.Fev1, &diff.Fev1Percent,
       &diff.Fev1Milliliter},
      {h.RFev1Fvc, u.RFev1Fvc, &metrics.RFev1Fvc, ratio.first, ratio.second, &z.RFev1Fvc, nullptr,
       nullptr},
      {h.Pef, u.Pef, &metrics.Pef, pef.first, pef.second, &z.Pef, nullptr, nullptr},
  };
  const bool post = change.has_value();
  std::vector<std::string> lines;
  for (const spiroLine& row : table) {
    if (!present(*row.value)) continue;
    std::string line = row.header + " " + row.unit + ": " + number(**row.value);
    if (params.References && zscores && *row.zscore && row.pred) {
      const report::Zscore& zs = **row.zscore;
      line += " (" + number(*row.pred) + "|" + number(*row.lln) + "|" + zscore(zs);
      if (post && row.percent) {
        line += present(*row.percent) ? "|" + number(**row.percent) + "%" : "|-%";
        // The difference is held in litres; the text prints millilitres.
        line += present(*row.litres) ? ";" + number(**row.litres * 1000) + "mL)" : "|-mL)";
      } else {
        line += ")";
      }
    }
    lines.push_back(line);
  }
  return joinLines(lines);
}

std::string GetClipboard(const std::optional<report::FotReportParameters>& fot,
                         const std::optional<report::SpiroReportParameters>& spiro,
                         report::Item current, const std::optional<report::QuickResponse>& quick,
                         const std::string& quality_line, const report::TextCatalog& c,
                         const summaryTexts& texts, const Time& created_at) {
  std::string text = T(c, "Pages.Titles.Lufu") + " {Pat-Id} " +
                     FormatTime(c, "DateTimes.DateOnly", created_at) + " " +
                     FormatTime(c, "DateTimes.HourAndMinute", created_at);
  const model::Patient* patient = current ? current->GetPatient() : nullptr;
  if (patient && !patient->Id.empty()) replaceAll(text, "{Pat-Id}", patient->Id);

  // The BMI is not printed: alone it would leave an empty line.
  const std::optional<std::string>* patient_texts[] = {&texts.ageText, &texts.genderText,
                                                       &texts.heightText, &texts.weightText,
                                                       &texts.ethnicityText};
  bool any = false;
  for (const auto* t : patient_texts) any = any || t->has_value();
  if (any) {
    text += "\n";
    for (const auto* t : patient_texts) {
      if (*t) text += **t + ", ";
    }
    while (!text.empty() && (text.back() == ',' || text.back() == ' ')) text.pop_back();
  }
  if (texts.interpretationText) text += "\n" + *texts.interpretationText;
  if (texts.severityText)
    text += "\n" + T(c, "Interpretation.Severity") + ": " + *texts.severityText;
  // The section hands on an empty word when it shows the reversibility label without a
  // response; a label with nothing after it says nothing.
  if (texts.bdResponseText && !texts.bdResponseText->empty()) {
    text += "\n" + T(c, "Interpretation.BdResponse") + ": " + *texts.bdResponseText;
  }

  // A block without a value line is left out, heading and all.
  auto block = [&](const std::string& heading, const std::string& legend_key,
                   const std::string& lines) {
    if (!lines.empty()) text += "\n\n" + heading + "\n" + T(c, legend_key) + "\n" + lines;
  };
  if (fot && fot->Metrics.Pre && fot->Zscores.Pre) {
    block(
        UpperCase(T(c, "Interpretation.Fot")), "Clipboard.Parameter.Legend",
        composeFotMetricsClipboardSection(*fot->Metrics.Pre, fot->Zscores.Pre, *fot, std::nullopt));
  }
  if (spiro && spiro->Metrics.Pre && spiro->Zscores.Pre) {
    block(UpperCase(T(c, "Interpretation.Spiro")), "Clipboard.Parameter.Legend",
          composeSpiroMetricsClipboardSection(*spiro->Metrics.Pre, spiro->Zscores.Pre, *spiro,
                                              std::nullopt));
  }
  if (fot && fot->Metrics.Post && fot->Zscores.Post) {
    block(UpperCase(T(c, "Interpretation.Fot")) + " " + T(c, "Clipboard.Post"),
          "Clipboard.Parameter.Legend.Post",
          composeFotMetricsClipboardSection(*fot->Metrics.Post, fot->Zscores.Post, *fot,
                                            fot->Diff.PrePost.value_or(report::FotPrePost{})));
  }
  if (spiro && spiro->Metrics.Post && spiro->Zscores.Post) {
    block(
        UpperCase(T(c, "Interpretation.Spiro")) + " " + T(c, "Clipboard.Post"),
        "Clipboard.Parameter.Legend.Post",
        composeSpiroMetricsClipboardSection(*spiro->Metrics.Post, spiro->Zscores.Post, *spiro,
                                            spiro->Diff.PrePost.value_or(report::SpiroPrePost{})));
  }

  if (!quality_line.empty()) text += "\n" + quality_line + "\n";

  const bool fot_phase = fot && (fot->Metrics.Pre || fot->Metrics.Post);
  const bool spiro_phase = spiro && (spiro->Metrics.Pre || spiro->Metrics.Post);
  std::string models;
  if (fot_phase && fot->References) {
    for (const model::ReferenceValuesModels& m : fot->References->Models) {
      models += "\n" + m.Name + " (" + m.Scope + ")";
    }
  }
  if (spiro_phase && spiro->References) {
    for (const model::ReferenceValuesModels& m : spiro->References->Models) {
      models += "\n" + m.Name + " (" + m.Scope + ")";
    }
  }
  // The heading of the models only above at least one of them.
  if (!models.empty()) text += "\n" + T(c, "Clipboard.Parameter.Legend.Predicteds") + models;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace pyra::render
