// The service binary: start-up failures and a start on the local provider.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "api/init.h"
#include "child.h"
#include "devsim/scenario.h"
#include "harness.h"
#include "host/cpus.h"
#include "host/library_threads.h"
#include "json/codec.h"
#include "render/core/glyph_cache.h"

namespace pyra::api::testing {
namespace {

TEST(MainTest, ConfigurationFailuresStopWithStatus2AndTheMessage) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string message;
  };
  const Case cases[] = {
      {{{"ZUNO_PYRA_STORAGE_PROVIDER", "S3"}},
       R"(ZUNO_PYRA_STORAGE_PROVIDER="S3" is not supported. Supported values are "local", "s3", "oss")"},
      {{{"ZUNO_PYRA_STORAGE_PROVIDER", ""}},
       R"(ZUNO_PYRA_STORAGE_PROVIDER="" is not supported. Supported values are "local", "s3", "oss")"},
      {{{"ZUNO_PYRA_STORAGE_PROVIDER", "s3"}},
       R"(ZUNO_PYRA_STORAGE_BUCKET="." is not supported for ZUNO_PYRA_STORAGE_PROVIDER="s3")"},
      {{{"ZUNO_PYRA_STORAGE_PROVIDER", "oss"}, {"ZUNO_PYRA_STORAGE_BUCKET", "data/v1"}},
       R"(ZUNO_PYRA_STORAGE_BUCKET contains invalid character '/' or '\' for ZUNO_PYRA_STORAGE_PROVIDER="oss")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ChildRun r = Child(c.vars).Wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "Validating config...");  // no "done", no log entry
  }
}

TEST(MainTest, LocalStartUpPreparesTheFoldersAndServes) {
  ServiceEnvironment env;  // a temporary ProgramData
  Child child({{"ProgramData", env.folder()}});
  size_t at = child.ReadUntilLine("(info, api): Starting HTTP server on...127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << child.run().out << child.run().err;
  const std::string& out = child.run().out;

  std::smatch m;
  std::string tail = out.substr(at);
  ASSERT_TRUE(std::regex_search(tail, m, std::regex(R"(127\.0\.0\.1:(\d+)\n)")));
  const std::string port = m[1];
  EXPECT_NE(out.find("Testing port " + port + "...(success, it's free, use it!)"),
            std::string::npos);

  // The start-up entries in their order.
  size_t last = 0;
  for (std::string entry :
       {"(info, application): Version: ", "(info, application): built at ",
        "(info, application): used storage backend: local ; bucket: .\n",
        "(info, api): Starting HTTP server\n", "(info, api): Initializing API...\n",
        "(info, api): Adding API middleware...\n", "(info, api): Adding API routes...\n",
        "(info, api): [\n", "(info, api): Checking for free ports...\n"}) {
    size_t pos = out.find(entry, last);
    EXPECT_NE(pos, std::string::npos) << entry << "\n" << out;
    if (pos != std::string::npos) last = pos;
  }
  namespace fs = std::filesystem;
  const fs::path base = fs::path(env.folder()) / "quenmarot" / "zuno-pyra-local";
  for (const char* folder : {"logging", "support", "issues", "visits", "export"}) {
    EXPECT_TRUE(fs::is_directory(base / folder)) << folder;
  }

  // The address is logged before the server threads prepare; it listens once they have.
  Reply r;
  for (int attempt = 0; attempt < 1200 && r.status == 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r = Fetch("http://127.0.0.1:" + port + "/api/health");
  }
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, "OK");
  EXPECT_TRUE(ListensOn(child.pid(), std::stoi(port)));
  child.Kill();
}

TEST(MainTest, ABrokenEmbeddedFileStopsTheStartWithStatus2AndItsName) {
  struct Case {
    const char* binary;
    std::string message;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {SERVICE_BROKEN_CATALOG,
       "embedded report text catalogues: report_catalog/de-de.json: General.Comment: not a "
       "text\n"},
      {SERVICE_CATALOG_WITHOUT_KEY,
       "embedded report text catalogues: report_catalog/nl-nl.json: Patient.Age: missing\n"},
      {SERVICE_BROKEN_STATES,
       "embedded interpretation tables: interpretation/states_fot_pre.json: "},
      {SERVICE_BROKEN_TEMPLATE,
       "embedded page templates: render/templates/volume_time.svg: not a readable SVG "
       "drawing\n"},
      {SERVICE_SHORT_SPLINE_TABLE,
       "embedded spirometry reference tables: gli2012/gli2012_male_FEF75.json: the ages end at "
       "3.25, before 90.00\n"},
      {SERVICE_BROKEN_FOT_COEFFICIENTS,
       "embedded FOT reference tables: fot_reference/nowowiejska2008_coefficients.json: unknown "
       "kind \"ohm\"\n"},
      {SERVICE_BROKEN_WATER_VAPOUR,
       "embedded BTPS water-vapour table: spiro_report/water_vapour_pressure.json: 37.0: not a "
       "number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    ServiceEnvironment env;
    ChildRun r = Child({{"ProgramData", env.folder()}}, c.binary).Wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Stopped before it prepares storage (no folder announced) or listens.
    EXPECT_EQ(r.out, "Validating config...done\n");
  }
}

// The port in the line "Starting HTTP server on...127.0.0.1:<port>", 0 without it.
int AnnouncedPort(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m,
                         std::regex(R"(Starting HTTP server on\.\.\.127\.0\.0\.1:(\d+)\n)")))
    return 0;
  return std::stoi(m[1]);
}

