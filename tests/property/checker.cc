/*
 * Check holds the outputs made for one visit against each other and against the report parameters,
 * and returns the contradictions it finds as a list of violations. language() turns the catalogue
 * and the state texts into sentence patterns, and Check covers the conclusion with them to learn
 * what it claims about each test. fotFacts and spiroFacts work out independently what the
 * measurements support. Numbered sections then compare claims, facts, the words on the page and
 * the text report, and the text checks come last. The language cache is shared by all calls and
 * guarded by a mutex.
 */
#include "property/checker.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "json/value.h"
#include "report/catalog/catalog.h"
#include "report/model/locale.h"

namespace pyra::property {

namespace {

// A sentence marked kBoth speaks for either test in says(), while kNone marks one that names no
// test, such as a plain response verdict or a remark.
enum class Test { kFot, kSpiro, kBoth, kNone };

const char* testName(Test t) {
  switch (t) {
    case Test::kFot: return "FOT";
    case Test::kSpiro: return "spirometry";
    case Test::kBoth: return "both tests";
    case Test::kNone: return "no test";
  }
  return "?";
}

// What a sentence of the conclusion says, as a reader takes it.
enum class Says {
  kNormal,          // the test is within normal limits
  kAbnormal,        // an obstruction, a limitation, an atypical pattern
  kRestriction,     // a restriction is not ruled out (spirometry)
  kNoRestriction,   // after the bronchodilator: no restriction (spirometry)
  kQuestionable,    // the results are not physiological (a leak)
  kNotInterpreted,  // the test is named and left unread, with the reason
  kNoData,          // nothing could be interpreted, with the reason
  kBdPositive,
  kBdNegative,
  kBdNamed,  // the response of each test, named

  kNote,  // a remark that reads no test
};

struct Sentence {
  std::string id;  // state id or catalogue key
  Test test = Test::kNone;
  Says says = Says::kNote;
  bool obstruction = false;  // names an obstruction
  bool restriction = false;  // names a (possible) restriction
  // Abnormal, yet neither an obstruction nor a restriction (FEV1 low, ratio and FVC normal):
  // "no obstruction, no restriction" is literally true beside it.
  bool non_specific = false;
  std::regex pattern;
  std::string text;  // the template
};

// sentence points into the cached Language, which is never erased and whose vector does not change
// once built, so it outlives the check. begin and end are byte offsets into the conclusion, end
// exclusive.
struct Found {
  const Sentence* sentence;
  std::string text;  // as printed
  size_t begin, end;
};

// A file that cannot be opened gives an empty string, with no error of its own.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A template's regular expression: its marks (#SEVERITY.ACC# and the like) match any words
// of the same sentence, the blanks beside a mark may be missing (an empty word leaves none
// or two).
std::regex templateRegex(const std::string& text) {
  // First pass: a mark becomes the single byte \x01 and takes the blanks on both sides with it. A
  // '#' starts a mark only when a second '#' follows with at least three characters and no blank
  // between; otherwise it stays literal. "a #SEVERITY.ACC# obstruction" turns into "a", \x01,
  // "obstruction", whose expression matches "a mild obstruction" and "a obstruction" alike.
  std::string marked;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '#') {
      size_t end = text.find('#', i + 1);
      if (end != std::string::npos && end - i > 3 &&
          text.substr(i + 1, end - i - 1).find(' ') == std::string::npos) {
        while (!marked.empty() && marked.back() == ' ') marked.pop_back();
        marked += '\x01';
        i = end + 1;
        while (i < text.size() && text[i] == ' ') ++i;
        continue;
      }
    }
    marked += text[i++];
  }
  std::string re;
  for (char c : marked) {
    if (c == '\x01') {
      // The expression works on bytes, so CJK punctuation is excluded by UTF-8 lead byte: E3
      // begins U+3000 to U+3FFF and EF begins U+F000 to U+FFFF, the ranges with the ideographic
      // full stop and the full-width comma. The lazy match takes the fewest words that let the
      // rest of the template fit.
      re += " *([^.;\xe3\xef]*?) *";  // within one sentence: no stop, no CJK punctuation
    } else if (c == ' ') {
      // One blank in the template accepts several in the text, so a doubled blank is reported by
      // checkText as such and does not turn the sentence into an unknown one.
      re += " +";
    } else if (std::string_view(".^$|()[]{}*+?\\/").find(c) != std::string_view::npos) {
      re += '\\';
      re += c;
    } else {
      re += c;
    }
  }
  return std::regex(re);
}

Sentence stateSentence(const std::string& id, const std::string& text) {
  Sentence s;
  s.id = id;
  s.text = text;
  s.pattern = templateRegex(text);
  const bool fot = id.rfind("FOT", 0) == 0;
  s.test = fot ? Test::kFot : Test::kSpiro;
  static const std::map<std::string, Says> kSays = {
      {"FOT_PRE_IRREGULAR_TRUE", Says::kQuestionable},
      {"FOT_PRE_2a_TRUE", Says::kNormal},
      {"FOT_PRE_2a_FALSE", Says::kNormal},
      {"FOT_PRE_7_FALSE", Says::kNormal},
      {"SPIRO_PRE_5_TRUE", Says::kNormal},
      {"SPIRO_PRE_5_FALSE", Says::kRestriction},
      {"SPIRO_POST_6_TRUE", Says::kNoRestriction},
      {"SPIRO_POST_6_FALSE", Says::kRestriction},
  };
  auto it = kSays.find(id);
  // A state missing from kSays counts as an abnormal finding. A new state that reports a normal or
  // restrictive result has to be listed there, or sections 2, 3 and 5 of Check judge it as an
  // abnormality.
  s.says = it == kSays.end() ? Says::kAbnormal : it->second;
  static const std::set<std::string> kObstruction = {
      "FOT_PRE_3a_TRUE",  "FOT_PRE_3a_FALSE",  "FOT_PRE_4_TRUE",
      "FOT_PRE_5_TRUE",   "FOT_PRE_7_TRUE",    "FOT_POST_6_TRUE",
      "SPIRO_PRE_4_TRUE", "SPIRO_PRE_4_FALSE", "SPIRO_POST_3_TRUE"};
  s.obstruction = kObstruction.count(id) > 0;
  // SPIRO_PRE_4_FALSE names an obstruction and a restriction at once, so it carries both flags
  // although its Says value is kAbnormal.
  s.restriction = id == "SPIRO_PRE_4_FALSE" || s.says == Says::kRestriction;
  return s;
}

