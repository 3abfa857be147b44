/*
 * Runs the barometric pressure lookup against a fake weather server in a child process and checks
 * the pressures, the error texts and the choice of service key. The suite starts one server, and
 * the fixture points the lookup at it through environment variables that are set before a test and
 * removed after it. The postcode selects the server's answer, so a test picks a fault by picking a
 * postcode. Error texts are matched in part, and several tests also check that the key does not
 * appear in them.
 */
#include "weather/pressure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cfg/config.h"
#include "storage/test_support.h"

namespace pyra::weather {
namespace {

// The server accepts this key and the deployment's, so a pressure alone does not tell which of the
// two was sent. The tests decide that by setting or unsetting OPEN_WEATHER_API_KEY.
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
// The deployment's key, as the service reads it at start-up into the configuration.
constexpr char kDeploymentKey[] = "fedcba9876543210fedcba9876543210";

// The fake weather service of tests/peers/weather, one per test suite.
class FakeWeather {
 public:
  // Accepts the given keys; empty port() when it did not start.
  explicit FakeWeather(const std::string& keys) {
    int in[2], out[2];
    // An early return leaves pid_ and stdin_ at -1, so the destructor does nothing, and port()
    // stays empty.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must drop its own copy of the write end, or it would never see its input close
      // when the parent closes stdin_.
      close(in[1]);
      close(out[0]);
      // Set after the fork, so the test process's own environment does not change.
      setenv("FAKE_WEATHER_KEYS", keys.c_str(), 1);
      std::string script = std::string(PYRA_SOURCE_DIR) + "/tests/peers/weather/fake_weather.js";
      execlp(PYRA_NODE, PYRA_NODE, script.c_str(), static_cast<char*>(nullptr));
      // Reached only when node cannot be run. _exit skips the exit handlers and buffered output
      // copied from the test process; the parent then reads end of file and port_ stays empty.
      _exit(127);
    }
    close(in[0]);
    // With this copy open, read below would not report end of file if the child died early.
    close(out[1]);
    stdin_ = in[1];
    // Programs started later must not inherit this end, or the server's input would stay open
    // after the destructor closes it.
    fcntl(stdin_, F_SETFD, FD_CLOEXEC);
    // The first line is the port.
    std::string line;
    // The 15000 ms apply to each wait, not to the whole line. A timeout ends the loop just as a
    // closed pipe does.
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) == 1) {
      char buf[64];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // Only a finished line counts, since a port cut short would still look like a number.
    if (line.find('\n') != std::string::npos) port_ = line.substr(0, line.find('\n'));
  }
  ~FakeWeather() {
    if (stdin_ >= 0) close(stdin_);  // the server ends when its input closes
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child so that no zombie is left. Until then its process id cannot be reused, so
      // the kill above reaches the right process.
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string port_;
};

class PressureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FakeWeather(std::string(kKey) + "," + kDeploymentKey);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here skips the test body.
    ASSERT_FALSE(server_->port().empty()) << "the fake weather server (node) did not start";
    setenv("ZUNO_PYRA_OPENWEATHER_URL",
           ("http://127.0.0.1:" + server_->port() + "/data/2.5/").c_str(), 1);
    setenv("OPEN_WEATHER_API_KEY", kKey, 1);
  }
  void TearDown() override {
    unsetenv("ZUNO_PYRA_OPENWEATHER_URL");
    unsetenv("OPEN_WEATHER_API_KEY");
  }

  // The error of a lookup, or nothing when it gave a pressure.
  static std::optional<std::string> Failure(const std::string& postcode,
                                            const net::TimeLimits& limits = kLookupTimeLimits) {
    Result<double> hpa = GetBarometricPressure(postcode, "DE", limits);
    if (hpa.ok()) return std::nullopt;
    return hpa.message();
  }

  // Static because gtest creates a new fixture object for each test, while the server lasts for
  // the suite.
  static FakeWeather* server_;
};
FakeWeather* PressureTest::server_ = nullptr;

TEST_F(PressureTest, ReturnsThePressureAsReported) {
  Result<double> berlin = GetBarometricPressure("10115", "DE");
  ASSERT_TRUE(berlin.ok()) << berlin.message();
  EXPECT_EQ(*berlin, 1012.9);
  // Without encoding the postcode would end at "&" or "#" and name no place.
  Result<double> odd = GetBarometricPressure("A&B #1 2", "DE");
  ASSERT_TRUE(odd.ok()) << odd.message();
  EXPECT_EQ(*odd, 1001.5);
}