// A thread that cannot be created (the one that holds the glyph cache, or a server thread) and
// a warm-up report that cannot be printed (each made to fail by a preloaded library) each stop
// the start: status 2, the cause on standard error and in the log, and the announced port
// never listened on. The process ends of itself.
TEST(MainTest, AStartThatCannotCompleteStopsWithStatus2AndTheCause) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string message;      // a regular expression
    bool with_faces = false;  // stopped while the faces load: logged there, before any port
  };
  const Case cases[] = {
      {{{"PYRA_FAULT_THREADS_ALLOWED", "0"}},
       "failed to start the server: cannot create the thread that holds the glyph cache: "
       "Resource temporarily unavailable",
       true},
      {{{"PYRA_FAULT_THREADS_ALLOWED", "1"}},
       "failed to start the server: cannot create server thread 1 of [0-9]+: Resource "
       "temporarily unavailable"},
      {{{"PYRA_FAULT_PDFS_ALLOWED", "1"}},
       "failed to start the server: server thread [0-9]+ of [0-9]+: the warm-up report in "
       "(en-us|zh-cn) could not be printed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vars.begin()->first);
    ServiceEnvironment env;
    std::map<std::string, std::string> vars = c.vars;
    vars["ProgramData"] = env.folder();
    vars["LD_PRELOAD"] = PYRA_START_FAULTS;
    // A sanitizer run: the preloaded library comes before its runtime, and a stopped start
    // is no place to look for leaks.
    vars["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
    Child child(vars);
    // Watched while it lives: a port it ever listened on is one it served or held.
    int port = 0;
    bool listened = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (child.Running()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the start never ended";
      if (port == 0) port = AnnouncedPort(child.run().out);
      if (port != 0 && ListensOn(child.pid(), port)) listened = true;
      child.Pump(20);
    }
    ChildRun r = child.Wait();
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    // The last line; the drawing library may warn of the broken surface before it.
    const size_t line = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
    const std::string cause =
        r.err.substr(line == std::string::npos ? 0 : line + 1, r.err.size() - 1 - (line + 1));
    EXPECT_TRUE(std::regex_match(cause, std::regex(c.message))) << r.err;
    if (c.with_faces) {
      const std::string prefix = "failed to start the server: ";
      EXPECT_NE(r.out.find("(error, PrintMeasurementReport.LoadFont): " +
                           cause.substr(std::min(prefix.size(), cause.size())) + "\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(AnnouncedPort(r.out), 0) << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("(error, api): " + cause + "\n"), std::string::npos) << r.out;
    ASSERT_NE(AnnouncedPort(r.out), 0) << r.out;
    EXPECT_FALSE(listened) << "port " << port;
  }
}

// As many server threads as the CPUs of the affinity mask the service starts with (and no
// more than a CPU quota of its cgroup allows, as for this test itself).
TEST(MainTest, TheServerThreadsFollowTheAffinityMask) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &own)) cpus.push_back(i);
  }
  for (const size_t count : {size_t{1}, size_t{2}}) {
    if (count > cpus.size()) continue;
    SCOPED_TRACE(count);
    ServiceEnvironment env;
    // The child takes the mask of the thread that starts it.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &mask);
    ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
    Child child({{"ProgramData", env.folder()}});
    ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);

    ASSERT_NE(child.ReadUntilLine(" server threads"), std::string::npos)
        << child.run().out << child.run().err;
    std::smatch m;
    const std::string out = child.run().out;
    ASSERT_TRUE(std::regex_search(
        out, m,
        std::regex(
            R"(\(info, api\): Starting (\d+) server threads \(one per CPU the process may use\)\n)")))
        << out;
    EXPECT_EQ(std::stoul(m[1]), std::min<size_t>(count, host::UsableCpus()));
    child.Kill();
  }
}

