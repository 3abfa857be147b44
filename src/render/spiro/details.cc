// The spirometry details table: per phase the best values and every shown trial, beside the
// predicted values and lower limits, with the footnotes below.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render/spiro/selection.h"
#include "render/spiro/spiro.h"
#include "render/texts.h"

namespace pyra::render::spiro {

namespace {

// detailsGrid (mm of the module): rows 0 and 1 are the header band, 2 to 18 the data rows.
const std::vector<double> kRows = {-8, -4, 0,  4,  8,  12, 16, 20, 24, 28,
                                   32, 36, 40, 44, 48, 52, 56, 60, 64};
// Columns 5 to 10 (x = 65 to 115) hold the PRE trials and 12 to 17 (136 to 186) the POST trials.
// That is six per phase, so kMaxShownTrials must not exceed six: a seventh PRE trial would land on
// the POST best column, and a seventh POST trial would index past the end.
const std::vector<double> kColumns = {13,  28,  36,  46,  56,  65,  75,  85,  95,
                                      105, 115, 127, 136, 146, 156, 166, 176, 186};
// The values index kRows directly, so both must change together. kFvc starts at 2 because entry 1
// stays free below the header; kBevMark comes out as 18, the last entry.
enum row {
  kHeader = 0,
  kFvc = 2,
  kFev1,
  kFev3,
  kFev6,
  kRatioFvc,
  kRatioFev3,
  kPef,
  kFef2575,
  kFef75,
  kIvc,
  kDate,
  kTime,
  kQuality,
  kBev,
  kFet,
  kEofeMark,
  kBevMark,
};
enum column { kLabel = 0, kUnit, kPred, kLln, kPreBest, kPreTrials, kPostBest = 11, kPostTrials };

// The best columns leave out values beyond the device's display limits.
constexpr double kMaxVolume = 8;  // L
constexpr double kMaxFlow = 14;   // L/s

struct DetailFaces {
  Face text, header, highlight, small;
};

using report::Printable;
// Adds an overload for measured values beside the one brought in from report. The explicit
// std::optional<double> picks the report's overload, which decides what is printable; an absent
// value stays absent.
std::optional<double> Printable(const std::optional<model::SpiroValue>& v) {
  return v ? Printable(std::optional<double>(v->Value)) : std::nullopt;
}

// One text box of the grid: `width` wide, 20 mm high, text on the lower edge of the band.
void cell(const Context& module, const Face& face, const std::string& text, double width, HAlign h,
          int col, int row, double indent = 0, double lift = 0) {
  module.Draw(TextBox(face, text, width, 20, h, VAlign::kBottom, indent), kColumns[col],
              kRows[row] - lift);
}

// Unlike cell's lift, offset is added, so a negative one raises the text: the -0.3 used for the
// units matches the 0.3 lift of the dates.
void renderRowHeaders(const Context& module, const Face& face, const std::string& text, int col,
                      double offset, int row) {
  module.Draw(TextBox(face, text, 10, 20, HAlign::kLeft, VAlign::kBottom), kColumns[col],
              kRows[row] + offset);
}

// Writes Pred and LLN side by side, or leaves both cells blank without a reference. The factor
// turns ratios into percent: a Pred of 0.8 with factor 100 and one decimal prints as 80.0.
template <class Reference>
void renderReference(const Context& module, const Face& face, const std::optional<Reference>& ref,
                     int row, int decimals, double factor) {
  if (!ref) return;
  cell(module, face, Fixed(ref->Pred * factor, decimals), 10, HAlign::kRight, kPred, row);
  cell(module, face, Fixed(ref->LLN * factor, decimals), 10, HAlign::kRight, kLln, row, 2);
}

void renderBestValue(const Context& module, const Face& face, const std::optional<double>& v,
                     int col, int row, int decimals) {
  if (auto p = Printable(v))
    cell(module, face, Fixed(*p, decimals), 10, HAlign::kRight, col, row, 2);
}

// The limit itself still passes: with kMaxVolume an FVC of 8 L is printed, while 8.01 L gives
// nullopt and leaves the best cell empty.
std::optional<double> atMost(const std::optional<double>& v, double limit) {
  auto p = Printable(v);
  return p && *p <= limit ? p : std::nullopt;
}

const char* mark(bool ok) { return ok ? "+" : "-"; }

// Fills one column per shown trial. k counts the columns used and j the position in Trials.All, so
// skipped trials leave no gap: if the second of three is skipped, the third goes to first + 1. The
// filter must match the numbering loop in renderDetailsTable, or numbers and values would belong
// to different trials.
void renderTrialValues(const Context& module, int first, const report::TextCatalog& catalog,
                       const report::SpiroMetrics& m, const DetailFaces& f) {
  const auto& trials = m.Trials.All;
  size_t k = 0;
  for (size_t j = 0; j < trials.size() && k < kMaxShownTrials; ++j) {
    const int64_t pos = static_cast<int64_t>(j);
    const report::SpiroTrial& t = trials[j];
    if (!isConsidered(m, pos) || !isWithinRange(t)) continue;
    const int col = first + static_cast<int>(k++);

    struct value {
      int row;
      const std::optional<model::SpiroValue>* v;
      int decimals;
      std::optional<int64_t> best;  // the phase's best index of this parameter
    };
    const value values[] = {
        {kFvc, &t.Fvc, 3, m.BestFvcIndex},         {kFev1, &t.Fev1, 3, m.BestFev1Index},
        {kFev3, &t.Fev3, 3, std::nullopt},         {kFev6, &t.Fev6, 3, std::nullopt},
        {kRatioFvc, &t.RFev1Fvc, 2, std::nullopt}, {kRatioFev3, &t.RFev1Fev3, 2, std::nullopt},
        {kPef, &t.Pef, 3, m.BestPefIndex},         {kFef2575, &t.Fef2575, 3, m.BestFef2575Index},
        {kFef75, &t.Fef75, 3, m.BestFef75Index},   {kIvc, &t.Ivc, 3, m.BestIvcIndex},
    };
    for (const value& v : values) {
      if (auto p = Printable(*v.v)) {
        // The best index counts in Trials.All, so it is compared with pos and not with the column
        // count k.
        const Face& face = v.best && *v.best == pos ? f.highlight : f.text;
        cell(module, face, Fixed(*p, v.decimals), 9, HAlign::kRight, col, v.row);
      } else {
        cell(module, f.text, "-", 9, HAlign::kCenter, col, v.row);
      }
    }
    // A timestamp of zero counts as not set; otherwise the Unix epoch would be printed as the
    // trial's date.
    if (t.Datetime && !(t.Datetime->UnixSeconds() == 0 && t.Datetime->nanos == 0)) {
      cell(module, f.small, FormatTime(catalog, "DateTimes.MonthAndDay", *t.Datetime), 9,
           HAlign::kCenter, col, kDate, 0, 0.3);
      cell(module, f.small, FormatTime(catalog, "DateTimes.HourAndMinute", *t.Datetime), 9,
           HAlign::kCenter, col, kTime, 0, 0.3);
    }
    const auto& a = t.Acceptability;
    cell(module, f.text, std::string(mark(a.Fev1)) + "|" + mark(a.Fvc), 9, HAlign::kCenter, col,
         kQuality, -1);
    // Here a missing value leaves the cell blank, where the parameters above show a dash.
    if (auto p = Printable(t.Bev)) cell(module, f.text, Fixed(*p, 1), 9, HAlign::kRight, col, kBev);
    if (auto p = Printable(t.Fet)) cell(module, f.text, Fixed(*p, 1), 9, HAlign::kRight, col, kFet);
    cell(module, f.text, mark(a.Eofe), 9, HAlign::kCenter, col, kEofeMark, -1);
    cell(module, f.text, mark(a.Bev), 9, HAlign::kCenter, col, kBevMark, -1);
  }
}

// The notes under the table, each 185 mm wide and standing on the line 2 mm below the one
// before. A note too long for one line is set smaller, down to 4 pt; one that still needs
// more lines keeps its first line in place and pushes the notes after it down: growing
// upward, as a bottom-aligned box would, it would run into the table.
constexpr double kNotePoints = 5, kSmallestNotePoints = 4, kNoteWidth = 185, kNoteHeight = 7;

// Notes must be added from top to bottom, since below_ shifts just those added later. The context
// is held by reference and must outlive this object.
class footnotes {
 public:
  explicit footnotes(const Context& module) : module_(module) {}

