#include "api/port.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "logging/log.h"

namespace pyra::api {

namespace {

Error failure(std::string_view op, int error) {
  return Error(fmt::format("{}: {}", op, std::strerror(error)));
}

// The IPv4 address of `host` ("" for every interface).
Result<in_addr> resolve(std::string_view host) {
  in_addr address{htonl(INADDR_ANY)};
  if (host.empty()) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name(host);
  if (const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); rc != 0 || !found) {
    return Error(fmt::format("lookup {}: {}", name, rc != 0 ? ::gai_strerror(rc) : "no address"));
  }
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return address;
}

// A socket bound to address:port, with or without SO_REUSEADDR; -1 and errno on a failure.
int bound(in_addr address, uint16_t port, bool reuse) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr = address;
  if ((reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The service's own claim on a port, for the one case a bound socket does not exclude:
// two sockets bound with SO_REUSEADDR may share a port until one of them listens. The
// name lives in the network namespace's abstract socket space and goes with the process.
int claim(uint16_t port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = fmt::format("zuno-pyra port {}", port);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

HeldPort::HeldPort(HeldPort&& other) noexcept { *this = std::move(other); }

HeldPort& HeldPort::operator=(HeldPort&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, -1);
    guard_ = std::exchange(other.guard_, -1);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

HeldPort::~HeldPort() { close(); }

void HeldPort::close() {
  if (socket_ >= 0) ::close(socket_);
  if (guard_ >= 0) ::close(guard_);
  socket_ = guard_ = -1;
}

int HeldPort::ReleaseSocket() { return std::exchange(socket_, -1); }

Result<HeldPort> HeldPort::Hold(std::string_view host, uint16_t port, bool* in_use) {
  if (in_use) *in_use = false;
  Result<in_addr> address = resolve(host);
  if (!address.ok()) return address.error();
  HeldPort held;
  auto taken = [&](std::string_view op, int error) {
    if (in_use) *in_use = error == EADDRINUSE;
    return failure(op, error);
  };
  // Without SO_REUSEADDR the bound socket keeps out every other socket, bound or listening.
  held.socket_ = bound(*address, port, false);
  // A port that only closed connections hold (TIME_WAIT) refuses that; with SO_REUSEADDR it
  // is free, as for a listener, and the claim keeps out the other starts of the service.
  if (held.socket_ < 0 && errno == EADDRINUSE && port != 0) {
    held.guard_ = claim(port);
    if (held.guard_ < 0) return taken("bind", EADDRINUSE);
    held.socket_ = bound(*address, port, true);
  }
  if (held.socket_ < 0) return taken("bind", errno);
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(held.socket_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return failure("getsockname", errno);
  }
  held.port_ = ntohs(addr.sin_port);
  return held;
}

Result<HeldPort> getFreePort(const cfg::Config& config) {
  logging::Info("api", "Checking for free ports...");
  for (int64_t p = std::max<int64_t>(config.Server.Port, 0); p <= kLastProbedPort; ++p) {
    const auto port = static_cast<uint16_t>(p);
    bool in_use = false;
    Result<HeldPort> held = HeldPort::Hold(config.Server.Host, port, &in_use);
    if (held.ok()) {
      logging::Info("api", fmt::format("Testing port {}...(success, it's free, use it!)", p));
      return held;
    }
    if (!in_use) {
      return ListenError(
          fmt::format("listen tcp {}:{}: {}", config.Server.Host, p, held.message()));
    }
    logging::Info("api", fmt::format("Testing port {}...(already in use): listen tcp "
                                     "localhost:{}: {}\n",
                                     p, p, held.message()));
  }
  Result<HeldPort> any = HeldPort::Hold(config.Server.Host, 0);
  if (!any.ok()) {
    return ListenError(fmt::format("listen tcp {}:0: {}", config.Server.Host, any.message()));
  }
  return any;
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