// A visit as the device posts it, of a patient whose id is `patient_id`, reported in `locale`.
std::string VisitBody(const std::string& patient_id, const std::string& locale) {
  devsim::Common common;
  common.Patient.Id = patient_id;
  common.Locale = locale;
  auto simulation = devsim::SimulateFotPatient(common, {});
  if (!simulation.ok()) throw std::runtime_error(simulation.message());
  auto body = json::Write(simulation->Visit);
  if (!body.ok()) throw std::runtime_error(body.message());
  return *body;
}

// Patient ids in scripts the report faces do not have, each bringing pango a language and a
// font request it has not seen.
const std::vector<std::string> kIdsInManyScripts = {
    "\u0645\u062d\u0645\u062f-1",        // Arabic
    "\u05d3\u05d5\u05d3-2",              // Hebrew
    "\u0e2a\u0e21\u0e0a\u0e32\u0e22-3",  // Thai
    "\u0930\u093e\u092e-4",              // Devanagari
    "\u10d2\u10d8\u10dd-5",              // Georgian
    "\u0531\u0580\u0561\u0574-6",        // Armenian
    "\u0418\u0432\u0430\u043d-7",        // Cyrillic
    "\uae40\ubbfc\uc900-8",              // Hangul
};

// Posts a visit per id in `ids`, in English and in Chinese; every one must be answered 200.
void PostVisitsInManyScripts(uint16_t port, const std::vector<std::string>& ids) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/visit";
  for (const std::string& id : ids) {
    for (const char* locale : {"en-us", "zh-cn"}) {
      SCOPED_TRACE(id + " " + locale);
      Reply r = Fetch(
          url, {"POST",
                {std::string("Authorization: Bearer ") + kKey, "Content-Type: application/json"},
                VisitBody(id, locale)});
      EXPECT_EQ(r.status, 200) << r.error << r.body.substr(0, 300);
    }
  }
}

// Follows a started child until it answers /api/health on the port its log announced (that
// port is returned) or ends (0). A start that does neither within the limit is a hang: -1.
int ServesOrEnds(Child& child, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!child.Running()) return 0;
    if (const int port = AnnouncedPort(child.run().out); port != 0) {
      if (Fetch("http://127.0.0.1:" + std::to_string(port) + "/api/health").status == 200) {
        return port;
      }
    }
    child.Pump(20);
  }
  return -1;
}

// The user that the task-limit tests run the service as (made by scripts/setup.sh): the limit
// does not bind root, and this user runs nothing else, so every task it has is the service's.
constexpr char kUnprivilegedUser[] = "zuno-pyra-tasks";

// Hands a folder and everything in it to `user`.
void GiveTo(const std::filesystem::path& folder, const passwd& user) {
  ASSERT_EQ(::chown(folder.c_str(), user.pw_uid, user.pw_gid), 0) << folder;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid), 0) << entry.path();
  }
}