  void Add(Face face, const std::string& text, double y) {
    const double width = TextBox(face, text, 0, 0, HAlign::kLeft, VAlign::kBottom).LineWidth(0);
    if (width > kNoteWidth) {
      // At 5 pt a 200 mm text shrinks to 5 * 184.5 / 200 = 4.61 pt and fits. One of 250 mm would
      // need 3.69 pt, so it is held at 4 pt, is still about 200 mm wide and wraps. The face is a
      // copy, so the next note starts at full size.
      face.points = std::max(kSmallestNotePoints, face.points * (kNoteWidth - 0.5) / width);
    }
    const TextBox box(face, text, kNoteWidth, kNoteHeight, HAlign::kLeft, VAlign::kBottom);
    const double top = y + below_;
    if (box.Lines() <= 1) {
      module_.Draw(box, kColumns[kLabel], top);
      return;
    }
    // Taking off the pitch of the further lines leaves the height of one line. Starting the
    // top-aligned box that far above top + kNoteHeight puts the first line where a single-line
    // note would stand.
    const double line = box.BlockHeight() - (box.Lines() - 1) * box.LinePitch();
    module_.Draw(TextBox(face, text, kNoteWidth, 0, HAlign::kLeft, VAlign::kTop), kColumns[kLabel],
                 top + kNoteHeight - line);
    below_ += (box.Lines() - 1) * box.LinePitch();
  }

