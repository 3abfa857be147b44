// One visit POST of about 1 MiB through the real server (local provider) with the analyses
// and reports left out (the fallback report stands in): parse, store the upload, load and
// merge the stored document (a visit seen before) or make a new one, encrypt and store it,
// answer. Beside it, in the same run, reading and writing the visit's JSON alone and GET
// /api/v1/version, each with 1 and 8 concurrent clients.
#include <stdexcept>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "json/codec.h"
#include "model/visit.h"
#include "random_packets.h"
#include "visit_bench.h"

namespace pyra::bench {
namespace {

namespace vt = visit::testing;

constexpr size_t kVisitBytes = 1 << 20;

// A FOT measurement whose raw packets hold about kVisitBytes of hex text. Reprocessed, it
// replaces itself in the stored document, which so keeps its size.
model::VisitInput bigVisit(const std::string& visit_id) {
  model::VisitInput in = vt::MakeVisit(visit_id, {"5a0e4b1c-2f3d-4e5f-8a6b-7c8d9e0f1a2b"});
  in.IsReprocess = true;
  AddRandomPackets(in.Measurement->Vub.Ble.Raw, in.CreatedAt, kVisitBytes);
  return in;
}

std::vector<std::string> bodies;  // one visit per client, so that clients never wait on each other
std::vector<std::string> new_bodies;  // the same, each time under a new visit id

// A visit seen before: its stored document is loaded, decrypted and merged.
void BM_VisitPostAgain(benchmark::State& state) {
  active_steps = &noSteps();
  thread_local Client client;
  const std::string& body = bodies[static_cast<size_t>(state.thread_index())];
  const std::string target = url("/api/v1/visit");
  for (auto _ : state) {
    if (client.Call(target, &body) != 200) state.SkipWithError("visit POST failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// A new visit each time; its files are removed outside the timing.
void BM_VisitPostNew(benchmark::State& state) {
  active_steps = &noSteps();
  thread_local Client client;
  std::string body = new_bodies[static_cast<size_t>(state.thread_index())];
  postNewVisits(state, client, body);
}

// What the service does at the least with the visit: read its JSON and write it again.
void BM_VisitJsonReadWrite(benchmark::State& state) {
  active_steps = &noSteps();
  const std::string& body = bodies[static_cast<size_t>(state.thread_index())];
  for (auto _ : state) {
    auto input = json::Read<model::VisitInput>(body);
    auto text = json::Write(*input);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_VersionGet(benchmark::State& state) {
  active_steps = &noSteps();
  thread_local Client client;
  const std::string target = url("/api/v1/version");
  for (auto _ : state) {
    if (client.Call(target, nullptr) != 200) state.SkipWithError("version GET failed");
  }
}

BENCHMARK(BM_VisitPostNew)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitPostAgain)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitJsonReadWrite)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionGet)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
}  // namespace

void makePostBodies() {
  for (int i = 0; i < kMaxClients; ++i) {
    new_bodies.push_back(vt::ToJson(bigVisit(kPlaceholderId)));
    bodies.push_back(vt::ToJson(bigVisit(NewUuid())));
    Client c;
    if (c.Call(url("/api/v1/visit"), &bodies.back()) != 200)
      throw std::runtime_error("setup failed");
  }
}

}  // namespace pyra::bench
