// A busy service still answers at once: visits, support packages and exports run off the
// threads that read and answer requests, and an export waiting for the one before it holds
// no thread. The service runs on two threads, as a small clinic machine would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "storage/test_support.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kThreads = 2;

// The stub steps, with an analysis that waits until released: a visit as long as the test
// wants.
class HeldSteps {
 public:
  Steps steps() {
    Steps s = stubs_.steps();
    s.TransformData = [this, transform = s.TransformData](model::VisitOutput& v) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      lock.unlock();
      return transform(v);
    };
    return s;
  }
  // Until n analyses wait; false after 30 s.
  bool WaitHeld(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return held_ >= n; });
  }
  int held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  StubSteps stubs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// Client threads, joined however the test ends, after `before` (what lets them finish).
struct Clients {
  std::function<void()> before;
  std::vector<std::thread> threads;
  void Join() {
    if (before) before();
    before = nullptr;
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
  ~Clients() { Join(); }
};

std::unique_ptr<Service> twoThreadService(const Steps& steps) {
  api::StartOptions options;
  options.steps = steps;
  options.threads = kThreads;
  options.warm_up = false;
  return std::make_unique<Service>(options);
}

TEST(BusyServiceTest, QuickRoutesAnswerWhileLongVisitsHoldEveryThread) {
  HeldSteps held;
  std::unique_ptr<Service> service = twoThreadService(held.steps());
  constexpr int kVisits = 6;  // more than the service has threads
  std::vector<Reply> visits(kVisits);
  Clients clients{[&] { held.Release(); }, {}};
  for (int i = 0; i < kVisits; ++i) {
    clients.threads.emplace_back([&, i] {
      visits[i] = service->Post("/api/v1/visit", ToJson(MakeVisit(NewUuid(), {NewUuid()})));
    });
  }
  ASSERT_TRUE(held.WaitHeld(static_cast<int>(kThreads)));

  for (const char* target : {"/api/health", "/api/v1/version", "/api/v1/nothing"}) {
    SCOPED_TRACE(target);
    Reply r = service->Get(target);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, std::string_view(target) == "/api/v1/nothing" ? 404 : 200);
  }
  EXPECT_EQ(service->Get("/api/health").body, "OK");
  // Answered while every visit still waited: none has come back yet.
  EXPECT_EQ(held.held(), static_cast<int>(kThreads));
  for (const Reply& r : visits) EXPECT_EQ(r.status, 0);

  clients.Join();
  for (const Reply& r : visits) EXPECT_EQ(r.status, 200) << r.body << r.error;
  EXPECT_EQ(held.held(), kVisits);
}

// The first export reads a visit file that is a pipe, so that it waits until the test
// writes to it; seven more are asked meanwhile. Health, a visit and the version are still
// answered (a visit needs one of the two threads: the waiting exports hold none), and once
// the pipe is written every export writes its archive and answers "hi".
TEST(BusyServiceTest, ExportsWaitingForTheRunningOneHoldNoThread) {
  StubSteps stubs;
  std::unique_ptr<Service> service = twoThreadService(stubs.steps());
  const std::string id = NewUuid();
  const fs::path stored = service->base() / "visits" / id;
  const fs::path pipe = service->programData() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_hard_link(pipe, stored);

  constexpr int kExports = 8;
  const std::string bytes = "the visit as stored";
  std::vector<Reply> exports(kExports);
  std::atomic<int> answered{0};
  int writer = -1;
  // The later exports read a plain file in the pipe's place; the first one gets the same
  // bytes through the pipe.
  Clients clients{[&] {
                    pyra::testing::WriteAll(service->programData() / "plain", bytes);
                    fs::rename(service->programData() / "plain", stored);
                    if (writer < 0) writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                    if (writer >= 0) {
                      EXPECT_EQ(::write(writer, bytes.data(), bytes.size()),
                                static_cast<ssize_t>(bytes.size()));
                      ::close(writer);
                    }
                  },
                  {}};
  auto ask = [&](int i) {
    clients.threads.emplace_back([&, i] {
      exports[i] = service->Get("/api/v1/export");
      ++answered;
    });
  };
  ask(0);
  // Opened for writing once the export has opened it for reading: it then waits for the
  // bytes, holding its thread.
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       writer < 0 && std::chrono::steady_clock::now() < deadline;) {
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(writer, 0) << "the export never read the visits";
  for (int i = 1; i < kExports; ++i) ask(i);
  std::this_thread::sleep_for(200ms);  // time for them to arrive and wait

  Reply health = service->Get("/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "OK");
  Reply posted = service->Post("/api/v1/visit", ToJson(MakeVisit(NewUuid(), {NewUuid()})));
  EXPECT_EQ(posted.status, 200) << posted.body << posted.error;
  EXPECT_EQ(service->Get("/api/v1/version").status, 200);
  EXPECT_EQ(answered.load(), 0);
  clients.Join();

  for (const Reply& r : exports) {
    EXPECT_EQ(r.status, 200) << r.body << r.error;
    EXPECT_EQ(r.body, "\"hi\"");
  }
  std::vector<std::string> archives = service->Files("export");
  ASSERT_EQ(archives.size(), static_cast<size_t>(kExports));
  for (const std::string& a : archives) {
    SCOPED_TRACE(a);
    const std::string path = (service->base() / "export" / a).string();
    int status = 0;
    Shell("unzip -tq '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Shell("unzip -p '" + path + "' '" + id + ".json'"), bytes);
  }
}

}  // namespace
}  // namespace pyra::visit::testing