 private:
  const Context& module_;
  double below_ = 0;  // how far the notes so far have pushed the next one down
};

struct phaseColumns {
  int best, first;
  const char* header;
};

// Returns the trials of both phases left out for being measured beyond the device's range.
int64_t renderDetailsTable(const Context& module, const report::SpiroReportParameters& spiro,
                           const FontFamily& font, bool (&reduced)[2],
                           const report::TextCatalog& catalog) {
  const DetailFaces f{{font, 8, colorBlack},
                      {font, 8, colorBlack, true},
                      {font, 8, colorBlue},
                      {font, 6, colorBlack}};
  const auto& h = spiro.RowHeaders;
  const auto& u = spiro.RowHeaderUnits;
  // The BEV label serves two rows, the value and its acceptability mark; the units below have no
  // entry for the two mark rows.
  const std::pair<int, const std::string*> headers[] = {
      {kFvc, &h.Fvc},         {kFev1, &h.Fev1},         {kFev3, &h.Fev3},
      {kFev6, &h.Fev6},       {kRatioFvc, &h.RFev1Fvc}, {kRatioFev3, &h.RFev1Fev3},
      {kPef, &h.Pef},         {kFef2575, &h.Fef2575},   {kFef75, &h.Fef75},
      {kIvc, &h.Ivc},         {kDate, &h.Date},         {kTime, &h.Time},
      {kQuality, &h.Quality}, {kBev, &h.Bev},           {kFet, &h.Fet},
      {kEofeMark, &h.Eofe},   {kBevMark, &h.Bev}};
  for (const auto& [row, text] : headers) renderRowHeaders(module, f.text, *text, kLabel, 0, row);
  const std::pair<int, const std::string*> units[] = {
      {kFvc, &u.Fvc},         {kFev1, &u.Fev1},         {kFev3, &u.Fev3},
      {kFev6, &u.Fev6},       {kRatioFvc, &u.RFev1Fvc}, {kRatioFev3, &u.RFev1Fev3},
      {kPef, &u.Pef},         {kFef2575, &u.Fef2575},   {kFef75, &u.Fef75},
      {kIvc, &u.Ivc},         {kDate, &u.Date},         {kTime, &u.Time},
      {kQuality, &u.Quality}, {kBev, &u.Bev},           {kFet, &u.Fet}};
  for (const auto& [row, text] : units) renderRowHeaders(module, f.small, *text, kUnit, -0.3, row);

  cell(module, f.text, T(catalog, "Tables.Pred.1"), 10, HAlign::kRight, kPred, kHeader);
  cell(module, f.text, T(catalog, "Tables.Lln"), 10, HAlign::kCenter, kLln, kHeader);
  if (spiro.References) {
    const model::SpiroReferenceValues& v = spiro.References->Values;
    renderReference(module, f.text, v.Fvc, kFvc, 2, 1);
    renderReference(module, f.text, v.Fev1, kFev1, 2, 1);
    renderReference(module, f.text, v.RFev1Fvc, kRatioFvc, 1, 100);
    renderReference(module, f.text, v.Pef, kPef, 2, 1);
    renderReference(module, f.text, v.Fef2575, kFef2575, 2, 1);
    renderReference(module, f.text, v.Fef75, kFef75, 2, 1);
  }

  int64_t left_out = 0;
  const std::optional<report::SpiroMetrics>* phases[2] = {&spiro.Metrics.Pre, &spiro.Metrics.Post};
  const phaseColumns columns[2] = {{kPreBest, kPreTrials, "Tables.Pre"},
                                   {kPostBest, kPostTrials, "Tables.Post"}};
  for (int p = 0; p < 2; ++p) {
    const auto& metrics = *phases[p];
    // A skipped phase leaves its columns empty, header included, adds nothing to left_out and does
    // not touch reduced[p], so the caller must have set that to false.
    if (!metrics || !metrics->Processable) continue;
    const report::SpiroMetrics& m = *metrics;
    const phaseColumns& c = columns[p];
    cell(module, f.header, T(catalog, c.header), 10, HAlign::kCenter, c.best, kHeader);
    renderBestValue(module, f.text, atMost(m.Fvc, kMaxVolume), c.best, kFvc, 2);
    renderBestValue(module, f.text, m.Fev1, c.best, kFev1, 2);
    renderBestValue(module, f.text, m.RFev1Fvc, c.best, kRatioFvc, 1);
    renderBestValue(module, f.text, m.RFev1Fev3, c.best, kRatioFev3, 1);
    renderBestValue(module, f.text, atMost(m.Pef, kMaxFlow), c.best, kPef, 2);
    renderBestValue(module, f.text, m.Fef2575, c.best, kFef2575, 2);
    renderBestValue(module, f.text, m.Fef75, c.best, kFef75, 2);
    renderBestValue(module, f.text, atMost(m.Ivc, kMaxVolume), c.best, kIvc, 2);

    const auto& trials = m.Trials.All;
    reduced[p] = isReduced(m);
    size_t k = 0;
    // The loop runs on after the columns are full because left_out must count out-of-range trials
    // to the end of the list. The range test comes first, so such a trial counts even when it is
    // not a considered one.
    for (size_t j = 0; j < trials.size(); ++j) {
      if (!isWithinRange(trials[j])) {
        ++left_out;
        continue;
      }
      if (!isConsidered(m, static_cast<int64_t>(j)) || k >= kMaxShownTrials) continue;
      // The number is the trial's place in Trials.All, not its column: with the second of three
      // trials out of range, the headers read 1 and 3.
      const std::string number = std::to_string(j + 1) + (reduced[p] ? "*" : "");
      cell(module, f.text, number, 10, HAlign::kCenter, c.first + static_cast<int>(k++), kHeader);
    }
    renderTrialValues(module, c.first, catalog, m, f);
  }
  return left_out;
}

}  // namespace

// Draws nothing, not even the title, unless at least one phase is processable. noTitle drops just
// the heading; the table keeps its place.
Status RenderDetails(const Context& module, const ModuleArgs& args, bool noTitle) {
  if (!args.spiro) return Status();
  const report::SpiroReportParameters& spiro = *args.spiro;
  if (!report::Processable(spiro.Metrics.Pre) && !report::Processable(spiro.Metrics.Post)) {
    return Status();
  }
  const report::TextCatalog& catalog = args.catalog;

  if (!noTitle) {
    const Face title{args.font, 12, colorBlack};
    module.Draw(TextBox(title, T(catalog, "Pages.Headers.Sections.Spiro.Details"), 0, 0,
                        HAlign::kLeft, VAlign::kTop),
                15, -2);
  }

  Path grid;
  // Cell text stands on kRows[r] + 20 and rows are 4 mm high, so + 16 is the upper edge of row r:
  // the first line is at y = 16, above the FVC text.
  for (int r = kFvc; r <= kBevMark; ++r) grid.MoveTo(11, kRows[r] + 16).LineTo(199, kRows[r] + 16);
  // The verticals stand on the left edges of the PRE and POST best columns, from y = 8 at the top
  // of the header row to 84 at the bottom of the last row.
  for (double x : {56.0, 127.0}) grid.MoveTo(x, kRows[0] + 16).LineTo(x, kRows[kBevMark] + 20);
  module.Stroke(grid, Pen{colorBlack, 0.21});

  bool reduced[2] = {false, false};
  const int64_t left_out = renderDetailsTable(module, spiro, args.font, reduced, catalog);

  if (spiro.References && !spiro.References->Models.IsNull()) {
    const Face black{args.font, kNotePoints, colorBlack};
    const Face blue{args.font, kNotePoints, colorBlue};
    footnotes notes(module);
    std::string models = T(catalog, "Tables.Pred.Acc") + ": ";
    for (const model::ReferenceValuesModels& m : spiro.References->Models) {
      models += m.Name + " (" + m.Scope + ") ";
    }
    // The box starts at 81 and is 7 mm high, so this note stands on y = 88, 4 mm below the table.
    notes.Add(black, models + "; " + T(catalog, "Details.Spiro.Footnote.2"), kRows[kBevMark] + 17);
    notes.Add(blue, T(catalog, "Tables.Spiro.Blue"), 83);
    // The limit warning takes this place when it is alone and moves to 87 when the reduced note is
    // drawn first.
    double y = 85;
    if (reduced[0] || reduced[1]) {
      notes.Add(black, T(catalog, "Tables.Spiro.Reduced"), y);
      y = 87;
    }
    if (left_out > 0) {
      notes.Add(black, T(catalog, "Warnings.DATA_NOT_DISPLAYED_BECAUSE_LIMITS_EXCEEDED"), y);
    }
  }
  return Status();
}

}  // namespace pyra::render::spiro