// A catalogue sentence of the conclusion, by the name of its key.
std::optional<Sentence> catalogSentence(const std::string& key, const std::string& text) {
  if (key.rfind("Interpretation.", 0) != 0 && key.rfind("Quality.NoUsableData", 0) != 0) {
    return std::nullopt;
  }
  // A text under 12 bytes is short enough to match inside unrelated sentences, so it gets no
  // pattern. The size is in bytes: four Chinese characters of three bytes each just reach it.
  if (text.size() < 12 || key.find("Legend") != std::string::npos ||
      key.find("SmokingHistory") != std::string::npos || key.find("Action") != std::string::npos ||
      key.find("Error") != std::string::npos || key.find("Scope") != std::string::npos) {
    return std::nullopt;
  }
  Sentence s;
  s.id = key;
  s.text = text;
  s.pattern = templateRegex(text);
  // "Interpretation.<family>.<test>[.<reason>]": the test is the part after the family.
  std::vector<std::string> parts;
  // Splits at each dot: "Interpretation.BdResponse.Positive" gives three parts, so family becomes
  // "BdResponse" and named becomes "Positive". A key with fewer parts leaves the missing ones
  // empty.
  for (size_t at = 0;;) {
    const size_t dot = key.find('.', at);
    parts.push_back(key.substr(at, dot == std::string::npos ? dot : dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  const std::string family = parts.size() > 1 ? parts[1] : "";
  const std::string named = parts.size() > 2 ? parts[2] : "";
  auto testOf = [](const std::string& part) {
    const bool fot = part.find("Fot") != std::string::npos;
    const bool spiro = part.find("Spiro") != std::string::npos;
    return fot && spiro ? Test::kBoth : fot ? Test::kFot : spiro ? Test::kSpiro : Test::kNone;
  };
  s.test = testOf(named);
  if (family == "BdResponse") {
    // The plain sentence names no test; one naming the tests tells each its verdict.
    s.says = named == "Positive"   ? Says::kBdPositive
             : named == "Negative" ? Says::kBdNegative
                                   : Says::kBdNamed;
  } else if (family == "NotInterpreted" || family == "NoReference") {
    s.says = Says::kNotInterpreted;
    // A reason that names no test excuses both, so section 1 accepts it for either.
    if (s.test == Test::kNone) s.test = Test::kBoth;
  } else if (key.find("NO_SUITABLE") != std::string::npos ||
             key.find("NO_QUALITY") != std::string::npos ||
             key.rfind("Quality.NoUsableData.", 0) == 0) {
    s.says = Says::kNoData;
    s.test = Test::kBoth;
  } else if (key == "Quality.NoUsableData") {
    s.says = Says::kNote;  // a bare "No usable data." gives no reason
    s.test = Test::kNone;
  } else if (family == "PreservedRatio" || family == "NonSpecific") {
    s.says = Says::kAbnormal;
    s.test = Test::kSpiro;
    // Keeps the caption check in section 5 from treating a normal caption beside this finding as a
    // contradiction.
    s.non_specific = true;
  } else {
    // Still recorded, though it reads no test: its text has to count as covered, or Check would
    // report it as unknown-sentence.
    s.says = Says::kNote;
  }
  return s;
}

// The words of one report language: its catalogue and its sentences.
struct Language {
  report::TextCatalog catalog;
  std::vector<Sentence> sentences;
  // The recommendation of a state, blanks removed, split where the smoking sentence goes.
  std::map<std::string, std::vector<std::string>> actions;
  bool chinese = false;
  std::string T(const std::string& key) const { return report::TextOf(catalog, key); }
};

// Builds the words of a catalogue on first use and returns the same object afterwards. The lock is
// held through the build, so two threads cannot fill one slot together. Entries are held by
// unique_ptr and never removed, so a returned reference stays valid when other languages are
// added.
const Language& language(const std::string& catalog_name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Language>> cache;
  std::lock_guard<std::mutex> hold(mutex);
  auto& slot = cache[catalog_name];
  if (slot) return *slot;
  slot = std::make_unique<Language>();
  const report::ReportLocale locale(catalog_name);
  slot->catalog = report::Translate(locale);
  slot->chinese = locale.Language().chinese;
  const std::string texts =
      readFile(std::string(PYRA_SOURCE_DIR) + "/data/" + std::string(locale.Language().texts));
  // A state file that does not parse leaves the language with its catalogue sentences alone. State
  // sentences in a conclusion then stay uncovered, unless a catalogue template happens to match
  // them, and surface as unknown-sentence.
  auto doc = json::Document::Parse(texts);
  if (doc.ok()) {
    (void)doc->root().ForEachMember([&](std::string_view id, const json::Value& state) -> Status {
      if (state.kind() == json::Kind::kObject && state.HasMember("action")) {
        std::string action(state.Member("action").GetString());
        std::vector<std::string> parts;
        // Cuts the action at each "#SMOKER#", whose eight characters mark + 8 skips. "Stop.
        // #SMOKER# Test again." becomes "Stop." and "Testagain."; the blanks go because Check
        // joins the words of the page without any.
        for (size_t at = 0;;) {
          const size_t mark = action.find("#SMOKER#", at);
          std::string part = action.substr(at, mark == std::string::npos ? mark : mark - at);
          part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
          if (!part.empty()) parts.push_back(part);
          if (mark == std::string::npos) break;
          at = mark + 8;
        }
        // An empty list is not stored: recommends() in Check asks whether all parts are on the
        // page, which is trivially true of none.
        if (!parts.empty()) slot->actions[std::string(id)] = parts;
      }
      if (state.kind() != json::Kind::kObject || !state.HasMember("conclusion")) return Status();
      const json::Value c = state.Member("conclusion");
      if (c.kind() != json::Kind::kObject || !c.HasMember("interpretation")) return Status();
      return c.Member("interpretation").ForEachElement([&](const json::Value& e) -> Status {
        if (e.kind() == json::Kind::kObject && e.HasMember("value")) {
          slot->sentences.push_back(
              stateSentence(std::string(id), std::string(e.Member("value").GetString())));
        }
        return Status();
      });
    });
  }
  for (const auto& [key, text] : slot->catalog) {
    if (!text) continue;
    if (auto s = catalogSentence(key, *text)) slot->sentences.push_back(std::move(*s));
  }
  // Longer templates first, so a sentence is not taken for a shorter one inside it.
  std::stable_sort(
      slot->sentences.begin(), slot->sentences.end(),
      [](const Sentence& a, const Sentence& b) { return a.text.size() > b.text.size(); });
  return *slot;
}

// ---- what the report parameters say of each test ----

struct TestFacts {
  bool present = false;       // a phase of it is on the page
  bool pre_usable = false;    // a PRE grade other than F, with values
  bool post_present = false;  // POST metrics on the page
  bool post_usable = false;   // a POST grade other than F with a graded severity parameter
  bool graded = false;        // some phase graded other than F, with values: on the page
  bool post_graded = false;   // a POST graded other than F
  bool references = false;    // predicted values and z-scores exist
  std::vector<std::pair<std::string, double>> pre_abnormal, post_abnormal;  // z beyond limits
  int pre_grade = -1, post_grade = -1;  // severity from the z-scores (-1: none)
  // The change passes the test's response limits (a graded POST, z-scores or not).
  std::optional<bool> bd_positive;
  std::string grades;      // "PRE A, POST F"
  bool any_grade = false;  // some phase has a grade letter, F included
};

int severityOf(const std::vector<std::pair<std::string, double>>& z_abnormal_depths) {
  int g = 0;
  for (const auto& [name, depth] : z_abnormal_depths) {
    if (depth > 4) {
      g = std::max(g, 3);
    } else if (depth > 2.5) {
      g = std::max(g, 2);
    } else if (depth > 1.645) {
      g = std::max(g, 1);
    }
  }
  return g;
}

// The FOT severity parameters beyond their 95th (5th for X5) percentile, by depth.
std::vector<std::pair<std::string, double>> fotAbnormal(const report::FotZScoresValues& z,
                                                        bool* any) {
  // any reports that some z-score exists, even one within limits. It is set here and never
  // cleared, so a caller that reuses the variable for a second phase must reset it.
  std::vector<std::pair<std::string, double>> out;
  auto take = [&](const char* name, const std::optional<report::Zscore>& s, double sign) {
    if (!s || !s->Value || std::isnan(*s->Value)) return;
    *any = true;
    // sign turns the abnormal direction positive: a z-score of -2.1 for X5 becomes depth 2.1 and
    // is kept, while the same value for R5 stays -2.1 and is not.
    const double depth = sign * *s->Value;
    if (depth > 1.645) out.push_back({name, depth});
  };
  take("R5", z.R5, 1);
  take("R5-R20", z.DR5R20, 1);
  take("X5", z.X5, -1);
  take("AX5", z.Ax5, 1);
  return out;
}

std::vector<std::pair<std::string, double>> spiroAbnormal(const report::SpiroZScoresValues& z,
                                                          bool* any) {
  std::vector<std::pair<std::string, double>> out;
  auto take = [&](const char* name, const std::optional<report::Zscore>& s) {
    if (!s || !s->Value) return;
    *any = true;
    // Low values are the abnormal ones here: a z-score of -2.0 becomes depth 2.0, and a high value
    // such as 3 is never listed.
    if (-*s->Value > 1.645) out.push_back({name, -*s->Value});
  };
  take("FEV1", z.Fev1);
  take("FVC", z.Fvc);
  take("FEV1/FVC", z.RFev1Fvc);
  return out;
}

TestFacts fotFacts(const std::optional<report::FotReportParameters>& p) {
  TestFacts f;
  if (!p || (!p->Metrics.Pre && !p->Metrics.Post)) return f;
  f.present = true;
  const auto& g = p->Grading;
  // A missing grade reads "-", which makes a phase unusable just as F does but, unlike F, does not
  // count for any_grade.
  const std::string pre = g && g->Pre ? *g->Pre : "-";
  const std::string post = g && g->Post ? *g->Post : "-";
  f.grades = fmt::format("PRE {}, POST {}", pre, post);
  f.any_grade = pre != "-" || post != "-";
  f.pre_usable = p->Metrics.Pre && p->Metrics.Pre->Processable && pre != "-" && pre != "F" &&
                 p->Metrics.Pre->Mean.R5.has_value();
  f.post_present = p->Metrics.Post.has_value();
  f.references = p->References.has_value() && p->References->Values.R5.has_value();
  bool any = false;
  if (p->Zscores.Pre) {
    f.pre_abnormal = fotAbnormal(*p->Zscores.Pre, &any);
    if (any) f.pre_grade = severityOf(f.pre_abnormal);
  }
  any = false;
  if (p->Zscores.Post) {
    f.post_abnormal = fotAbnormal(*p->Zscores.Post, &any);
    if (any) f.post_grade = severityOf(f.post_abnormal);
  }
  // any still holds the POST result from the block above, so this line has to stay behind it. A
  // POST with a good grade and no z-score is post_graded but not post_usable.
  f.post_usable = f.post_present && post != "-" && post != "F" && any;
  f.post_graded = f.post_present && post != "-" && post != "F";
  f.graded = f.pre_usable || (f.post_graded && p->Metrics.Post->Mean.R5.has_value());
  // A response compares the POST with a usable PRE; a failed PRE gives none.
  if (const auto& d = p->Diff.PrePost;
      d && f.pre_usable && f.post_present && post != "-" && post != "F") {
    // One parameter past its limit is enough, and the limits are exclusive: R5 at 41 gives true,
    // while R5 at 40, X5 at 50 and AX5 at 80 together give false. Without a comparable pair
    // bd_positive stays empty, and Check then does not compare the verdicts of the two tests.
    f.bd_positive = (d->R5 && *d->R5 > 40) || (d->X5 && *d->X5 > 50) || (d->Ax5 && *d->Ax5 > 80);
  }
  return f;
}

TestFacts spiroFacts(const std::optional<report::SpiroReportParameters>& p) {
  TestFacts f;
  if (!p || (!p->Metrics.Pre && !p->Metrics.Post)) return f;
  f.present = true;
  auto letters = [](const std::optional<report::SpiroGrading>& g) {
    return fmt::format("FEV1 {} FVC {}", g && g->Fev1 ? *g->Fev1 : "-",
                       g && g->Fvc ? *g->Fvc : "-");
  };
  // One of the two measures graded other than F suffices: FEV1 F with FVC B is usable, F with a
  // missing letter is not.
  auto usable = [](const std::optional<report::SpiroGrading>& g) {
    auto ok = [](const std::optional<std::string>& l) { return l && *l != "F"; };
    return g && (ok(g->Fev1) || ok(g->Fvc));
  };
  const auto& g = p->Grading;
  f.grades = fmt::format("PRE {}, POST {}", letters(g ? g->Pre : std::nullopt),
                         letters(g ? g->Post : std::nullopt));
  auto lettered = [](const std::optional<report::SpiroGrading>& p) {
    return p && (p->Fev1 || p->Fvc);
  };
  f.any_grade = g && (lettered(g->Pre) || lettered(g->Post));
  f.pre_usable = p->Metrics.Pre && p->Metrics.Pre->NumberOfTrials > 0 &&
                 usable(g ? g->Pre : std::nullopt) && (p->Metrics.Pre->Fev1 || p->Metrics.Pre->Fvc);
  f.post_present = p->Metrics.Post && p->Metrics.Post->NumberOfTrials > 0;
  f.references = p->References.has_value() && p->References->Values.Fvc.has_value();
  bool any = false;
  if (p->Zscores.Pre) {
    f.pre_abnormal = spiroAbnormal(*p->Zscores.Pre, &any);
    if (any) f.pre_grade = severityOf(f.pre_abnormal);
  }
  // Reset because spiroAbnormal only ever sets it; a PRE z-score would otherwise make a POST
  // without z-scores look usable.
  any = false;
  if (p->Zscores.Post) {
    f.post_abnormal = spiroAbnormal(*p->Zscores.Post, &any);
    if (any) f.post_grade = severityOf(f.post_abnormal);
  }
  f.post_usable = f.post_present && usable(g ? g->Post : std::nullopt) && any;
  f.post_graded = f.post_present && usable(g ? g->Post : std::nullopt);
  f.graded = f.pre_usable || (f.post_graded && (p->Metrics.Post->Fev1 || p->Metrics.Post->Fvc));
  if (const auto& d = p->Diff.PrePost;
      d && f.pre_usable && f.post_present && usable(g ? g->Post : std::nullopt)) {
    // More than 10 percent in either FEV1 or FVC counts as a response; 10 exactly does not.
    f.bd_positive =
        (d->Fev1Percent && *d->Fev1Percent > 10) || (d->FvcPercent && *d->FvcPercent > 10);
  }
  return f;
}

std::string abnormalText(const std::vector<std::pair<std::string, double>>& a) {
  if (a.empty()) return "none";
  std::string s;
  for (const auto& [name, depth] : a)
    s += fmt::format("{}{} |z| {:.2f}", s.empty() ? "" : ", ", name, depth);
  return s;
}

// ---- text ----

// The code point at `at` of UTF-8 text, and its length in bytes.
char32_t codePoint(const std::string& s, size_t at, size_t* len) {
  // The high bits of the lead byte give the sequence length. E4 B8 AD has 1110 on top, so its bits
  // combine as 4000, E00 and 2D hex to U+4E2D. A stray continuation byte, or a sequence cut off by
  // the end of the text, yields U+FFFD with length 1.
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return *len = 1, c;
  if ((c >> 5) == 6 && at + 1 < s.size()) {
    *len = 2;
    return ((c & 0x1f) << 6) | (s[at + 1] & 0x3f);
  }
  if ((c >> 4) == 14 && at + 2 < s.size()) {
    *len = 3;
    return ((c & 0x0f) << 12) | ((s[at + 1] & 0x3f) << 6) | (s[at + 2] & 0x3f);
  }
  if ((c >> 3) == 30 && at + 3 < s.size()) {
    *len = 4;
    return ((c & 0x07) << 18) | ((s[at + 1] & 0x3f) << 12) | ((s[at + 2] & 0x3f) << 6) |
           (s[at + 3] & 0x3f);
  }
  return *len = 1, 0xfffd;
}

bool isCjk(char32_t c) {
  return (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) ||
         (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef);
}
// The gaps between the ranges are the full-width digits and letters. A blank beside one of those
// is reported only when the neighbour on its other side satisfies isCjk too.
bool isFullWidthPunctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff01 && c <= 0xff0f) ||
         (c >= 0xff1a && c <= 0xff20) || (c >= 0xff3b && c <= 0xff40) ||
         (c >= 0xff5b && c <= 0xff65);
}

// Breaks of clean text: doubled blanks, a blank before a stop, doubled articles, and in
// Chinese a blank between two Chinese characters or beside full-width punctuation.
void checkText(const std::string& what, const std::string& text, bool chinese,
               std::vector<Violation>& out) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("  ") != std::string::npos) {
      out.push_back({"doubled-blank", fmt::format("{}: \"{}\"", what, line)});
    }
    // The stop must be followed by a blank or the end of the line, so a number written " .5"
    // passes while "word ." is reported.
    static const std::regex kBeforeStop(R"( [.,;:](\s|$))");
    if (std::regex_search(line, kBeforeStop)) {
      out.push_back({"blank-before-stop", fmt::format("{}: \"{}\"", what, line)});
    }
    // The character before the first article must not be a letter, so the "a" that ends "via" in
    // "via the test" is not taken for one; "shows a an obstruction" is reported.
    static const std::regex kArticle(
        R"((^|[^A-Za-z])(a|an|the|ein|eine|einen|einer|eines|der|die|das|den|dem|een|het) +(a|an|the|ein|eine|einen|einer|eines|der|die|das|den|dem|een|het) )",
        std::regex::icase);
    std::smatch m;
    if (std::regex_search(line, m, kArticle)) {
      out.push_back({"doubled-article", fmt::format("{}: \"{}\"", what, line)});
    }
    // A word broken where a line of the page broke it, its hyphen left before a blank.
    static const std::regex kBroken(R"([a-zäöüß]- [a-zäöüß])", std::regex::icase);
    if (std::regex_search(line, kBroken)) {
      out.push_back({"broken-word", fmt::format("{}: \"{}\"", what, line)});
    }
    // Case matters here, so the grade in "PRE A, POST F" passes while "shows a." is reported.
    static const std::regex kArticleBeforeStop(
        R"((^|[^A-Za-z])(a|an|ein|eine|einen|einer|een) *[.,;:])");
    if (std::regex_search(line, kArticleBeforeStop)) {
      out.push_back({"article-without-noun", fmt::format("{}: \"{}\"", what, line)});
    }
    if (!chinese) continue;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != ' ') continue;
      // Zero stands for the edge of the line and belongs to no CJK range, so a leading or trailing
      // blank is reported only with full-width punctuation on its other side.
      char32_t before = 0, after = 0;
      if (i > 0) {
        // Steps back from the byte before the blank over continuation bytes, which have 10 as
        // their top two bits, to the lead byte that codePoint needs.
        size_t j = i - 1;
        while (j > 0 && (static_cast<unsigned char>(line[j]) & 0xc0) == 0x80) --j;
        size_t len;
        before = codePoint(line, j, &len);
      }
      if (i + 1 < line.size()) {
        size_t len;
        after = codePoint(line, i + 1, &len);
      }
      // A blank between an ideograph and a Latin letter passes; one between two ideographs, or
      // after a full-width comma whatever follows, is reported.
      if ((isCjk(before) && isCjk(after)) || isFullWidthPunctuation(before) ||
          isFullWidthPunctuation(after)) {
        out.push_back({"blank-beside-chinese", fmt::format("{}: \"{}\"", what, line)});
        break;
      }
    }
  }
}

