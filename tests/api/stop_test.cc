// The service program's stop: on SIGTERM or SIGINT it answers what it has received and exits
// 0; what it stored is whole whenever the signal comes; SIGHUP does not end it; a stop that
// cannot answer in time exits 1. And the port file that tells scripts where it listens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "child.h"
#include "devsim/scenario.h"
#include "encryption/encryption.h"
#include "harness.h"
#include "json/codec.h"
#include "json/value.h"
#include "support/http_client.h"
#include "support/scratch.h"

namespace pyra::api::testing {
namespace {

namespace fs = std::filesystem;
using pyra::testing::HttpClient;
using pyra::testing::ReadAll;
using pyra::testing::Reply;

struct PortFile {
  int port = 0;
  long pid = 0;
};

// The port file's two lines, when the file is there and whole.
std::optional<PortFile> ReadPortFile(const fs::path& base) {
  std::error_code ec;
  if (!fs::exists(base / "port", ec)) return std::nullopt;
  const std::string text = ReadAll(base / "port");
  PortFile file;
  if (std::sscanf(text.c_str(), "port=%d\npid=%ld\n", &file.port, &file.pid) != 2) {
    return std::nullopt;
  }
  return file;
}

// The service started with `vars` on four CPUs, and its port file once it appears.
struct Started {
  std::unique_ptr<Child> child;
  PortFile file;
};

Started StartService(const std::map<std::string, std::string>& vars, const fs::path& base) {
  Started s;
  s.child = std::make_unique<Child>(vars, ZUNO_PYRA_BINARY,
                                    std::vector<std::string>{"/usr/bin/taskset", "-c", "0-3"});
  for (int i = 0; i < 1200 && s.child->Running(); ++i) {
    if (auto file = ReadPortFile(base)) {
      s.file = *file;
      break;
    }
    s.child->Pump(50);
  }
  return s;
}

std::string FotVisitBody() {
  devsim::Common common;
  auto sim = devsim::SimulateFotPatient(common, {});
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return json::Write(sim->Visit).value();
}

std::string WithVisitId(std::string body, const std::string& from, const std::string& to) {
  const size_t at = body.find("\"" + from + "\"");
  if (at == std::string::npos) throw std::runtime_error("no visit id in the body");
  return body.replace(at + 1, from.size(), to);
}

std::string VisitIdOf(const std::string& body) {
  auto doc = json::Document::Parse(body);
  return std::string(doc->root().Member("id").GetString());
}

// The stored object decrypted and read as JSON; nullopt when it does not exist.
// A file that is there but not whole fails the test.
std::optional<std::string> StoredJson(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  auto plain = encryption::decrypt(ReadAll(file), TestConfig().App.EncryptionKey);
  EXPECT_TRUE(plain.ok()) << file;
  if (!plain.ok()) return "";
  EXPECT_TRUE(json::Document::Parse(*plain).ok()) << file << " is not whole";
  return *plain;
}

std::vector<std::string> PostHeaders() {
  return {"Content-Type: application/json", std::string("Authorization: Bearer ") + kKey};
}

// Clients post new visits without a pause until the service stops answering; the signal
// comes at a random moment of the load. Every post answered 200 has its upload and visit
// stored whole; a post without an answer stored nothing (the service answers every request
// it has read); nothing half-written is left, not even a temporary.
TEST(StopTest, AStopUnderLoadAnswersEveryVisitItReceivedAndStoresEachWhole) {
  const std::string body = FotVisitBody();
  const std::string sent_id = VisitIdOf(body);
  std::mt19937 random(20250725);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int signo = round == 1 ? SIGINT : SIGTERM;
    ServiceEnvironment env;
    const fs::path base = fs::path(env.folder()) / "quenmarot" / "zuno-pyra-local";
    Started s = StartService({{"ProgramData", env.folder()}, {"ZUNO_PYRA_FILE_BROWSER", ""}}, base);
    ASSERT_NE(s.file.port, 0) << s.child->run().out << s.child->run().err;
    EXPECT_EQ(s.file.pid, s.child->pid());
    const std::string url = "http://127.0.0.1:" + std::to_string(s.file.port) + "/api/v1/visit";
    // Accepting from the moment the file is there.
    EXPECT_EQ(
        pyra::testing::Fetch("http://127.0.0.1:" + std::to_string(s.file.port) + "/api/health")
            .status,
        200);

    struct Post {
      std::string id;
      long status = 0;
      std::string error;
    };
    std::mutex mutex;
    std::vector<Post> posts;
    std::atomic<bool> signalled{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      // Half the clients keep their connection between posts, half open one per post.
      clients.emplace_back([&, c] {
        HttpClient kept;
        for (int n = 0; n < 400; ++n) {
          const std::string id = NewUuid();
          const std::string visit = WithVisitId(body, sent_id, id);
          Reply r = c % 2 == 0 ? kept.Post(url, visit, PostHeaders(), 60)
                               : HttpClient().Post(url, visit, PostHeaders(), 60);
          {
            std::lock_guard<std::mutex> lock(mutex);
            posts.push_back({id, r.status, r.error});
          }
          if (r.status != 200 && signalled.load()) break;
        }
      });
    }
    // The service's output is read all along: a full pipe would hold its threads.
    const auto signal_at =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 2500)(random));
    while (std::chrono::steady_clock::now() < signal_at) s.child->Pump(10);
    s.child->Signal(signo);
    signalled = true;
    ChildRun r = s.child->Wait();
    for (auto& t : clients) t.join();
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0) << r.err;
    const std::string name = signo == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_NE(
        r.out.find("(info, api): Stopped on " + name + ": every request received was answered\n"),
        std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_FALSE(ReadPortFile(base).has_value()) << "the port file outlives the service";

    size_t answered = 0;
    for (const Post& p : posts) {
      std::optional<std::string> upload = StoredJson(base / p.id);
      std::optional<std::string> visit = StoredJson(base / "visits" / p.id);
      if (p.status == 200) {
        ++answered;
        EXPECT_TRUE(upload && visit) << p.id << " answered but not stored";
        if (visit) {
          EXPECT_NE(visit->find("\"id\":\"" + p.id + "\""), std::string::npos);
        }
      } else {
        EXPECT_EQ(p.status, 0) << p.id;  // no answer at all, never an error answer
        EXPECT_FALSE(upload || visit)
            << p.id << " stored (" << (upload ? "upload" : "") << (visit ? " visit" : "")
            << ") but not answered: " << p.error;
      }
    }
    EXPECT_GT(answered, 0u) << "the signal came before any visit was answered";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base / "visits", ec)) StoredJson(e.path());
    EXPECT_TRUE(!fs::exists(base / ".tmp") || fs::is_empty(base / ".tmp"));
  }
}

