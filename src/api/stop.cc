/*
 * Turns stop signals into something a thread can block on: the handler writes each signal's number
 * into a pipe as one byte, and the waiting thread reads bytes until one asks for a stop.
 * CatchStopSignals must succeed before WaitForStopSignal, because it makes the pipe they share.
 * The time limit is read separately, from the environment.
 */
#include "api/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pyra::api {

namespace {

constexpr char kTimeoutVariable[] = "ZUNO_PYRA_STOP_TIMEOUT";
constexpr long kMaxTimeoutSeconds = 3600;

int signal_pipe[2] = {-1, -1};

extern "C" void noteSignal(int signo) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // A full pipe already holds a stop request: losing this one changes nothing.
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

Result<std::chrono::seconds> StopTimeout() {
  const char* text = std::getenv(kTimeoutVariable);
  if (text == nullptr) return kDefaultStopTimeout;
  std::string_view value = text;
  long seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The end check refuses trailing text: "30s" parses as 30 but stops short of the end. A variable
  // set to nothing is an error, not the default.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
      seconds > kMaxTimeoutSeconds) {
    return Error(fmt::format("{}=\"{}\" is not a number of seconds from 1 to {}", kTimeoutVariable,
                             value, kMaxTimeoutSeconds));
  }
  return std::chrono::seconds(seconds);
}

Status CatchStopSignals() {
  // A repeated call keeps the existing pipe, so bytes already in it survive.
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Error(fmt::format("cannot catch the stop signals: pipe: {}", std::strerror(errno)));
  }
  struct sigaction action {};
  action.sa_handler = noteSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    if (::sigaction(signo, &action, nullptr) != 0) {
      return Error(
          fmt::format("cannot catch the stop signals: sigaction: {}", std::strerror(errno)));
    }
  }
  return Status();
}

std::string WaitForStopSignal() {
  // Only the handler's writes must never block.
  const int flags = ::fcntl(signal_pipe[0], F_GETFL);
  // Each pipe end has its own status flags, so the write end stays non-blocking.
  if (flags >= 0) ::fcntl(signal_pipe[0], F_SETFL, flags & ~O_NONBLOCK);
  for (;;) {
    unsigned char byte = 0;
    // A signal caught before this call is still in the pipe and is read at once.
    const ssize_t n = ::read(signal_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return "a failed wait for signals";  // cannot happen; stop rather than spin
    if (byte == SIGTERM) return "SIGTERM";
    if (byte == SIGINT) return "SIGINT";
    // SIGHUP: the service goes on as it was.
  }
}

}  // namespace pyra::api
