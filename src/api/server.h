#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "api/port.h"
#include "base/result.h"

namespace pyra::api {

inline constexpr size_t kMaxHeaderBytes = 4096;   // request line and headers, final CRLF included
inline constexpr size_t kMaxBodyBytes = 4194304;  // 4 MiB

// What the server calls for every request it could read whole. Called on the pool's
// threads, concurrently with itself; each call runs to its end on one thread.
using Service = std::function<Response(Request&)>;

// An HTTP/1.1 server on one IPv4 address with keep-alive, a thread pool and the request
// limits above. It refuses oversized requests itself (431, 413) and malformed ones (400,
// connection closed), sets the "Server" header of every answer and strips the body of
// answers to HEAD. Nothing outside this class sees the network library.
class Server {
 public:
  // Binds host:port at once (port 0: one the system chooses). The error text begins
  // kListenFailed.
  static Result<std::unique_ptr<Server>> Listen(std::string_view host, uint16_t port,
                                                std::string server_name, Service service);
  // Listens at once on a port already held on host.
  static Result<std::unique_ptr<Server>> Listen(std::string_view host, HeldPort port,
                                                std::string server_name, Service service);
  // A server for host:port that binds it only when it starts, once every thread is ready:
  // a start that fails never holds the port, and nothing connects while the threads prepare.
  static std::unique_ptr<Server> Make(std::string_view host, uint16_t port, std::string server_name,
                                      Service service);
  // A server for a port already held on host (see HeldPort): connections are refused until
  // it listens there, once every thread is ready.
  static std::unique_ptr<Server> Make(std::string_view host, HeldPort port, std::string server_name,
                                      Service service);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Run on each thread that serves requests (the lanes' pool when there are lanes, else the
  // network threads) before any thread accepts a connection, so that whatever a thread keeps
  // for itself is made before the first request. A thread whose start fails or throws stops
  // the start. Set it before Start.
  void SetThreadStart(std::function<Status()> start);

  // Requests that may take long are served off the threads that read and answer requests, so
  // that these answer quick ones (health) at once whatever runs. lane_of names the lane of a
  // request: -1 (or a lane that does not exist) serves it on the network thread that read it.
  // Lane i runs at most limits[i] of its requests at once (0: no limit of its own), in the
  // order they came; every lane runs on one pool of as many threads as the server's, and a
  // request that waits for its turn holds no thread. Set it before Start.
  using LaneOf = std::function<int(const Request&)>;
  void SetLanes(std::vector<unsigned> limits, LaneOf lane_of);

  // The bound port; with port 0 known once the server listens.
  uint16_t port() const;
  // Serves on `threads` threads (0: one per CPU this process may use, see host::UsableCpus), and
  // with lanes on as many more for them, until Stop, and returns once every thread has run
  // its start and the server listens. When a thread cannot be created or its start fails,
  // or the server cannot listen, every thread that did start ends, the port is closed and
  // nothing has been served; the error names the cause ("failed to start the server: ...",
  // or kListenFailed).
  Status Start(unsigned threads = 0);
  // Blocks until Stop.
  void Wait();
  // Stops serving and joins the threads that Start made. Safe to call from any thread
  // but the pool's own.
  void Stop();
  // The stop that loses nothing: no connection is accepted any more (those the system had
  // already accepted are taken), a connection waiting for its next request is closed, and
  // every request received, whole or in part, is answered, each connection closed after its
  // answer. Returns 0 once all are answered within `timeout`, the server then stopped as by
  // Stop; else the number of connections still being served, which it goes on with.
  size_t Shutdown(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pyra::api
