// Requests through the whole HTTP application as the server hands them on: the middleware,
// the router with the key check, and every route's handler with the real analyses and
// report printers, on the local provider in a scratch folder. The input is one to four
// requests in the framing of route_framing.h, so that a visit can be posted and then
// appended to, asked for in a support package or exported within one input. The store is
// emptied before every input: each input gives the same answers whenever it runs, and
// the folder does not grow.
//
// Beside the sanitizers' findings an input fails when an answer has no valid status, a
// JSON answer is not JSON, a stored visit no longer reads back as a visit document, or a
// write leaves a temporary file behind. The weather lookup is off (no key, and a closed
// local port as its address): a visit that asks for it is answered with the abort. The
// calibration store holds the simulated device's records, as the seeds were made with it.
//
// ROUTE_FUZZ_VERBOSE=1 prints each request's line and the start of its answer on stderr.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/fot/corrections.h"
#include "api/http.h"
#include "api/init.h"
#include "api/middleware.h"
#include "api/router.h"
#include "base/abort.h"
#include "base/strings.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "devsim/scenario.h"
#include "encryption/encryption.h"
#include "fuzz/route_framing.h"
#include "fuzz/route_seeds.h"
#include "json/codec.h"
#include "json/value.h"
#include "model/visit.h"
#include "render/report_data.h"
#include "render/warm_up.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "support/config.h"
#include "support/scratch.h"
#include "support/service.h"
#include "visit/steps.h"

namespace {

namespace fs = std::filesystem;
using namespace pyra;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "route_fuzz: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

void need(const Status& s, std::string_view what) {
  if (!s.ok()) fail(std::string(what) + ": " + s.message());
}

// The calibration records the simulator writes for its device, one per scenario kind.
calib::CalibDataMap simulatedCalibration() {
  calib::CalibDataMap map;
  for (const auto& seed : fuzz::SimulatedVisits()) {
    auto record = json::Read<calib::CalibData>(seed.calibration);
    if (!record.ok()) fail("simulated calibration record: " + record.message());
    map.insert_or_assign(record->Serialnumber, *record);
  }
  return map;
}

struct Process {
  testing::ScratchDataFolder program_data;
  std::shared_ptr<const api::Application> app;
  bool verbose = false;

  Process() {
    ::unsetenv("OPEN_WEATHER_API_KEY");
    ::setenv("ZUNO_PYRA_OPENWEATHER_URL", "http://127.0.0.1:9", 1);
    const char* v = std::getenv("ROUTE_FUZZ_VERBOSE");
    verbose = v != nullptr && *v != '\0' && *v != '0';
    const cfg::Config c = testing::ServiceConfig(fuzz::kApiKey, fuzz::kEncryptionKey);
    testing::UseConfig(c);
    resetStore();  // the start logs
    need(render::LoadReportData(), "report data");
    need(fot::InitReferencePhaseFit(), "reference phase fit");
    need(render::WarmUpFonts(), "fonts");
    need(render::WarmUpReports(), "warm-up reports");
    calib::SetCalibDataMap(simulatedCalibration());
    Result<api::Application> built = api::BuildApplication(c, visit::DefaultSteps());
    need(built.status(), "application");
    app = std::make_shared<const api::Application>(std::move(*built));
  }

  fs::path base() const { return storage::getDirectory(); }

  // An empty store with the folders the program makes at its start.
  void resetStore() const {
    std::error_code ec;
    fs::remove_all(base(), ec);
    if (ec) fail("cannot empty the store: " + ec.message());
    need(testing::MakeServiceFolders(), "the service's folders");
  }

  // What the server would call for the request, with its catch of what escapes.
  api::Response serve(api::Request& req) const {
    try {
      return api::RunMiddleware(req, api::kHSTSConfig,
                                [this](api::Request& r) { return api::Dispatch(*app, r); });
    } catch (const std::exception& e) {
      return api::ErrorAnswer(e.what());
    } catch (...) {
      return api::ErrorAnswer("unknown failure");
    }
  }

  void checkAnswer(const api::Response& res) const {
    if (res.status < 100 || res.status > 599) fail("status " + std::to_string(res.status));
    std::string_view type = res.Get("Content-Type");
    if (ToLower(type).rfind(api::kApplicationJson, 0) == 0) {
      auto doc = json::Document::Parse(res.body);
      if (!doc.ok()) fail("a JSON answer that is not JSON: " + doc.message());
    }
  }

  // Every stored visit reads back as a visit document, and no write left a temporary.
  void checkStore() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base() / ".tmp", ec)) {
      fail("a temporary left behind: " + e.path().filename().string());
    }
    for (const auto& e : fs::directory_iterator(base() / "visits", ec)) {
      std::string text = testing::ReadAll(e.path());
      auto plain = encryption::decrypt(text, fuzz::kEncryptionKey);
      if (!plain.ok()) {
        fail("stored visit " + e.path().filename().string() +
             " does not decrypt: " + plain.message());
      }
      auto doc = json::Read<model::VisitOutput>(*plain);
      if (!doc.ok()) {
        fail("stored visit " + e.path().filename().string() + " does not read: " + doc.message());
      }
    }
  }
};

const Process& process() {
  static const Process p;  // its scratch folder goes at the exit
  return p;
}

api::Request toRequest(fuzz::FramedRequest&& f) {
  api::Request req;
  req.method = std::move(f.method);
  req.target = std::move(f.target);
  req.headers = std::move(f.headers);
  req.body = std::move(f.body);
  if (!req.Has("Transfer-Encoding") && !req.body.empty()) {
    req.headers.emplace_back("Content-Length", std::to_string(req.body.size()));
  }
  return req;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Process& p = process();
  auto requests = fuzz::ParseFramed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (requests.empty()) return 0;
  p.resetStore();
  for (fuzz::FramedRequest& f : requests) {
    api::Request req = toRequest(std::move(f));
    api::Response res = p.serve(req);
    if (p.verbose) {
      std::fprintf(stderr, "%s %s -> %d %.*s\n", req.method.c_str(), req.target.c_str(), res.status,
                   static_cast<int>(std::min<size_t>(res.body.size(), 160)), res.body.data());
    }
    p.checkAnswer(res);
  }
  p.checkStore();
  return 0;
}
