/*
 * Starts a node script as a child process, reads the port it prints on its first output line, and
 * points two environment variables of the test process at it. Build the object before the code
 * under test reads those variables. running() tells whether a port arrived; destruction clears the
 * variables, then ends and reaps the child.
 */
#pragma once

// The fake current-weather service of tests/peers/weather (node), for the life of a test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pyra::visit::testing {

class FakeWeather {
 public:
  static constexpr char kKey[] = "0123456789abcdef0123456789abcdef";

  FakeWeather() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("FAKE_WEATHER_KEYS", kKey, 1);
      std::string script = std::string(PYRA_SOURCE_DIR) + "/tests/peers/weather/fake_weather.js";
      execlp(PYRA_NODE, PYRA_NODE, script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the write end closed, a child that exits early gives end of file,
    // so the read below returns 0 and port_ stays empty.
    close(out[1]);
    stdin_ = in[1];
    fcntl(stdin_, F_SETFD, FD_CLOEXEC);
    std::string line;  // the first line is the port
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) == 1) {
      char buf[64];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) return;
    port_ = line.substr(0, line.find('\n'));
    setenv("ZUNO_PYRA_OPENWEATHER_URL", ("http://127.0.0.1:" + port_ + "/data/2.5/").c_str(), 1);
    setenv("OPEN_WEATHER_API_KEY", kKey, 1);
  }
  ~FakeWeather() {
    unsetenv("ZUNO_PYRA_OPENWEATHER_URL");
    unsetenv("OPEN_WEATHER_API_KEY");
    if (stdin_ >= 0) close(stdin_);  // the server ends when its input closes
    // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FakeWeather(const FakeWeather&) = delete;
  FakeWeather& operator=(const FakeWeather&) = delete;

  bool running() const { return !port_.empty(); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string port_;
};

}  // namespace pyra::visit::testing
