// Texts of any length sent with a visit: each field that reaches a report page, POSTed at
// 1 kB, 100 kB and as much as the body limit leaves, answers with a real report in about the
// time of a normal visit; the page shows the field cut with "…" inside its place; the stored
// visit keeps it as sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "base/base64.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "render/poppler.h"
#include "visit/service.h"

namespace pyra::render {
namespace {

using render::testing::PdfFile;
using visit::testing::Reply;
using visit::testing::Service;

constexpr size_t kBodyLimit = size_t{4} << 20;

std::string text(const std::string& base64) {
  auto d = Base64Decode(base64);
  return d.ok() ? *d : "<not base64>";
}

// A text of `bytes` bytes of Latin words, Chinese and a blank now and then.
std::string longText(size_t bytes) {
  static const std::string kPiece = "Wq名字Ab ";
  std::string t;
  t.reserve(bytes + kPiece.size());
  while (t.size() + kPiece.size() <= bytes) t += kPiece;
  t.append(bytes - t.size(), 'x');
  return t;
}

struct Field {
  const char* name;
  bool verification;
  std::function<void(model::VisitInput&, const std::string&)> set;
  std::function<std::string(const model::VisitOutput&)> stored;
  // Where on page 1 the field's words may lie (mm from the top-left corner).
  double x_min, x_max, y_min, y_max;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(LongTextsServiceReportTest, EveryFieldOnAPageAnswersPromptlyCutToItsPlace) {
  auto measurement = [](model::VisitInput& v) -> model::Measurement& { return *v.Measurement; };
  auto verification = [](model::VisitInput& v) -> model::Verification& { return *v.Verification; };
  const Field fields[] = {
      {"patient id", false,
       [&](model::VisitInput& v, const std::string& t) { measurement(v).Patient.Id = t; },
       [](const model::VisitOutput& v) { return v.Measurements.at(0).Patient.Id; }, 10, 70, 20, 40},
      {"ethnicity", false,
       [&](model::VisitInput& v, const std::string& t) {
         measurement(v).Patient.Ethnicity.Value = t;
       },
       [](const model::VisitOutput& v) { return v.Measurements.at(0).Patient.Ethnicity.Value; },
       164, 200, 20, 40},
      {"height unit", false,
       [&](model::VisitInput& v, const std::string& t) { measurement(v).Patient.Height.Unit = t; },
       [](const model::VisitOutput& v) { return v.Measurements.at(0).Patient.Height.Unit; }, 97,
       147, 20, 40},
      {"weight unit", false,
       [&](model::VisitInput& v, const std::string& t) { measurement(v).Patient.Weight.Unit = t; },
       [](const model::VisitOutput& v) { return v.Measurements.at(0).Patient.Weight.Unit; }, 0, 0,
       0, 0},  // printed in the plain-text report only
      {"temperature unit", true,
       [&](model::VisitInput& v, const std::string& t) {
         verification(v).Environment.Temperature.Unit = t;
       },
       [](const model::VisitOutput& v) {
         return v.Verifications.at(0).Environment.Temperature.Unit;
       },
       20, 200, 270, 297},
      {"pressure unit", true,
       [&](model::VisitInput& v, const std::string& t) {
         verification(v).Environment.BarometricPressure.Unit = t;
       },
       [](const model::VisitOutput& v) {
         return v.Verifications.at(0).Environment.BarometricPressure.Unit;
       },
       20, 200, 270, 297},
  };

  Service service(visit::DefaultSteps());
  devsim::Common common;
  auto fot = devsim::SimulateFotPatient(common, {});
  auto check = devsim::SimulateFotVerification(common, {});
  ASSERT_TRUE(fot.ok()) << fot.message();
  ASSERT_TRUE(check.ok()) << check.message();

  // A normal visit of each kind, twice (the first warms the thread that takes it).
  double normal = 0;
  for (int i = 0; i < 2; ++i) {
    for (const devsim::Simulation* sim : {&*fot, &*check}) {
      model::VisitInput visit = sim->Visit;
      visit.ID = NewUuid();
      const auto start = std::chrono::steady_clock::now();
      const Reply r = service.Post("/api/v1/visit", visit::testing::ToJson(visit));
      ASSERT_EQ(r.status, 200) << r.body;
      normal = std::max(normal, seconds(start));
    }
  }

  for (const Field& f : fields) {
    const devsim::Simulation& sim = f.verification ? *check : *fot;
    const size_t rest = visit::testing::ToJson(sim.Visit).size();
    ASSERT_LT(rest + 200000, kBodyLimit);
    // The largest field the body limit lets through, with room for the JSON around it.
    const size_t largest = std::min<size_t>(3900000, kBodyLimit - rest - 1024);
    for (size_t bytes : {size_t{1000}, size_t{100000}, largest}) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(bytes) + " bytes");
      const std::string value = longText(bytes);
      model::VisitInput visit = sim.Visit;
      visit.ID = NewUuid();
      f.set(visit, value);
      const std::string body = visit::testing::ToJson(visit);
      ASSERT_LE(body.size(), kBodyLimit);

      const auto start = std::chrono::steady_clock::now();
      const Reply r = service.Post("/api/v1/visit", body);
      const double took = seconds(start);
      ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
      // Generous: a loaded machine or a sanitizer build slows every visit alike; a layout
      // of the whole field took seconds to minutes.
      EXPECT_LT(took, 4 * normal + 3) << "a normal visit took " << normal << " s";

      auto results = json::Read<model::Results>(r.body);
      ASSERT_TRUE(results.ok()) << results.message();
      const std::string pdf = text(results->Report);
      ASSERT_FALSE(pdf == visit::testing::FallbackPdfFile()) << "the fallback report";
      EXPECT_TRUE(f.stored(service.StoredVisit(visit.ID)) == value) << "stored as sent";
      if (f.x_max == 0) continue;

      PdfFile file(pdf, std::string("long-") + f.name);
      // The field's words: those holding a piece of the pattern or the ellipsis.
      size_t shown = 0;
      bool cut = false;
      for (const PdfFile::Word& w : file.words()) {
        if (w.page != 1) continue;
        const bool piece = w.text.find("Wq") != std::string::npos ||
                           w.text.find("名字") != std::string::npos ||
                           w.text.find("Ab") != std::string::npos;
        if (!piece) continue;
        shown += w.text.size();
        cut = cut || w.text.find("\u2026") != std::string::npos;
        EXPECT_GE(w.x_min, f.x_min - 0.5) << w.text;
        EXPECT_LE(w.x_max, f.x_max + 0.5) << w.text;
        EXPECT_GE(w.y_min, f.y_min - 0.5) << w.text;
        EXPECT_LE(w.y_max, f.y_max + 0.5) << w.text;
      }
      EXPECT_GT(shown, 0u) << "the field is shown";
      EXPECT_TRUE(cut) << "the field is cut with an ellipsis";
      EXPECT_LT(shown, 400u) << "no more than its place shows";
    }
  }
}

}  // namespace
}  // namespace pyra::render
