// A report stopped for good inside its drawing, on one of the service's threads, as a debugger
// stops it, beside a load of visits of new patients while the glyph cache is released every
// few reports: every other visit, health and calibration request is answered as if it were
// not there, no release runs while it draws, and once let go it ends with its own report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "render/core/glyph_cache.h"
#include "render/measurement_report.h"
#include "render/print_report.h"
#include "visit/service.h"
#include "visit/steps.h"

namespace pyra::render {
namespace {

using visit::testing::Reply;
using visit::testing::Service;
using Clock = std::chrono::steady_clock;

// What a report may keep another waiting at most; a request takes this beside its own work,
// which on a busy machine running the other tests beside this one is a good part of it.
constexpr auto kGateBound = std::chrono::seconds(1);
constexpr auto kRequestBound = std::chrono::seconds(5);

std::string visitBody(const std::string& visit_id, const std::string& patient_id) {
  devsim::Common common;
  common.VisitId = visit_id;
  common.Patient.Id = patient_id;
  auto sim = devsim::SimulateFotPatient(common, {});
  EXPECT_TRUE(sim.ok()) << sim.message();
  return sim.ok() ? visit::testing::ToJson(sim->Visit) : std::string();
}

// The report of an answer, decoded: a PDF of its own, not the fallback report.
bool ownReport(const Reply& r) {
  auto results = json::Read<model::Results>(r.body);
  if (!results.ok()) return false;
  auto pdf = Base64Decode(results->Report);
  return pdf.ok() && pdf->rfind("%PDF", 0) == 0 && *pdf != visit::testing::FallbackPdfFile();
}

class StoppedReportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    letGo();
    SetReportsPerReleaseForTests(0);
  }
  void letGo() {
    std::call_once(let_go_once_, [&] { let_go_.set_value(); });
  }

  std::promise<void> let_go_;
  std::once_flag let_go_once_;
};

TEST_F(StoppedReportTest, EveryOtherRequestIsAnsweredAndTheStoppedReportEndsOnceLetGo) {
  const std::string stopped_visit = NewUuid();
  std::promise<void> drawing;
  std::atomic<bool> stopped_once{false};
  const std::shared_future<void> go = let_go_.get_future().share();

  // The stopped visit's report draws its patient band, then waits; every other report is the
  // service's own.
  MeasurementSteps stopping = DefaultMeasurementSteps();
  stopping.RenderPatientDemographics = [&, real = stopping.RenderPatientDemographics](
                                           const Context& c, const ModuleArgs& a, double w,
                                           double h) {
    const Status s = real(c, a, w, h);
    if (!stopped_once.exchange(true)) {
      drawing.set_value();
      go.wait();
    }
    return s;
  };
  visit::Steps steps = visit::DefaultSteps();
  steps.PrintMeasurementReport = [&](const std::optional<std::string>& locale,
                                     const model::VisitOutput& v) {
    if (v.Id != stopped_visit) return PrintMeasurementReport(locale, v);
    const ReportScope scope;
    return printMeasurementReportWith(locale, v, stopping);
  };
  api::StartOptions options;
  options.steps = steps;
  options.threads = 4;
  Service service(options);
  SetReportsPerReleaseForTests(4);
  const GlyphCacheGate before = GlyphCacheGateFigures();

  auto stopped = std::async(std::launch::async, [&] {
    return service.Post("/api/v1/visit", visitBody(stopped_visit, "STOPPED-0001"));
  });
  ASSERT_EQ(drawing.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  // Three clients post visits of new patients, a fourth asks for health and the calibration
  // data all the while.
  constexpr int kClients = 3, kVisits = 12;
  std::mutex m;
  Clock::duration slowest_visit{}, slowest_probe{};
  int answered = 0, own_reports = 0, probes = 0, probes_answered = 0;
  std::atomic<bool> posting{true};
  std::vector<std::future<void>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      for (int v = 0; v < kVisits; ++v) {
        const std::string body =
            visitBody(NewUuid(), "P" + std::string(1, static_cast<char>('A' + c)) +
                                     std::string(static_cast<size_t>(v + 2), 'x'));
        const auto sent = Clock::now();
        const Reply r = service.Post("/api/v1/visit", body);
        const auto took = Clock::now() - sent;
        std::lock_guard<std::mutex> lock(m);
        slowest_visit = std::max(slowest_visit, took);
        answered += r.status == 200 ? 1 : 0;
        own_reports += r.status == 200 && ownReport(r) ? 1 : 0;
      }
    }));
  }
  auto probe = std::async(std::launch::async, [&] {
    while (posting) {
      for (const char* target : {"/api/health", "/api/v1/calib"}) {
        const auto sent = Clock::now();
        const Reply r = service.Get(target);
        const auto took = Clock::now() - sent;
        std::lock_guard<std::mutex> lock(m);
        slowest_probe = std::max(slowest_probe, took);
        ++probes;
        probes_answered += r.status == 200 ? 1 : 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  for (auto& c : clients) c.wait();
  posting = false;
  probe.wait();

  const GlyphCacheGate meanwhile = GlyphCacheGateFigures();
  EXPECT_EQ(answered, kClients * kVisits);
  EXPECT_EQ(own_reports, kClients * kVisits);
  EXPECT_GT(probes, 0);
  EXPECT_EQ(probes_answered, probes);
  EXPECT_LT(slowest_visit, kRequestBound)
      << std::chrono::duration<double>(slowest_visit).count() << " s";
  EXPECT_LT(slowest_probe, kRequestBound)
      << std::chrono::duration<double>(slowest_probe).count() << " s";
  EXPECT_LT(meanwhile.longest_wait, kGateBound)
      << std::chrono::duration<double>(meanwhile.longest_wait).count() << " s";
  EXPECT_EQ(meanwhile.releases, before.releases) << "the cache was released under a report";
  EXPECT_GE(meanwhile.given_up, before.given_up + 1) << "no release was tried";
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the stopped report did not wait";

  letGo();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Reply r = stopped.get();
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(ownReport(r));

  // With the stopped report gone the releases come again.
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(
        service.Post("/api/v1/visit", visitBody(NewUuid(), "AFTER-" + std::to_string(v))).status,
        200);
  }
  EXPECT_GT(GlyphCacheGateFigures().releases, meanwhile.releases);
}

}  // namespace
}  // namespace pyra::render