// Keeps empty lines, including the one after a final newline: "a\n" gives "a" and "", and an empty
// text gives one empty line. checkTextReport looks at the following line and relies on them.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string oneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// The text report: nothing empty is printed, and changes keep their sign.
void checkTextReport(const Language& lang, const Outputs& o, std::vector<Violation>& out) {
  const auto lines = splitLines(o.text);
  const std::string models = lang.T("Clipboard.Parameter.Legend.Predicteds");
  const std::string legend = lang.T("Clipboard.Parameter.Legend");
  const std::string legend_post = lang.T("Clipboard.Parameter.Legend.Post");
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const bool last = i + 1 == lines.size();
    if (l.empty() && i + 1 < lines.size() && lines[i + 1].empty()) {
      out.push_back({"text-empty-lines", fmt::format("two empty lines after line {}: \"{}\"", i,
                                                     i > 0 ? lines[i - 1] : "")});
    }
    if (!l.empty() && l.find_first_not_of(' ') == std::string::npos) {
      out.push_back({"text-blank-line", fmt::format("line {} holds only blanks", i + 1)});
    }
    if (l == models && (last || lines[i + 1].empty())) {
      out.push_back({"text-empty-block", fmt::format("\"{}\" with no model under it", l)});
    }
    // The line below a legend must hold a colon, as a value line does; a legend at the very end or
    // above an empty line is reported too.
    if ((l == legend || l == legend_post) &&
        (last || lines[i + 1].empty() || lines[i + 1].find(':') == std::string::npos)) {
      out.push_back({"text-empty-block", fmt::format("\"{}\" with no value under it", l)});
    }
    // These shapes are a column separator with no value or a lone dash beside it. A "|-" counts
    // only at the start of the line, so a negative second column as in "(5|-3)" passes.
    if (l.find("(|") != std::string::npos || l.find("||") != std::string::npos || l == "|-" ||
        l.rfind("|-", 0) == 0 || l.find("(-|-") != std::string::npos) {
      out.push_back({"text-bare-dash", fmt::format("\"{}\"", l)});
    }
    for (const char* key : {"Interpretation.Severity", "Interpretation.BdResponse"}) {
      const std::string label = lang.T(key) + ":";
      if (l == label || l == label + " ") {
        out.push_back({"text-empty-word", fmt::format("\"{}\" with no word", l)});
      }
    }
    // A change printed as a bound must carry the sign of the change.
    static const std::regex kBound(R"([<>](-|−)?100)");
    for (std::sregex_iterator it(l.begin(), l.end(), kBound), end; it != end; ++it) {
      const std::string token = it->str();
      // A token ">100" counts as a rise; "<-100" and a bare "<100" count as a fall. Both the ASCII
      // hyphen and the U+2212 minus are recognised.
      const bool negative = token.find('-') != std::string::npos ||
                            token.find("−") != std::string::npos || token[0] == '<';
      // Spirometry: the percent change and the litre change of one line agree in sign.
      static const std::regex kSpiro(R"(\|([^|;]*)%;(-?[0-9.]+)mL\))");
      std::smatch m;
      if (std::regex_search(l, m, kSpiro)) {
        // Only the sign of the mL figure is used. In "|>100%;-300mL)" the bound rises while the
        // volume falls, which is reported; a volume of 0 has no sign and agrees with either.
        const double litres = std::stod(m[2].str());
        if (litres != 0 && (litres < 0) != negative) {
          out.push_back(
              {"change-sign", fmt::format("\"{}\": {} beside {} mL", l, token, m[2].str())});
        }
      } else if (token[0] == '>' && token.find('-') == std::string::npos) {
        // FOT: only the parameters know the sign; a bound with no sign reads as a rise.
        out.push_back({"change-sign-unknown", fmt::format("\"{}\"", l)});
      }
    }
  }
}

}  // namespace

