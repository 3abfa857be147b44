#pragma once

// The route target's seeds: visits of the device simulator (every kind, in every report
// locale) and requests of the other routes, shared by the seed writer and the target, which
// installs the simulator's calibration records from the same simulations.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "devsim/scenario.h"
#include "fuzz/route_framing.h"
#include "json/codec.h"
#include "model/visit.h"

namespace pyra::fuzz {

inline constexpr char kApiKey[] = "3c9d2e71-8a4f-4b6e-9d05-1f7a2c8e4b63";
inline constexpr char kEncryptionKey[] = "0123456789abcdef";
inline constexpr char kVisitId[] = "6a2f4c8e-1b3d-4e5f-8a7b-9c0d1e2f3a4b";

inline const std::vector<std::string> kLocales = {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"};
inline const std::vector<std::string> kKinds = {"fot-verification", "fot-patient", "spiro-patient",
                                                "spiro-syringe"};

struct SimulatedVisit {
  std::string name;         // "<kind>-<locale>"
  std::string body;         // the POST body
  std::string calibration;  // the device's calibration record
};

[[noreturn]] inline void SeedFailure(const std::string& what) {
  std::fprintf(stderr, "route seeds: %s\n", what.c_str());
  std::abort();
}

// Fixed ids, time and seed, so that the seeds are the same bytes on every run. Short
// recordings keep the corpus small; they are long enough for every analysis to answer.
inline SimulatedVisit Simulate(const std::string& kind, const std::string& locale,
                               int variant = 0) {
  devsim::Common c;
  c.VisitId = kVisitId;
  c.ItemId = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0" + std::to_string(variant % 10);
  auto now = ParseRfc3339("2025-07-25T14:31:37.123+02:00");
  if (!now.ok()) SeedFailure(now.message());
  c.Now = *now;
  c.Locale = locale;
  Result<devsim::Simulation> sim = Error("unknown kind " + kind);
  if (kind == "fot-verification") {
    devsim::FotVerificationOptions o;
    o.SegmentSeconds = 8;
    sim = devsim::SimulateFotVerification(c, o);
  } else if (kind == "fot-patient") {
    devsim::FotPatientOptions o;
    o.SegmentSeconds = 8;
    o.Post = variant == 1;
    sim = devsim::SimulateFotPatient(c, o);
  } else if (kind == "fot-patient-prn") {
    devsim::FotPatientOptions o;
    o.SegmentSeconds = 8;
    o.PseudoRandomNoise = true;
    sim = devsim::SimulateFotPatient(c, o);
  } else if (kind == "spiro-patient") {
    devsim::SpiroPatientOptions o;
    o.Post = variant == 1;
    sim = devsim::SimulateSpiroPatient(c, o);
  } else if (kind == "spiro-syringe") {
    sim = devsim::SimulateSyringe(c, {});
  }
  if (!sim.ok()) SeedFailure(kind + ": " + sim.message());
  auto body = json::Write(sim->Visit);
  if (!body.ok()) SeedFailure(kind + ": " + body.message());
  return {kind + "-" + locale, std::move(*body), std::move(sim->CalibrationRecord)};
}

// One of each kind in the first locale: what the target needs for its calibration store.
inline std::vector<SimulatedVisit> SimulatedVisits() {
  std::vector<SimulatedVisit> out;
  for (const std::string& kind : kKinds) out.push_back(Simulate(kind, kLocales.front()));
  return out;
}

inline std::vector<api::Header> Authorised(std::vector<api::Header> more = {}) {
  std::vector<api::Header> h = {{"Host", "127.0.0.1:3000"},
                                {"Authorization", std::string("Bearer ") + kApiKey}};
  for (auto& m : more) h.push_back(std::move(m));
  return h;
}

inline FramedRequest PostJson(const std::string& target, std::string body) {
  return {"POST", target, Authorised({{"Content-Type", "application/json"}}), std::move(body)};
}

inline FramedRequest GetRoute(const std::string& target) {
  return {"GET", target, Authorised(), ""};
}

// The 22-byte archive without entries, in standard base64.
inline constexpr char kEmptyZipBase64[] = "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==";

inline std::string SupportBody(const std::string& visit_id) {
  return std::string(R"({"visitId":")") + visit_id + R"(","zip":")" + kEmptyZipBase64 +
         R"(","description":"The report shows no curve.","title":"Report"})";
}

// Every seed by its file name.
inline std::vector<std::pair<std::string, std::string>> RouteSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  auto add = [&](std::string name, std::vector<FramedRequest> requests) {
    seeds.emplace_back(std::move(name), WriteFramed(requests));
  };
  for (const std::string& kind : kKinds) {
    for (const std::string& locale : kLocales) {
      SimulatedVisit v = Simulate(kind, locale);
      add("visit-" + v.name, {PostJson("/api/v1/visit", v.body)});
    }
  }
  add("visit-fot-patient-prn",
      {PostJson("/api/v1/visit", Simulate("fot-patient-prn", "en-us").body)});

  // A second item onto the stored visit, and a request sent again.
  add("visit-fot-pre-post", {PostJson("/api/v1/visit", Simulate("fot-patient", "de-de").body),
                             PostJson("/api/v1/visit", Simulate("fot-patient", "de-de", 1).body)});
  std::string spiro = Simulate("spiro-patient", "en-gb").body;
  add("visit-spiro-again", {PostJson("/api/v1/visit", spiro), PostJson("/api/v1/visit", spiro)});
  add("visit-spiro-pre-post-verification",
      {PostJson("/api/v1/visit", spiro),
       PostJson("/api/v1/visit", Simulate("spiro-patient", "en-gb", 1).body),
       PostJson("/api/v1/visit", Simulate("spiro-syringe", "en-gb", 2).body)});

  // The support package with a stored visit, and without one; the export of a stored visit.
  std::string fot = Simulate("fot-patient", "nl-nl").body;
  add("support-with-visit",
      {PostJson("/api/v1/visit", fot), PostJson("/api/v1/support", SupportBody(kVisitId))});
  add("support-alone", {PostJson("/api/v1/support", SupportBody(""))});
  add("support-not-json",
      {{"POST", "/api/v1/support", Authorised({{"Content-Type", "text/plain"}}), "description"}});
  add("export-with-visit", {PostJson("/api/v1/visit", fot), GetRoute("/api/v1/export")});

  // The small routes, the middleware's answers and the key check.
  add("get-health", {{"GET", "/api/health", {{"Host", "127.0.0.1:3000"}}, ""}});
  add("get-version-calib", {GetRoute("/api/v1/version"), GetRoute("/api/v1/calib/")});
  add("head-version", {{"HEAD", "/api/v1/version", Authorised(), ""}});
  add("options-preflight", {{"OPTIONS",
                             "/api/v1/visit",
                             {{"Host", "127.0.0.1:3000"},
                              {"Origin", "http://localhost:8080"},
                              {"Access-Control-Request-Method", "POST"},
                              {"Access-Control-Request-Headers", "authorization, content-type"}},
                             ""}});
  add("visit-no-key", {{"POST",
                        "/api/v1/visit",
                        {{"Host", "127.0.0.1:3000"}, {"Content-Type", "application/json"}},
                        "{}"}});
  add("visit-bad-id", {PostJson("/api/v1/visit?x=1", R"({"id":"not-a-uuid"})")});
  add("not-found", {GetRoute("/api/v1/nothing/here/")});
  return seeds;
}

}  // namespace pyra::fuzz
