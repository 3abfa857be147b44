#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cfg/config.h"

namespace pyra::api {

inline constexpr int64_t kLastProbedPort = 49150;
// The start of every error text of a server that cannot bind or listen.
inline constexpr std::string_view kListenFailed = "failed to listen: ";

// The error of a server that cannot bind or listen: `what` after kListenFailed, with the code
// callers branch on (Error::Code::kUnavailable).
inline Error ListenError(std::string_view what) {
  return Error(std::string(kListenFailed) + std::string(what), Error::Code::kUnavailable);
}

// A TCP port that this process holds for its server from the moment it is chosen: bound on
// the listen address but not listening, so that no other program can take it and a
// connection to it is refused until the server listens on it. A port that only closed
// connections still hold (TIME_WAIT) counts as free, as it does for a listener; another
// start of the service holding the same port then keeps it out.
class HeldPort {
 public:
  HeldPort() = default;
  HeldPort(HeldPort&& other) noexcept;
  HeldPort& operator=(HeldPort&& other) noexcept;
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort();

  // Binds host:port (port 0: one the system chooses). The failure's text names the step and
  // the cause ("bind: Address already in use"); `in_use` tells whether the cause is that the
  // port is taken.
  static Result<HeldPort> Hold(std::string_view host, uint16_t port, bool* in_use = nullptr);

  bool held() const { return socket_ >= 0; }
  uint16_t port() const { return port_; }
  // The bound socket, handed to the server that listens on it; the port stays held against
  // other starts of the service until this object ends.
  int ReleaseSocket();

 private:
  void close();
  int socket_ = -1;
  int guard_ = -1;  // the service's own claim on the port, see Hold
  uint16_t port_ = 0;
};

// The first port from Server.Port up to 49150 that can be held on the listen address
// (Server.Host), each attempt logged as one on localhost; held from then on. A failure other
// than a taken port (an address of no interface of this machine) ends the search with that
// error, which begins kListenFailed. When every port is taken, one the system chooses.
Result<HeldPort> getFreePort(const cfg::Config& config);

// A port given as decimal text (ZUNO_PYRA_PORT).
Result<uint16_t> ParsePort(std::string_view text);

}  // namespace pyra::api
