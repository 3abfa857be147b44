#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/http.h"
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
  // Binds host:port (port 0: one the system chooses). The error text begins
  // "failed to listen: ".
  static Result<std::unique_ptr<Server>> Listen(std::string_view host, uint16_t port,
                                                std::string server_name, Service service);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Run on each thread that serves (the pool's, and with Run the calling one) before any of
  // them accepts a connection, so that whatever a thread keeps for itself (the reports'
  // fonts, layouts and drawings) is made before the first request; the threads run it at
  // once, Start returns and the server accepts once every one has. Set it before Start or Run.
  static void SetThreadStart(std::function<void()> start);

  uint16_t port() const;
  // Serves on `threads` threads (0: one per hardware thread) until Stop. Run blocks;
  // Start returns at once.
  void Run(unsigned threads = 0);
  void Start(unsigned threads = 0);
  // Stops serving and joins the threads that Start made. Safe to call from any thread
  // but the pool's own.
  void Stop();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pyra::api