// Runs the code with the calling thread's affinity mask set to the first `count` CPUs it has
// (children started meanwhile take that mask); returns how many it could give.
size_t WithCpus(size_t count, const std::function<void()>& run) {
  cpu_set_t own;
  CPU_ZERO(&own);
  if (sched_getaffinity(0, sizeof own, &own) != 0) return 0;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  size_t given = 0;
  for (int i = 0; i < CPU_SETSIZE && given < count; ++i) {
    if (CPU_ISSET(i, &own)) {
      CPU_SET(i, &mask);
      ++given;
    }
  }
  sched_setaffinity(0, sizeof mask, &mask);
  run();
  sched_setaffinity(0, sizeof own, &own);
  return given;
}

// Started under the real task limit of an unprivileged user, the service counts every thread
// it will make (its own and the libraries') before it makes one: it serves on as many server
// threads as fit, saying so, or stops with status 2 and the cause on one line. Never a
// signal, a library's abort or a hang; and once serving, visits in many scripts make no
// library thread that the limit could refuse.
TEST(MainTest, UnderATaskLimitTheStartFitsItsThreadsOrStopsWithStatus2) {
  const passwd* user = ::getpwnam(kUnprivilegedUser);
  ASSERT_NE(user, nullptr) << "no user " << kUnprivilegedUser << ": run scripts/setup.sh";
  const passwd account = *user;
  for (const int limit : {2, 4, 8, 9, 16, 24, 32}) {
    SCOPED_TRACE(::testing::Message() << "--nproc=" << limit);
    ServiceEnvironment env;
    GiveTo(env.folder(), account);
    std::unique_ptr<Child> child;
    const size_t cpus = WithCpus(8, [&] {
      child = std::make_unique<Child>(
          std::map<std::string, std::string>{{"ProgramData", env.folder()}}, ZUNO_PYRA_BINARY,
          std::vector<std::string>{"/usr/bin/prlimit", "--nproc=" + std::to_string(limit),
                                   "/usr/bin/setpriv", "--reuid=" + std::to_string(account.pw_uid),
                                   "--regid=" + std::to_string(account.pw_gid), "--clear-groups"});
    });
    // The service's main thread is the user's one task; fontconfig's start takes one more,
    // the thread that holds the glyph cache one, and each server thread its network thread
    // and its lane's.
    const unsigned usable = std::min<unsigned>(static_cast<unsigned>(cpus), host::UsableCpus());
    const int fit = std::min<int>(static_cast<int>(usable),
                                  (limit - 1 - static_cast<int>(host::kLibraryThreadsAtStart) -
                                   static_cast<int>(render::kGlyphCacheThreads)) /
                                      static_cast<int>(kTasksPerServerThread));
    const int port = ServesOrEnds(*child);
    ASSERT_GE(port, 0) << "the start neither served nor ended\n" << child->run().out;
    if (fit >= 1) {
      ASSERT_GT(port, 0) << child->run().out << child->run().err;
      const std::string& out = child->run().out;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(
          out, m, std::regex(R"(\(info, api\): Starting (\d+) server threads \(([^\n]*)\)\n)")))
          << out;
      EXPECT_EQ(std::stoi(m[1]), fit) << m[0];
      if (fit < static_cast<int>(usable)) {
        EXPECT_EQ(m[2].str().rfind("fewer than the " + std::to_string(usable) +
                                       " wanted: the "
                                       "task limit leaves room for ",
                                   0),
                  0u)
            << m[0];
        EXPECT_NE(m[2].str().find("RLIMIT_NPROC " + std::to_string(limit)), std::string::npos);
      }
      PostVisitsInManyScripts(static_cast<uint16_t>(port),
                              {kIdsInManyScripts[limit % kIdsInManyScripts.size()]});
      EXPECT_TRUE(child->Running()) << child->run().err;
      child->Kill();
      ChildRun r = child->Wait();
      EXPECT_EQ(r.err.find("GLib"), std::string::npos) << r.err;
      continue;
    }
    ChildRun r = child->Wait();
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("failed to start the server: the task limit leaves room for ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("RLIMIT_NPROC " + std::to_string(limit)), std::string::npos) << r.err;
    EXPECT_EQ(AnnouncedPort(r.out), 0) << "stopped before it chose a port";
  }
}

