#include "api/port.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "logging/log.h"

namespace pyra::api {

namespace {

// Opens and closes a listener on localhost:port; the failure's text when it cannot.
Status TryListen(uint16_t port) {
  auto fail = [&](std::string_view op) {
    return Error(fmt::format("listen tcp localhost:{}: {}: {}", port, op, std::strerror(errno)));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket");
  // The same option as the real listener, so that a port held only by closed connections
  // (TIME_WAIT) counts as free here just as it is there.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Status result;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    result = fail("bind");
  } else if (::listen(fd, 1) != 0) {
    result = fail("listen");
  }
  ::close(fd);
  return result;
}

}  // namespace

uint16_t getFreePort(const cfg::Config& config) {
  logging::Info("api", "Checking for free ports...");
  for (int64_t p = std::max<int64_t>(config.Server.Port, 0); p <= kLastProbedPort; ++p) {
    const auto port = static_cast<uint16_t>(p);
    Status s = TryListen(port);
    if (s.ok()) {
      logging::Info("api", fmt::format("Testing port {}...(success, it's free, use it!)", p));
      return port;
    }
    logging::Info("api", fmt::format("Testing port {}...(already in use): {}\n", p, s.message()));
  }
  return 0;
}

Result<uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec == std::errc::invalid_argument || ptr != end) {
    return Error(fmt::format("parsing port \"{}\": invalid syntax", text));
  }
  if (ec == std::errc::result_out_of_range || value > 65535) {
    return Error(fmt::format("parsing port \"{}\": value out of range", text));
  }
  return static_cast<uint16_t>(value);
}

}  // namespace pyra::api