// SIGHUP is not a stop: the service goes on serving, and its port file stays.
TEST(StopTest, SighupLeavesTheServiceServing) {
  ServiceEnvironment env;
  const fs::path base = fs::path(env.folder()) / "quenmarot" / "zuno-pyra-local";
  Started s = StartService({{"ProgramData", env.folder()}}, base);
  ASSERT_NE(s.file.port, 0) << s.child->run().out << s.child->run().err;
  const std::string health = "http://127.0.0.1:" + std::to_string(s.file.port) + "/api/health";
  for (int i = 0; i < 3; ++i) {
    s.child->Signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(s.child->Running());
    EXPECT_EQ(pyra::testing::Fetch(health).status, 200);
  }
  EXPECT_TRUE(ReadPortFile(base).has_value());
  s.child->Kill();
  EXPECT_EQ(s.child->Wait().status, 0);
}

// A peer that takes connections and never answers: a weather lookup waits on it.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
      throw std::runtime_error("silent peer");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPeer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A visit that cannot end within the stop timeout (its weather lookup waits on a peer that
// never answers): the stop gives up after the timeout, says so and exits 1. A timeout that
// is not a number of seconds stops the start.
TEST(StopTest, AStopThatCannotAnswerInTimeExits1AndSaysWhy) {
  SilentPeer weather;
  ServiceEnvironment env;
  const fs::path base = fs::path(env.folder()) / "quenmarot" / "zuno-pyra-local";
  Started s = StartService(
      {{"ProgramData", env.folder()},
       {"ZUNO_PYRA_STOP_TIMEOUT", "1"},
       {"OPEN_WEATHER_API_KEY", "0123456789abcdef0123456789abcdef"},
       {"ZUNO_PYRA_OPENWEATHER_URL", "http://127.0.0.1:" + std::to_string(weather.port())}},
      base);
  ASSERT_NE(s.file.port, 0) << s.child->run().out << s.child->run().err;
  devsim::Common common;
  auto sim = devsim::SimulateFotPatient(common, {});
  ASSERT_TRUE(sim.ok());
  sim->Visit.Customer.Country = "DE";
  sim->Visit.Customer.Postcode = "10115";
  sim->Visit.Measurement->Environment.BarometricPressure.UsePyra = true;
  const std::string visit = json::Write(sim->Visit).value();
  Reply answer;
  std::thread client([&] {
    answer = HttpClient().Post("http://127.0.0.1:" + std::to_string(s.file.port) + "/api/v1/visit",
                               visit, PostHeaders(), 60);
  });
  ASSERT_NE(s.child->ReadUntilLine("(info, api): POST (/api/v1/visit)"), std::string::npos);
  s.child->Kill();
  client.join();
  ChildRun r = s.child->Wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("(error, api): Stop on SIGTERM timed out after 1 s: 1 connections still "
                       "being served are closed without an answer\n"),
            std::string::npos)
      << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_EQ(answer.status, 0);

  for (const char* timeout : {"0", "30s", "", "3601"}) {
    SCOPED_TRACE(timeout);
    ChildRun bad =
        Child({{"ProgramData", env.folder()}, {"ZUNO_PYRA_STOP_TIMEOUT", timeout}}).Wait();
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "ZUNO_PYRA_STOP_TIMEOUT=\"" + std::string(timeout) +
                           "\" is not a number of seconds from 1 to 3600\n");
  }
}

// The port file names this service alone: another service on the same data folder writes its
// own, and a stop removes only its own.
TEST(StopTest, APortFileIsRemovedOnlyByTheServiceThatWroteIt) {
  ServiceEnvironment env;
  const fs::path base = fs::path(env.folder()) / "quenmarot" / "zuno-pyra-local";
  Started first = StartService({{"ProgramData", env.folder()}}, base);
  ASSERT_NE(first.file.port, 0);
  fs::remove(base / "port");
  Started second = StartService({{"ProgramData", env.folder()}}, base);
  ASSERT_NE(second.file.port, 0);
  EXPECT_EQ(second.file.pid, second.child->pid());
  EXPECT_NE(second.file.port, first.file.port);
  first.child->Kill();
  EXPECT_EQ(first.child->Wait().status, 0);
  auto left = ReadPortFile(base);
  ASSERT_TRUE(left.has_value()) << "the first service removed the second's port file";
  EXPECT_EQ(left->pid, second.child->pid());
  second.child->Kill();
  EXPECT_EQ(second.child->Wait().status, 0);
  EXPECT_FALSE(ReadPortFile(base).has_value());
}

}  // namespace
}  // namespace pyra::api::testing