TEST_F(PressureTest, FaultyAnswersFailWithTheirCause) {
  struct Case {
    const char* postcode;
    const char* cause;
  } cases[] = {
      {"00000", "answered with status 404: city not found"},
      {"99002", "is not JSON"},
      {"99003", "holds no numeric main.pressure"},
      {"99004", "is not JSON"},
      {"99005", "holds no numeric main.pressure"},
      {"99006", "answered with status 502"},
      {"99007", "reported main.pressure 0, not an air pressure"},
      {"99008", "answered with status 400: cannot serve /data/2.5/weather?"},
  };
  for (const Case& c : cases) {
    auto failure = Failure(c.postcode);
    ASSERT_TRUE(failure.has_value()) << c.postcode;
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(failure->rfind("barometric pressure lookup failed: ", 0), 0u) << *failure;
    EXPECT_NE(failure->find(c.cause), std::string::npos) << *failure;
    EXPECT_NE(failure->find("appid=***"), std::string::npos) << *failure;
    // The 99008 cause quotes the request path up to its "?", so this check also covers text that
    // the server sent back.
    EXPECT_EQ(failure->find(kKey), std::string::npos) << *failure;
  }
}

TEST_F(PressureTest, TheKeyFromTheEnvironmentWinsEvenWhenEmpty) {
  setenv("OPEN_WEATHER_API_KEY", "ffffffffffffffffffffffffffffffff", 1);
  auto wrong = Failure("10115");
  ASSERT_TRUE(wrong.has_value());
  EXPECT_NE(wrong->find("status 401: Invalid API key"), std::string::npos) << *wrong;
  EXPECT_EQ(wrong->find("ffffffffffffffffffffffffffffffff"), std::string::npos) << *wrong;

  // Set but empty: still the environment's key, not the deployment's.
  setenv("OPEN_WEATHER_API_KEY", "", 1);
  auto empty = Failure("10115");
  ASSERT_TRUE(empty.has_value());
  EXPECT_NE(empty->find("status 401"), std::string::npos) << *empty;
}

TEST_F(PressureTest, WithoutTheVariableTheDeploymentKeyIsUsed) {
  unsetenv("OPEN_WEATHER_API_KEY");
  // A copy, because the test replaces the process-wide configuration twice and sets this one back
  // as its last step.
  const cfg::Config saved = cfg::Get();
  {
    // The key of the start-up: ZUNO_PYRA_OPENWEATHER_KEY read into the configuration.
    pyra::testing::ScopedEnv deployment("ZUNO_PYRA_OPENWEATHER_KEY", kDeploymentKey);
    pyra::testing::ScopedEnv api("ZUNO_PYRA_API_KEY", "k");
    cfg::Set(cfg::FromEnvironment());
  }
  EXPECT_EQ(DeploymentKey(), kDeploymentKey);
  Result<double> hpa = GetBarometricPressure("10115", "DE");
  ASSERT_TRUE(hpa.ok()) << hpa.message();
  EXPECT_EQ(*hpa, 1012.9);
  auto failure = Failure("99008");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->find(kDeploymentKey), std::string::npos) << *failure;

  // A deployment without a key: the lookup fails and says why.
  cfg::Config none = saved;
  none.App.OpenWeatherKey = "";
  cfg::Set(none);
  auto missing = Failure("10115");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("no service key"), std::string::npos) << *missing;
  cfg::Set(saved);
}

TEST_F(PressureTest, TransportFailuresFail) {
  auto slow = Failure("99001", net::TimeLimits{1000, 1000});
  ASSERT_TRUE(slow.has_value());
  EXPECT_NE(slow->find("could not reach the weather service"), std::string::npos) << *slow;
  EXPECT_NE(slow->find("timed out"), std::string::npos) << *slow;
  EXPECT_EQ(slow->find(kKey), std::string::npos) << *slow;

  // Nothing listens on port 1.
  setenv("ZUNO_PYRA_OPENWEATHER_URL", "http://127.0.0.1:1/data/2.5", 1);
  auto refused = Failure("10115");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("could not reach the weather service at http://127.0.0.1:1/data/2.5/"
                          "weather?zip=10115,DE&units=metric&lang=DE&appid=***"),
            std::string::npos)
      << *refused;
}

}  // namespace
}  // namespace pyra::weather
