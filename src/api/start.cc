#include "api/start.h"

#include <malloc.h>

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "analysis/fot/corrections.h"
#include "api/init.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "host/cpus.h"
#include "host/library_threads.h"
#include "host/tasks.h"
#include "logging/log.h"
#include "render/core/face_folder.h"
#include "render/core/glyph_cache.h"
#include "render/report_data.h"
#include "render/warm_up.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::api {

namespace {

constexpr int kLogged = 1;
constexpr int kStartFailed = 2;

// The most the warm-up may leave free in the malloc arenas: a thread leaves about 9 MB,
// so a service of up to about ten threads keeps it all.
constexpr size_t kKeptWarmUpFreeBytes = size_t{96} << 20;

Started stopped(int exit_status, std::string message) {
  return Started{nullptr, exit_status, std::move(message)};
}

}  // namespace

Status PrepareStorage() {
  // Made first with every kind: an object store that cannot be made stops the start.
  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return provider.error();
  storage::LocalStorage* local = (*provider)->Local();
  if (local == nullptr) return Status();
  const storage::StoragePaths& paths = storage::Paths();
  for (const std::string& folder :
       {paths.Logging, paths.Support, paths.Issues, paths.Visits, std::string("export")}) {
    PYRA_RETURN_IF_ERROR(local->CreateBucket(folder));
  }
  return local->RemoveStaleTemporaries();
}

Started StartService(const StartOptions& options) {
  const cfg::Config& config = cfg::Get();
  // Every embedded table, picture and template of the reports, decoded once: a broken one
  // stops the start here, before storage is touched, rather than failing visits.
  if (Status s = render::LoadReportData(); !s.ok()) return stopped(kStartFailed, s.message());
  if (Status s = PrepareStorage(); !s.ok()) return stopped(kStartFailed, s.message());
  // With the local provider the embedded records and the override archives.
  if (Status s = calib::InitCalibDataMap(); !s.ok()) return stopped(kStartFailed, s.message());
  // The faces the build prepares, where this binary reads them: without them Chinese reports
  // would embed the whole CJK face, fourteen times the size.
  if (Status s = render::CheckPreparedFaces(); !s.ok()) {
    logging::Error("PrintMeasurementReport.LoadFont", s.message());
    return stopped(kStartFailed, s.message());
  }

  logging::Info("application",
                fmt::format("Version: {}, Commit: {}", config.App.Version, config.App.Commit));
  logging::Info("application", fmt::format("built at {} by {} on {}", config.App.BuiltAt,
                                           config.App.BuiltBy, config.App.BuiltOn));
  logging::Info("application",
                fmt::format("used storage backend: {} ; bucket: {}",
                            config.App.StorageProvider.name(), config.App.StorageBucket));

  // The FOT analysis's reference phase model, fitted once before the service listens.
  if (Status s = fot::InitReferencePhaseFit(); !s.ok()) {
    logging::Error("calculate-fot-values", s.message());
    return stopped(kLogged, s.message());
  }

  // Every thread the process makes is counted against the host's task limits before the
  // first is made: the libraries abort the process when they cannot make theirs.
  host::KeepFontLookupsOnCallingThread();
  const unsigned wanted = options.threads != 0 ? options.threads : host::UsableCpus();
  Result<host::ThreadFit> fit = host::FitServerThreads(
      wanted, options.threads != 0, host::kLibraryThreadsAtStart + render::kGlyphCacheThreads,
      host::OwnTaskRoom(), kTasksPerServerThread);
  if (!fit.ok()) {
    logging::Error("api", fit.message());
    return stopped(kStartFailed, fit.message());
  }

  // The report faces, once, on this thread; the server threads then each print the warm-up
  // report before the server listens.
  if (options.warm_up) {
    if (Status s = render::WarmUpFonts(); !s.ok()) {
      logging::Error("PrintMeasurementReport.LoadFont", s.message());
      return stopped(kStartFailed, "failed to start the server: " + s.message());
    }
  }

  Result<Prepared> prepared = Prepare(config, options.steps, options.port);
  if (!prepared.ok()) return stopped(kLogged, prepared.message());
  if (options.more_routes) {
    Application app = *prepared->app;
    options.more_routes(app);
    prepared->app = std::make_shared<const Application>(std::move(app));
  }
  Result<std::unique_ptr<Server>> made = Make(config, *prepared);
  if (!made.ok()) return stopped(kLogged, made.message());
  std::unique_ptr<Server> server = std::move(*made);
  if (options.warm_up) server->SetThreadStart(render::WarmUpReports);

  const unsigned threads = fit->threads;
  if (!fit->reason.empty()) {
    logging::Info("api", fmt::format("Starting {} server threads ({})", threads, fit->reason));
  } else {
    logging::Info("api", options.threads != 0
                             ? fmt::format("Starting {} server threads", threads)
                             : fmt::format("Starting {} server threads (one per CPU the process "
                                           "may use)",
                                           threads));
  }
  if (Status s = server->Start(threads); !s.ok()) {
    logging::Error("api", s.message());
    return stopped(s.error().IsUnavailable() ? kLogged : kStartFailed, s.message());
  }
  // Each thread's warm-up reports leave their freed buffers in that thread's malloc arena.
  // Most of them are what its first visit allocates again; kept, they spare that visit some
  // 1,400 page faults. With many threads memory comes first: the pages go back, once.
  if (mallinfo2().fordblks > kKeptWarmUpFreeBytes) malloc_trim(0);
  return Started{std::move(server), 0, {}};
}

}  // namespace pyra::api
