// Put and get of a 1 MiB visit: through the local provider with encryption, and through the
// S3 provider against s3rver on loopback beside the plain signed transfer of the same bytes
// by the curl command line (one process per request, as a script would do it).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/abort.h"
#include "cfg/config.h"
#include "json/codec.h"
#include "model/visit.h"
#include "storage/digests.h"
#include "storage/peers.h"
#include "storage/s3_storage.h"
#include "storage/test_support.h"
#include "visit/persistence.h"

// POSIX leaves this declaration to the program. Run passes it on so that curl gets this process's
// environment.
extern char** environ;

namespace {

namespace model = pyra::model;
using pyra::testing::PeerProcess;
using pyra::testing::TempDir;

// A lower limit of 1,048,576 bytes for the JSON, not its exact size.
constexpr size_t kVisitBytes = 1 << 20;
// The S3 provider gets this pair through the environment and curl through --user, so both sign as
// the same user.
constexpr char kKeyId[] = "S3RVER";
constexpr char kSecret[] = "storage-bench-secret";

// The fixture visit with its measurements repeated until its JSON holds about 1 MiB.
const model::VisitOutput& Visit() {
  // Built once, on the first call, so later benchmarks reuse the same visit and none pays for it
  // inside its timed loop.
  static const model::VisitOutput visit = [] {
    auto base = pyra::json::Read<model::VisitOutput>(pyra::testing::ReadAll(
        pyra::testing::SourcePath("tests/fixtures/model/visit_output.json")));
    if (!base.ok()) throw pyra::Abort(base.message());
    model::VisitOutput v = *base;
    // A copy, because appending to v.Measurements while walking over it would invalidate the
    // iterators. It also makes each round add just the fixture's own items, so the size grows
    // evenly and passes the limit by about one round at most. The fixture needs at least one
    // measurement for the loop to end.
    const auto items = v.Measurements;
    while (pyra::json::Write(v).value().size() < kVisitBytes) {
      for (const auto& m : items) v.Measurements.push_back(m);
    }
    return v;
  }();
  return visit;
}

// The one text behind the provider's body, the file curl uploads and the byte counts of all the
// benchmarks.
const std::string& VisitJson() {
  static const std::string json = pyra::json::Write(Visit()).value();
  return json;
}

struct Peers {
  TempDir data;
  TempDir program_data;
  std::unique_ptr<PeerProcess> s3;
  std::string body_file;
};

Peers& World() {
  // Runs on the first call and is kept until the process ends. The server has to start before its
  // url can go into the environment, and the body file is written here so that curl's timed runs
  // only read it.
  static Peers* p = [] {
    auto* w = new Peers;
    w->s3 = pyra::testing::StartS3rver(w->data.str(), {"mybucket"});
    w->body_file = (w->program_data.path() / "visit.json").string();
    pyra::testing::WriteAll(w->body_file, VisitJson());
    // The last argument, 1, replaces values already set, so the benchmark uses its own folder,
    // keys and loopback server even where the caller's shell has others.
    setenv("ProgramData", w->program_data.str().c_str(), 1);
    setenv("AWS_ACCESS_KEY_ID", kKeyId, 1);
    setenv("AWS_SECRET_ACCESS_KEY", kSecret, 1);
    setenv("AWS_ENDPOINT_URL_S3", w->s3->url().c_str(), 1);
    return w;
  }();
  return *p;
}

// Changes three fields of a copy of the current configuration and keeps the rest. The setting is
// global and stays for the benchmarks that follow, so each one that saves through the
// configuration calls this first.
void Use(const std::string& provider, const std::string& bucket) {
  pyra::cfg::Config c = pyra::cfg::Get();
  c.App.StorageProvider = provider;
  c.App.StorageBucket = bucket;
  c.App.EncryptionKey = "0123456789abcdef";
  pyra::cfg::Set(c);
}

// Calling World() here also sets up the environment, which is why each benchmark starts with this
// check, the local one too. Port 0 means the server did not come up, and the benchmark is then
// skipped with the server's output as the reason.
bool Ready(benchmark::State& state) {
  if (World().s3->port() != 0) return true;
  state.SkipWithError(("s3rver did not start: " + World().s3->output()).c_str());
  return false;
}

void SaveAndLoad(benchmark::State& state) {
  const model::VisitOutput& visit = Visit();
  for (auto _ : state) {
    pyra::Status s = pyra::visit::SaveVisitById(visit);
    auto back = pyra::visit::LoadVisitById(visit.Id);
    if (!s.ok() || !back.ok()) {
      state.SkipWithError((s.ok() ? back.message() : s.message()).c_str());
      break;
    }
    benchmark::DoNotOptimize(back);
  }
  // One save and one load move the visit twice, so an iteration counts about 2 MiB. The plain JSON
  // is the measure, whatever the store adds or changes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * VisitJson().size()));
}

void BM_LocalVisitSaveLoadEncrypted(benchmark::State& state) {
  if (!Ready(state)) return;
  Use("local", ".");
  SaveAndLoad(state);
}
BENCHMARK(BM_LocalVisitSaveLoadEncrypted)->Unit(benchmark::kMillisecond);

void BM_S3VisitSaveLoad(benchmark::State& state) {
  if (!Ready(state)) return;
  Use("s3", "mybucket");
  SaveAndLoad(state);
}
BENCHMARK(BM_S3VisitSaveLoad)->Unit(benchmark::kMillisecond);

// The provider alone: the same bytes the curl command line moves below.
void BM_S3ProviderPutGet(benchmark::State& state) {
  if (!Ready(state)) return;
  // Reads what World() put into the environment, so it has to come after Ready.
  auto options = pyra::storage::S3OptionsFromEnvironment();
  if (!options.ok()) return state.SkipWithError(options.message().c_str());
  const std::string& body = VisitJson();
  for (auto _ : state) {
    // A new provider object for each round, so its construction is part of the time, as the
    // program start is for curl.
    pyra::storage::S3Storage s3(*options);
    pyra::Status put = s3.PutObject("mybucket\\bench\\provider.json", body);
    auto got = s3.GetObject("mybucket\\bench\\provider.json");
    // Compares only the length of what came back, which costs next to nothing beside the transfer.
    if (!put.ok() || !got.ok() || got->size() != body.size()) {
      state.SkipWithError(put.ok() ? got.message().c_str() : put.message().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * body.size()));
}
BENCHMARK(BM_S3ProviderPutGet)->Unit(benchmark::kMillisecond);

// Runs curl, found through PATH, and waits for it. Returns its exit code, or -1 if it could not be
// started or was ended by a signal, so callers need only test for 0. args is taken by value
// because argv needs writable char pointers, which stay valid as long as args does.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The work happens in child processes, whose CPU time is not in this process's CPU column; the
// wall time is the one to compare.
void BM_CurlCommandPutGet(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string url = World().s3->url() + "/mybucket/bench/curl.json";
  const std::string sigv4 = "aws:amz:eu-central-1:s3";
  const std::string user = std::string(kKeyId) + ":" + kSecret;
  const std::string put_hash = "x-amz-content-sha256: " + pyra::storage::Sha256Hex(VisitJson());
  const std::string get_hash = "x-amz-content-sha256: " + pyra::storage::Sha256Hex("");
  for (auto _ : state) {
    // -f turns an HTTP error status into a non-zero exit code; without it a refused request would
    // count as a success. -T sends the file as a PUT.
    int put = Run({"curl", "-sf", "-o", "/dev/null", "--aws-sigv4", sigv4, "--user", user, "-H",
                   put_hash, "-H", "Content-Type: application/json", "-T", World().body_file, url});
    int get = Run({"curl", "-sf", "-o", "/dev/null", "--aws-sigv4", sigv4, "--user", user, "-H",
                   get_hash, url});
    if (put != 0 || get != 0) {
      state.SkipWithError("the curl command line failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * VisitJson().size()));
}
BENCHMARK(BM_CurlCommandPutGet)->Unit(benchmark::kMillisecond);

// Both requests in one curl process: the transfer without a second program start.
void BM_CurlCommandPutGetOneProcess(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string url = World().s3->url() + "/mybucket/bench/curl.json";
  const std::string sigv4 = "aws:amz:eu-central-1:s3";
  const std::string user = std::string(kKeyId) + ":" + kSecret;
  const std::string put_hash = "x-amz-content-sha256: " + pyra::storage::Sha256Hex(VisitJson());
  const std::string get_hash = "x-amz-content-sha256: " + pyra::storage::Sha256Hex("");
  for (auto _ : state) {
    // --next starts a new set of options, so the output, signing and user options are given again,
    // while the upload file does not carry over and the second request is a GET. Within one
    // process curl can also reuse the connection.
    int rc = Run({"curl",        "-sf",
                  "-o",          "/dev/null",
                  "--aws-sigv4", sigv4,
                  "--user",      user,
                  "-H",          put_hash,
                  "-H",          "Content-Type: application/json",
                  "-T",          World().body_file,
                  url,           "--next",
                  "-sf",         "-o",
                  "/dev/null",   "--aws-sigv4",
                  sigv4,         "--user",
                  user,          "-H",
                  get_hash,      url});
    if (rc != 0) {
      state.SkipWithError("the curl command line failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * VisitJson().size()));
}
BENCHMARK(BM_CurlCommandPutGetOneProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