// Goes on after each violation, so one contradiction may surface under several names. A failed
// request is the exception: it is returned alone and nothing else is examined.
std::vector<Violation> Check(const VisitPlan& visit, const Outputs& o) {
  std::vector<Violation> out;
  if (!o.failure.empty()) {
    out.push_back({"request-failed", o.failure});
    return out;
  }
  const Language& lang = language(o.report_locale);
  const TestFacts fot = fotFacts(o.fot);
  const TestFacts spiro = spiroFacts(o.spiro);
  // Meaningful for kFot and kSpiro alone: kBoth and kNone would fall to spirometry, so the loop
  // over found that calls it skips those sentences first.
  auto facts = [&](Test t) -> const TestFacts& { return t == Test::kFot ? fot : spiro; };
  const std::string& conclusion = o.interpretation;

  // The conclusion, sentence by sentence.
  std::vector<Found> found;
  // One flag per byte. lang.sentences runs from the longest template to the shortest, and a match
  // that touches a covered byte is dropped, so a long sentence is claimed before a short one
  // contained in it can be counted.
  std::vector<bool> covered(conclusion.size(), false);
  for (const Sentence& s : lang.sentences) {
    for (std::sregex_iterator it(conclusion.begin(), conclusion.end(), s.pattern), end; it != end;
         ++it) {
      const size_t b = static_cast<size_t>(it->position()), e = b + it->length();
      if (std::any_of(covered.begin() + b, covered.begin() + e, [](bool c) { return c; })) continue;
      std::fill(covered.begin() + b, covered.begin() + e, true);
      found.push_back({&s, it->str(), b, e});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.begin < b.begin; });
  {
    // What no template claimed, gathered from the whole conclusion. Blanks and newlines between
    // sentences are expected; anything else is reported together with the full text.
    std::string rest;
    for (size_t i = 0; i < conclusion.size(); ++i) {
      if (!covered[i]) rest += conclusion[i];
    }
    if (rest.find_first_not_of(" \n") != std::string::npos) {
      out.push_back({"unknown-sentence", fmt::format("\"{}\" in \"{}\"", rest, conclusion)});
    }
  }
  auto says = [&](Test t, Says what) {
    return std::any_of(found.begin(), found.end(), [&](const Found& f) {
      return f.sentence->says == what && (f.sentence->test == t || f.sentence->test == Test::kBoth);
    });
  };
  auto anySays = [&](Says what) {
    return std::any_of(found.begin(), found.end(),
                       [&](const Found& f) { return f.sentence->says == what; });
  };
  const bool any_abnormal = std::any_of(found.begin(), found.end(), [](const Found& f) {
    return f.sentence->says == Says::kAbnormal || f.sentence->says == Says::kRestriction;
  });
  const bool any_obstruction = std::any_of(found.begin(), found.end(),
                                           [](const Found& f) { return f.sentence->obstruction; });
  const bool any_restriction = std::any_of(found.begin(), found.end(),
                                           [](const Found& f) { return f.sentence->restriction; });
  const bool questionable = anySays(Says::kQuestionable);

  // The severity adjective a sentence carries, by grade (-1: none found).
  auto adjectiveGrade = [&](const std::string& sentence) {
    // Tried from the severest down, so a milder word contained in a severer phrase does not win.
    // An empty catalogue word is passed over because find would locate it anywhere. The result is
    // 0 when none of the three occurs.
    for (int g = 3; g >= 1; --g) {
      const std::string acc = lang.T(fmt::format("Interpretation.SeverityProveMap.ACC[{}]", g));
      if (!acc.empty() && sentence.find(acc) != std::string::npos) return g;
    }
    return 0;
  };

  // The text report's severity and response words, and what page 1 shows.
  std::string severity_word, bd_word;
  bool severity_line = false, bd_line = false;
  for (const std::string& l : splitLines(o.text)) {
    const std::string sev = lang.T("Interpretation.Severity") + ": ";
    const std::string bd = lang.T("Interpretation.BdResponse") + ": ";
    if (l.rfind(sev, 0) == 0) severity_line = true, severity_word = l.substr(sev.size());
    if (l.rfind(bd, 0) == 0) bd_line = true, bd_word = l.substr(bd.size());
  }
  int severity_grade = -1;
  // The grade stays -1 without a severity line or with a word that is none of the four; section 3
  // reports the second case.
  for (int g = 0; g <= 3; ++g) {
    if (severity_line &&
        severity_word == lang.T(fmt::format("Interpretation.SeverityMap[{}]", g))) {
      severity_grade = g;
    }
  }
  std::string caption_text, lower_text;
  for (const auto& w : o.page) {
    // Keeps the words inside one region of the page and splits them by y_max at 243 into the
    // caption and the part below. The words are joined without blanks, and the catalogue captions
    // are stripped further down to match. A change of the page layout has to move these limits
    // too.
    if (w.x_min < 136 || w.y_min < 214 || w.y_max > 292) continue;
    (w.y_max < 243 ? caption_text : lower_text) += w.text;
  }
  std::string caption_code;
  for (const char* code : {"NRS", "NR", "N", "A", "O", "CO", "PO", "PCO", "R", "PL", "OR"}) {
    std::string c = lang.T(std::string("Interpretation.ImageCaption.") + code);
    c.erase(std::remove_if(c.begin(), c.end(), [](char ch) { return ch == ' ' || ch == '\n'; }),
            c.end());
    // Equality of the whole text, so a caption that merely contains another is not confused with
    // it. No match leaves caption_code empty, and section 5 then skips its caption checks.
    if (!c.empty() && caption_text == c) {
      caption_code = code;
      break;
    }
  }
  const std::string reversible_label = "(" + lang.T("Interpretation.Reversible") + ")";
  const bool page_reversible =
      !reversible_label.empty() && lower_text.find(reversible_label) != std::string::npos;
  const std::string rev_word = lang.T("Interpretation.ReversibilityMap.Reversible.ACC");
  const std::string irrev_word = lang.T("Interpretation.ReversibilityMap.Irreversible.ACC");
  bool says_reversible = false, says_irreversible = false;
  for (const Found& f : found) {
    if (f.sentence->says != Says::kAbnormal) continue;
    // The irreversible word is tried first because the reversible one can be part of it, as in
    // English "irreversible".
    if (!irrev_word.empty() && f.text.find(irrev_word) != std::string::npos) {
      says_irreversible = true;
    } else if (!rev_word.empty() && f.text.find(rev_word) != std::string::npos) {
      says_reversible = true;
    }
  }

  // Built once from the observed texts and the recomputed facts, so a violation can be understood
  // without the report at hand.
  const std::string context = fmt::format(
      "conclusion \"{}\"; severity \"{}\"; BD \"{}\"; caption {}; FOT {} refs {} "
      "PRE z-abnormal [{}] POST [{}]; spirometry {} refs {} PRE z-abnormal [{}] "
      "POST [{}]",
      oneLine(conclusion), severity_word, bd_word, caption_code.empty() ? "-" : caption_code,
      fot.present ? fot.grades : "absent", fot.references, abnormalText(fot.pre_abnormal),
      abnormalText(fot.post_abnormal), spiro.present ? spiro.grades : "absent", spiro.references,
      abnormalText(spiro.pre_abnormal), abnormalText(spiro.post_abnormal));

  // 1. Every test with a usable measurement is read, or said to be left unread.
  const bool no_data = anySays(Says::kNoData);
  for (Test t : {Test::kFot, Test::kSpiro}) {
    const TestFacts& f = facts(t);
    if (!f.graded) continue;
    // A sentence that names the test and gives the reason it was left unread counts as reading it;
    // a note or a response verdict does not. A kNoData sentence excuses both tests.
    const bool read = std::any_of(found.begin(), found.end(), [&](const Found& x) {
      return (x.sentence->test == t || x.sentence->test == Test::kBoth) &&
             x.sentence->says != Says::kNote && x.sentence->says != Says::kBdPositive &&
             x.sentence->says != Says::kBdNegative && x.sentence->says != Says::kBdNamed;
    });
    if (!read && !no_data) {
      out.push_back(
          {"test-not-read", fmt::format("{} on the page, not read: {}", testName(t), context)});
    }
  }
  if (conclusion.find_first_not_of(' ') == std::string::npos && (fot.graded || spiro.graded)) {
    out.push_back({"conclusion-empty", fmt::format("quality \"{}\", quick \"{}\": {}",
                                                   o.quality_score, oneLine(o.quick), context)});
  }
  // "No usable data" beside a quality score that grades the data usable, with no reason.
  // The quick answer is about the test measured last: when that test has no grade at all
  // (no trial was recorded), the score grades only the other test, and "No usable data"
  // followed by the request to repeat is the right answer about it.
  // The order of recording: both PREs, then the POSTs, each pair in the visit's test order.
  const bool fot_post = visit.fot && visit.fot->post, spiro_post = visit.spiro && visit.spiro->post;
  // FOT comes last when it is the sole test, when its POST is the final one, or when there are
  // only PREs and spirometry went first. With both POSTs and FOT first, the spirometry POST ends
  // the visit and fot_last is false.
  const bool fot_last =
      visit.fot && (!visit.spiro || (fot_post && (visit.spiro_first || !spiro_post)) ||
                    (!fot_post && !spiro_post && visit.spiro_first));
  const TestFacts& last = fot_last ? fot : spiro;
  if (o.quick.substr(0, o.quick.find('\n')) == lang.T("Quality.NoUsableData") && last.any_grade &&
      !o.quality_score.empty() && o.quality_score.find('F') == std::string::npos) {
    out.push_back(
        {"no-usable-data-beside-grade", fmt::format("quick \"{}\", quality \"{}\": {}",
                                                    oneLine(o.quick), o.quality_score, context)});
  }
  // The emptiness test matters because all_of holds for an empty list, and an empty conclusion is
  // a separate case handled above.
  if (!found.empty() && std::all_of(found.begin(), found.end(), [](const Found& f) {
        return f.sentence->id == "Quality.NoUsableData";
      })) {
    out.push_back({"no-data-without-reason", context});
  }

  // 2. "Normal" needs reference values, and values within them.
  for (Test t : {Test::kFot, Test::kSpiro}) {
    if (!says(t, Says::kNormal)) continue;
    const TestFacts& f = facts(t);
    // At most one violation per test: missing references, or else PRE values beyond the limits.
    // POST values do not count against a normal reading here.
    if (!f.references) {
      out.push_back(
          {"normal-without-references", fmt::format("{} called normal: {}", testName(t), context)});
    } else if (!f.pre_abnormal.empty()) {
      out.push_back({"normal-beside-abnormal-values",
                     fmt::format("{} called normal: {}", testName(t), context)});
    }
  }
  // A test named unread and read at once.
  for (Test t : {Test::kFot, Test::kSpiro}) {
    // The test must match exactly here: an unread sentence that covers both tests does not set
    // unread.
    const bool unread = std::any_of(found.begin(), found.end(), [&](const Found& x) {
      return x.sentence->test == t && x.sentence->says == Says::kNotInterpreted;
    });
    if (unread && (says(t, Says::kNormal) || says(t, Says::kAbnormal))) {
      out.push_back({"read-and-unread", fmt::format("{}: {}", testName(t), context)});
    }
  }

  // 3. The severity word agrees with the conclusion.
  if (severity_line) {
    if (severity_grade < 0) {
      out.push_back({"severity-word-unknown", context});
    }
    const bool all_normal = !any_abnormal && !questionable &&
                            (says(Test::kFot, Says::kNormal) || says(Test::kSpiro, Says::kNormal));
    if (all_normal && severity_grade > 0) {
      out.push_back({"severity-beside-normal", context});
    }
    // The page's one severity word is the worst the sentences name.
    int worst = -1;
    for (const Found& f : found) {
      if (f.sentence->says != Says::kAbnormal) continue;
      if (f.sentence->text.find("#SEVERITY.ACC#") == std::string::npos) continue;
      worst = std::max(worst, adjectiveGrade(f.text));
    }
    // A finding read without an adjective (a restriction not ruled out) may be the worse one.
    const bool unqualified = std::any_of(found.begin(), found.end(), [](const Found& f) {
      return (f.sentence->says == Says::kAbnormal || f.sentence->says == Says::kRestriction) &&
             f.sentence->text.find("#SEVERITY.ACC#") == std::string::npos;
    });
    // With sentences of grades 1 and 2, a severity word of grade 1 is reported, 2 agrees, and 3 is
    // accepted only beside a finding whose template has no adjective slot and so cannot show its
    // severity.
    if (worst >= 0 && severity_grade >= 0 &&
        (severity_grade < worst || (severity_grade > worst && !unqualified))) {
      out.push_back({"severity-word-vs-sentence",
                     fmt::format("worst sentence grade {}: {}", worst, context)});
    }
  }
  // Each sentence carries its own test's severity, as the z-scores grade it.
  for (const Found& f : found) {
    if (f.sentence->says != Says::kAbnormal || f.sentence->test == Test::kBoth ||
        f.sentence->test == Test::kNone ||
        f.sentence->text.find("#SEVERITY.ACC#") == std::string::npos) {
      continue;
    }
    const TestFacts& t = facts(f.sentence->test);
    const int g = adjectiveGrade(f.text);
    // A finding the walk makes by its own criteria while no z-score passes its limit is
    // named at the mildest grade: an abnormal finding is never without a severity.
    const bool mildest_by_criteria = t.pre_grade == 0 && g == 1;
    // The PRE z-scores set the expected grade: a deepest value of 2.7 asks for 2, so a sentence
    // with the grade 1 adjective is reported. A test without PRE z-scores has -1 and is not
    // compared.
    if (t.pre_grade >= 0 && g != t.pre_grade && !mildest_by_criteria) {
      out.push_back(
          {"sentence-severity-vs-values", fmt::format("\"{}\" grade {}, its z-scores grade {}: {}",
                                                      f.text, g, t.pre_grade, context)});
    }
  }
  for (const Found& f : found) {
    // Covers what the loop above lets through: an adjective slot left empty while the z-score
    // grade is 0 or unknown.
    if (!f.sentence->obstruction || f.sentence->text.find("#SEVERITY.ACC#") == std::string::npos) {
      continue;
    }
    if (adjectiveGrade(f.text) == 0) {
      out.push_back({"obstruction-without-severity", fmt::format("\"{}\": {}", f.text, context)});
    }
  }

  // 4. No reversibility or response without a usable POST.
  const bool usable_post = fot.post_usable || spiro.post_usable;
  const bool bd_sentence =
      anySays(Says::kBdPositive) || anySays(Says::kBdNegative) || anySays(Says::kBdNamed);
  // A response label with no word behind it does not count as a claim here; checkTextReport
  // reports that line.
  if (!usable_post && (says_reversible || says_irreversible || page_reversible || bd_sentence ||
                       (bd_line && !bd_word.empty()))) {
    out.push_back({"reversibility-without-usable-post", context});
  }
  if (says_reversible) {
    for (Test t : {Test::kFot, Test::kSpiro}) {
      // A sentence that calls the finding reversible is contradicted by any usable POST, of either
      // test, that still has a value beyond its limit.
      if (facts(t).post_usable && !facts(t).post_abnormal.empty()) {
        out.push_back(
            {"reversible-but-post-abnormal", fmt::format("{}: {}", testName(t), context)});
      }
    }
  }
  // An empty bd_positive counts as no change, so a positive verdict needs at least one test whose
  // change is known to pass its limit.
  if (anySays(Says::kBdPositive) && !(fot.bd_positive.value_or(false)) &&
      !(spiro.bd_positive.value_or(false))) {
    out.push_back({"bd-positive-without-change", context});
  }
  // Only when both verdicts are known and differ does a sentence naming no test become ambiguous,
  // for a reader cannot tell which one it means.
  if (fot.bd_positive && spiro.bd_positive && *fot.bd_positive != *spiro.bd_positive) {
    for (const Found& f : found) {
      if ((f.sentence->says == Says::kBdPositive || f.sentence->says == Says::kBdNegative) &&
          f.sentence->test == Test::kNone) {
        out.push_back({"bd-statement-ambiguous", context});
      }
    }
  }
  // The response word under the picture says what the plain sentence says.
  if (bd_line && !bd_word.empty()) {
    const bool word_positive = bd_word == lang.T("Interpretation.Positive");
    if ((word_positive && anySays(Says::kBdNegative)) ||
        (!word_positive && anySays(Says::kBdPositive))) {
      out.push_back({"bd-word-vs-sentence", context});
    }
  }

  // 5. The picture tells the conclusion's story.
  if (!caption_code.empty()) {
    const bool normal_caption = caption_code == "N" || caption_code == "NR";
    const bool any_specific = std::any_of(found.begin(), found.end(), [](const Found& f) {
      return (f.sentence->says == Says::kAbnormal || f.sentence->says == Says::kRestriction) &&
             !f.sentence->non_specific;
    });
    if (normal_caption && (any_specific || questionable)) {
      out.push_back({"caption-normal-beside-finding", context});
    }
    // OR needs both kinds of sentence, an obstruction here and a restriction below.
    const bool obstruction_caption = caption_code == "O" || caption_code == "CO" ||
                                     caption_code == "PO" || caption_code == "PCO" ||
                                     caption_code == "OR";
    if (obstruction_caption && !any_obstruction) {
      out.push_back({"caption-obstruction-without-sentence", context});
    }
    if ((caption_code == "R" || caption_code == "OR") && !any_restriction) {
      out.push_back({"caption-restriction-without-sentence", context});
    }
  }
  if (!o.page.empty() && severity_line) {
    // An unknown word has grade -1 and is looked up as grade 0, so the index never goes negative.
    const std::string sev =
        lang.T(fmt::format("Interpretation.SeverityMap[{}]", std::max(0, severity_grade)));
    if (lower_text.find(sev) == std::string::npos) {
      out.push_back(
          {"page-severity-vs-text-report", fmt::format("page \"{}\": {}", lower_text, context)});
    }
  }
  // The recommendation asks for no test whose answer is already on the page.
  if (!o.page.empty()) {
    std::string page;
    for (const auto& w : o.page) page += w.text;
    auto recommends = [&](const char* id) {
      auto it = lang.actions.find(id);
      // A state with no stored action is never taken as recommended. Otherwise each part has to be
      // on the page, in any order; the smoking sentence between them is not checked.
      if (it == lang.actions.end()) return false;
      return std::all_of(it->second.begin(), it->second.end(),
                         [&](const std::string& p) { return page.find(p) != std::string::npos; });
    };
    // A z-score of exactly -1.645 is normal, the same bound at which spiroAbnormal stops listing a
    // value. A missing z-score leaves the question open, so it counts as not answered.
    const bool spiro_fvc_normal = o.spiro && o.spiro->Zscores.Pre && o.spiro->Zscores.Pre->Fvc &&
                                  o.spiro->Zscores.Pre->Fvc->Value &&
                                  *o.spiro->Zscores.Pre->Fvc->Value >= -1.645;
    const bool spiro_post = spiro.post_graded;
    const bool fot_post = fot.post_graded;
    struct Ask {
      const char* id;
      bool answered;
      const char* why;
    };
    const Ask asks[] = {
        {"FOT_PRE_6_TRUE", spiro.pre_usable && spiro_fvc_normal,
         "spirometry to rule out a restriction beside a PRE FVC at or above its LLN"},
        {"FOT_POST_6_FALSE", (spiro.pre_usable && spiro_fvc_normal) || spiro_post,
         "post-bronchodilator spirometry beside a normal PRE FVC or a POST spirometry"},
        {"FOT_PRE_2a_TRUE", spiro.pre_usable, "a spirometry beside a PRE spirometry"},
        {"FOT_PRE_2a_FALSE", spiro.pre_usable, "a spirometry beside a PRE spirometry"},
        {"SPIRO_PRE_4_TRUE", spiro_post, "a bronchodilator spirometry beside a POST spirometry"},
        {"SPIRO_PRE_4_FALSE", spiro_post, "a bronchodilator spirometry beside a POST spirometry"},
        {"FOT_PRE_3a_TRUE", fot_post, "a bronchodilator FOT beside a POST FOT"},
        {"FOT_PRE_7_TRUE", fot_post, "a bronchodilator FOT beside a POST FOT"},
    };
    for (const Ask& a : asks) {
      if (a.answered && recommends(a.id)) {
        out.push_back(
            {"recommendation-already-answered", fmt::format("{} ({}): {}", a.why, a.id, context)});
        // The first row that applies speaks for the page, so rows with the same reason do not
        // report it twice.
        break;
      }
    }
  }

  // 6. Quality: a leak is never reliable, the band follows the grades.
  if (questionable && o.quick.find(lang.T("Interpretation.Fot")) != std::string::npos) {
    // The questionable state belongs to FOT, so the quick answer is judged only when it names that
    // test; a spirometry may still be graded well beside a leak.
    for (const char* key : {"Quick.A", "Quick.B", "Quick.C"}) {
      if (o.quick.find(lang.T(key)) != std::string::npos) {
        out.push_back(
            {"leak-called-reliable", fmt::format("quick \"{}\": {}", oneLine(o.quick), context)});
      }
    }
  }
  if (questionable) {
    for (const char* key : {"Clipboard.A", "Clipboard.B", "Clipboard.C"}) {
      if (o.text.find(lang.T(key)) != std::string::npos &&
          o.quick.find(lang.T("Interpretation.Fot")) != std::string::npos) {
        out.push_back(
            {"leak-called-reliable", fmt::format("text report \"{}\": {}", lang.T(key), context)});
      }
    }
  }
  if (!o.page.empty()) {
    std::string band;
    for (const auto& w : o.page) {
      // Takes the words lying wholly between y 36 and 50 and joins them without blanks, hence the
      // stripped warning below.
      if (w.y_min > 36 && w.y_max < 50) band += w.text;
    }
    std::string warning = lang.T("Pages.Headers.Sections.Result.QualityWarning");
    warning.erase(std::remove(warning.begin(), warning.end(), ' '), warning.end());
    const bool shown = band.find(warning) != std::string::npos;
    const bool low = o.quality_score.find_first_of("EU") != std::string::npos;
    const bool failed = o.quality_score.find('F') != std::string::npos;
    // E or U in the score requires the warning and F alone permits it, so a score of F passes with
    // or without the band. Shown beside a score with none of the three letters, it is reported.
    if ((low && !shown) || (shown && !low && !failed)) {
      out.push_back({"quality-band", fmt::format("quality \"{}\", band shown {}: {}",
                                                 o.quality_score, shown, context)});
    }
  }

  // A change beyond 100 % printed as a bound keeps its sign in the summary tables.
  if (!o.page.empty()) {
    std::vector<double> changes;
    auto take = [&](const std::optional<double>& c) {
      if (c && std::isfinite(*c)) changes.push_back(*c);
    };
    if (o.fot && o.fot->Diff.PrePost) {
      const auto& d = *o.fot->Diff.PrePost;
      for (const auto* c : {&d.R5, &d.R20, &d.X5, &d.Fres}) take(*c);
      // Chinese pages leave the AX row out up to 18 years.
      if (!(lang.chinese && visit.age < 19)) take(d.Ax5);
    }
    if (o.spiro && o.spiro->Diff.PrePost) {
      const auto& d = *o.spiro->Diff.PrePost;
      for (const auto* c : {&d.FvcPercent, &d.Fev1Percent, &d.RFev1FvcPercent, &d.PefPercent}) {
        take(*c);
      }
    }
    const bool falls =
        std::any_of(changes.begin(), changes.end(), [](double c) { return c < -100; });
    const bool rises =
        std::any_of(changes.begin(), changes.end(), [](double c) { return c > 100; });
    bool rise_printed = false, fall_printed = false;
    for (const auto& w : o.page) {
      // A word of the page may hold several columns: "5|>100" is reduced to ">100", the part
      // behind the last bar.
      const size_t bar = w.text.rfind('|');
      const std::string t = bar == std::string::npos ? w.text : w.text.substr(bar + 1);
      if (t == ">100") rise_printed = true;
      if (t == "<-100" || t == "<\u2212100") fall_printed = true;
    }
    // The printed bound has to be justified by a change: 150 allows ">100", 100 exactly does not.
    // The next test runs the other way and asks that a fall below -100 be printed.
    if (rise_printed && !rises) {
      out.push_back(
          {"change-sign",
           fmt::format("page 1 prints \">100\" and no change rises by more than 100 %: {}",
                       context)});
    }
    if (falls && !fall_printed) {
      out.push_back({"change-sign",
                     fmt::format("a change below -100 % printed without \"<-100\": {}", context)});
    }
  }

  // 7. Predicted values of a living patient.
  if (o.fot && o.fot->References) {
    const auto& v = o.fot->References->Values;
    const bool adult = visit.age >= 18;
    auto bad = [&](const char* name, const std::optional<model::FotReferenceValue>& r, double lo,
                   double hi) {
      // Written as a negated range so that NaN, which fails both comparisons, is reported too. The
      // bounds are exclusive, and an absent reference is passed over.
      if (r && !(r->Pred > lo && r->Pred < hi)) {
        out.push_back(
            {"predicted-not-physical", fmt::format("FOT predicted {} {:.3g} outside ({}, {}): {}",
                                                   name, r->Pred, lo, hi, Describe(visit))});
      }
    };
    bad("R5", v.R5, 0, adult ? 1.5 : 2.5);
    bad("R20", v.R20, 0, adult ? 1.2 : 2.0);
    bad("X5", v.X5, -1.5, 0);
    bad("AX5", v.Ax5, 0, adult ? 10 : 40);
    bad("Fres", v.Fres, 3, adult ? 35 : 45);
  }
  if (o.spiro && o.spiro->References) {
    const auto& v = o.spiro->References->Values;
    auto bad = [&](const char* name, double pred, double lln, double lo, double hi) {
      // The lower limit of normal must be positive and below the prediction: FVC 4.0 with LLN 3.2
      // passes, and with LLN 4.1 it is reported although 4.0 lies within 0.2 to 10.
      if (!(pred > lo && pred < hi && lln < pred && lln > 0)) {
        out.push_back(
            {"predicted-not-physical",
             fmt::format("spirometry predicted {} {:.3g} (LLN {:.3g}) outside ({}, {}): {}", name,
                         pred, lln, lo, hi, Describe(visit))});
      }
    };
    if (v.Fvc) bad("FVC", v.Fvc->Pred, v.Fvc->LLN, 0.2, 10);
    if (v.Fev1) bad("FEV1", v.Fev1->Pred, v.Fev1->LLN, 0.2, 8);
    if (v.RFev1Fvc) bad("FEV1/FVC", v.RFev1Fvc->Pred, v.RFev1Fvc->LLN, 0.4, 1.0);
    if (v.Pef) bad("PEF", v.Pef->Pred, v.Pef->LLN, 0.5, 20);
    // FEV1 is the part of the forced vital capacity breathed out in the first second, so it cannot
    // exceed the whole.
    if (v.Fvc && v.Fev1 && v.Fev1->Pred > v.Fvc->Pred) {
      out.push_back({"predicted-not-physical",
                     fmt::format("predicted FEV1 {:.3g} above predicted FVC {:.3g}: {}",
                                 v.Fev1->Pred, v.Fvc->Pred, Describe(visit))});
    }
  }

  // 8. Clean texts.
  checkText("interpretation", conclusion, lang.chinese, out);
  checkText("quick", o.quick, lang.chinese, out);
  checkText("text report", o.text, lang.chinese, out);
  checkTextReport(lang, o, out);
  return out;
}

}  // namespace pyra::property
