// The service: configuration, storage, calibration data, then the HTTP application.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "analysis/fot/corrections.h"
#include "api/init.h"
#include "api/server.h"
#include "base/abort.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "cfg/validate.h"
#include "logging/log.h"
#include "render/report_data.h"
#include "render/warm_up.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace {

constexpr int kStartFailed = 2;

int stop(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return kStartFailed;
}

int run() {
  using namespace pyra;
  cfg::Load();
  storage::InitPaths(cfg::Get());
  const cfg::Config& config = cfg::Get();
  if (Status s = cfg::Validate(); !s.ok()) return stop(s.message());
  // Every embedded table, picture and template of the reports, decoded once: a broken one
  // stops the start here, before storage is touched, rather than failing visits.
  if (Status s = render::LoadReportData(); !s.ok()) return stop(s.message());

  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return stop(provider.message());
  if ((*provider)->GetName() == "local") {
    const storage::StoragePaths& paths = storage::Paths();
    for (const std::string& folder :
         {paths.Logging, paths.Support, paths.Issues, paths.Visits, std::string("export")}) {
      if (Status s = (*provider)->CreateBucket(folder); !s.ok()) return stop(s.message());
    }
    if (auto* local = dynamic_cast<storage::LocalStorage*>(provider->get())) {
      // Leftovers of writes that a previous run never finished.
      if (Status s = local->RemoveStaleTemporaries(); !s.ok()) return stop(s.message());
    }
  }
  // With the local provider the embedded records and the override archives; a failure
  // ends the start (exit status 2).
  if (Status s = calib::InitCalibDataMap(); !s.ok()) return stop(s.message());

  logging::Info("application",
                fmt::format("Version: {}, Commit: {}", config.App.Version, config.App.Commit));
  logging::Info("application", fmt::format("built at {} by {} on {}", config.App.BuiltAt,
                                           config.App.BuiltBy, config.App.BuiltOn));
  logging::Info("application", fmt::format("used storage backend: {} ; bucket: {}",
                                           config.App.StorageProvider, config.App.StorageBucket));

  // The FOT analysis's reference phase model, fitted once before the service listens.
  if (Status s = fot::InitReferencePhaseFit(); !s.ok()) {
    logging::Error("calculate-fot-values", s.message());
    return 1;
  }

  // The report faces, once; then every server thread prints the warm-up report before the
  // server accepts, so that a visit costs the same on whichever thread it lands first.
  if (Status s = render::WarmUpFonts(); !s.ok()) {
    logging::Error("PrintMeasurementReport.LoadFont", s.message());
  }
  api::Server::SetThreadStart([] {
    if (Status s = render::WarmUpReports(); !s.ok()) {
      logging::Warning("PrintMeasurementReport.WarmUp", s.message());
    }
  });

  return api::Init();
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const pyra::Abort& e) {
    return stop(e.what());
  } catch (const std::exception& e) {
    return stop(e.what());
  }
}