// With every library thread beyond the ones counted for the start refused (as a task limit
// reached while serving would), visits whose names bring pango new scripts and languages
// are all answered: no visit makes a thread of a library.
TEST(MainTest, NoLibraryThreadIsMadeWhileServing) {
  ServiceEnvironment env;
  std::unique_ptr<Child> child;
  WithCpus(2, [&] {
    child = std::make_unique<Child>(std::map<std::string, std::string>{
        {"ProgramData", env.folder()},
        {"LD_PRELOAD", PYRA_START_FAULTS},
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
        {"PYRA_FAULT_LIBRARY_THREADS_ALLOWED", std::to_string(host::kLibraryThreadsAtStart)}});
  });
  const int port = ServesOrEnds(*child);
  ASSERT_GT(port, 0) << child->run().out << child->run().err;
  PostVisitsInManyScripts(static_cast<uint16_t>(port), kIdsInManyScripts);
  EXPECT_TRUE(child->Running()) << child->run().err;
  child->Kill();
  ChildRun r = child->Wait();
  EXPECT_EQ(r.err.find("GLib"), std::string::npos) << r.err;
}

// Services started at the same moment each hold the first port free when they look, from the
// moment they choose it: all of them serve, each on a port of its own that it announced.
TEST(MainTest, StartsAtTheSameMomentEachServeOnAPortOfTheirOwn) {
  for (const size_t count : {size_t{2}, size_t{4}}) {
    SCOPED_TRACE(count);
    std::vector<std::unique_ptr<ServiceEnvironment>> envs;
    std::vector<std::unique_ptr<Child>> children;
    for (size_t i = 0; i < count; ++i) envs.push_back(std::make_unique<ServiceEnvironment>());
    WithCpus(2, [&] {
      for (size_t i = 0; i < count; ++i) {
        children.push_back(std::make_unique<Child>(
            std::map<std::string, std::string>{{"ProgramData", envs[i]->folder()}}));
      }
    });
    std::set<int> ports;
    for (auto& child : children) {
      const int port = ServesOrEnds(*child);
      EXPECT_GT(port, 0) << child->run().out << child->run().err;
      if (port <= 0) continue;
      EXPECT_TRUE(ports.insert(port).second) << "port " << port << " announced twice";
      EXPECT_TRUE(ListensOn(child->pid(), port)) << port;
    }
    EXPECT_EQ(ports.size(), count);
    for (auto& child : children) {
      EXPECT_TRUE(child->Running()) << child->run().err;
      child->Kill();
      EXPECT_EQ(child->Wait().err, "");
    }
  }
}

// A port that another program holds, listening or only bound, is passed over for the next
// free one, as the log tells.
TEST(MainTest, APortHeldByAnotherProgramMovesTheStartToTheNext) {
  for (const bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "listening" : "bound");
    // The first port from 3000 on that is free: the one the service would choose.
    int holder = -1;
    int taken = 0;
    for (int p = 3000; p < 3100 && holder < 0; ++p) {
      holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(p));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(holder, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
          (listening && ::listen(holder, 4) != 0)) {
        ::close(holder);
        holder = -1;
        continue;
      }
      taken = p;
    }
    ASSERT_GE(holder, 0);
    ServiceEnvironment env;
    std::unique_ptr<Child> child;
    WithCpus(2, [&] {
      child = std::make_unique<Child>(
          std::map<std::string, std::string>{{"ProgramData", env.folder()}});
    });
    const int port = ServesOrEnds(*child);
    const std::string out = child->run().out;
    ::close(holder);
    ASSERT_GT(port, taken) << out << child->run().err;
    EXPECT_NE(out.find("Testing port " + std::to_string(taken) +
                       "...(already in use): listen tcp localhost:" + std::to_string(taken) +
                       ": bind: Address already in use\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Testing port " + std::to_string(port) + "...(success, it's free, use it!)"),
              std::string::npos)
        << out;
    EXPECT_TRUE(ListensOn(child->pid(), port));
    child->Kill();
  }
}

}  // namespace
}  // namespace pyra::api::testing
