// The only translation unit that includes the network library: it compiles slowly, and
// everything above it works on the plain Request and Response of api/http.h.
#include <utility>  // before asio in C++20 with Boost 1.74

#include "api/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/cpus.h"

namespace pyra::api {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kReadChunk = 8192;
// How long a refused connection is drained before it is closed, so that the client reads
// the refusal instead of a reset caused by the unread rest of its request.
constexpr auto kLingerTime = std::chrono::seconds(2);

// Length of the header block at the start of `data` (request line, fields and the empty
// line), 0 while it is incomplete. The empty line may end in CRLF or a bare LF: the
// parser then refuses the latter.
size_t HeaderBlockEnd(std::string_view data, size_t limit) {
  size_t n = std::min(data.size(), limit);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < n && data[i + 1] == '\n') return i + 2;
    if (i + 2 < n && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return 0;
}

std::string Str(beast::string_view s) { return std::string(s.data(), s.size()); }
beast::string_view View(std::string_view s) { return beast::string_view(s.data(), s.size()); }

bool IsContinueExpected(const http::request<http::string_body>& m) {
  auto it = m.find(http::field::expect);
  return m.version() >= 11 && it != m.end() && beast::iequals(it->value(), "100-continue");
}

// What the request's Transfer-Encoding fields ask of the server, see ReadTransferCodings.
TransferCodings TransferCodingsOf(const http::request<http::string_body>& m) {
  std::vector<std::string_view> fields;
  for (auto [it, end] = m.equal_range(http::field::transfer_encoding); it != end; ++it) {
    fields.emplace_back(it->value().data(), it->value().size());
  }
  return ReadTransferCodings(fields);
}

// The lanes' requests on the pool: each lane at most its limit at once, the others waiting
// in order, holding no thread.
class Lanes {
 public:
  using Job = std::function<void()>;

  void Configure(const std::vector<unsigned>& limits) {
    lanes_.clear();
    for (unsigned limit : limits) lanes_.push_back(Lane{limit, 0, {}});
  }
  bool Has(int lane) const { return lane >= 0 && static_cast<size_t>(lane) < lanes_.size(); }
  bool empty() const { return lanes_.empty(); }

  void Submit(asio::io_context& pool, size_t lane, Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Lane& l = lanes_[lane];
      if (l.limit != 0 && l.running >= l.limit) {
        l.waiting.push_back(std::move(job));
        return;
      }
      ++l.running;
    }
    Post(pool, lane, std::move(job));
  }

 private:
  struct Lane {
    unsigned limit = 0;
    unsigned running = 0;
    std::deque<Job> waiting;
  };

  void Post(asio::io_context& pool, size_t lane, Job job) {
    asio::post(pool, [this, &pool, lane, job = std::move(job)] {
      try {
        job();  // answers every failure itself
      } catch (...) {
        // Out of memory on the way back, say: the lane must go on all the same.
      }
      Job next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        Lane& l = lanes_[lane];
        if (l.waiting.empty()) {
          --l.running;
          return;
        }
        next = std::move(l.waiting.front());
        l.waiting.pop_front();
      }
      Post(pool, lane, std::move(next));
    });
  }

  std::mutex mutex_;
  std::vector<Lane> lanes_;
};

class Session;

// The open connections and how many are answering a request, for the stop. Shared with every
// connection, which may be destroyed after the server (a handler the network library drops
// as it ends).
struct Connections {
  std::atomic<bool> stopping{false};  // set once the server stops accepting
  std::mutex mutex;
  std::condition_variable busy_changed;
  std::unordered_map<Session*, std::weak_ptr<Session>> open;
  size_t busy = 0;  // connections between the first byte of a request and its answer

  void Busy(bool now) {
    std::lock_guard<std::mutex> lock(mutex);
    busy = now ? busy + 1 : busy - 1;
    busy_changed.notify_all();
  }
};

// What every connection reads: fixed before the first one is accepted.
struct Shared {
  std::string server_name;
  Service service;
  Server::LaneOf lane_of;
  Lanes lanes;
  asio::io_context* pool = nullptr;  // where the lanes run
  std::shared_ptr<Connections> connections = std::make_shared<Connections>();
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& server)
      : socket_(std::move(socket)),
        linger_timer_(socket_.get_executor()),
        server_(server),
        connections_(server.connections) {}

  ~Session() {
    SetBusy(false);
    std::lock_guard<std::mutex> lock(connections_->mutex);
    connections_->open.erase(this);
  }

  auto executor() { return socket_.get_executor(); }

  // On the connection's strand.
  void Start() {
    {
      std::lock_guard<std::mutex> lock(connections_->mutex);
      connections_->open.emplace(this, weak_from_this());
    }
    ReadHeader();
  }

  // The server stops: a connection that waits for a request with nothing of one received
  // closes now; any other answers what it is receiving and then closes. On the strand.
  void Stopping() {
    if (waiting_ && Idle()) Close();
  }

 private:
  // Nothing of a request is here or on its way in the socket.
  bool Idle() {
    beast::error_code ec;
    return buffer_.size() == 0 && (socket_.available(ec) == 0 || ec);
  }

  void SetBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    connections_->Busy(busy);
  }

  void ReadHeader() {
    // Blank lines before a request line are ignored.
    auto data = BufferText();
    size_t blank = 0;
    while (blank < data.size() && (data[blank] == '\r' || data[blank] == '\n')) ++blank;
    if (blank > 0) {
      buffer_.consume(blank);
      data = BufferText();
    }
    if (!data.empty()) SetBusy(true);
    if (connections_->stopping.load() && Idle()) return Close();
    size_t end = HeaderBlockEnd(data, kMaxHeaderBytes);
    if (end == 0 && data.size() >= kMaxHeaderBytes) {
      return Refuse(http::status::request_header_fields_too_large,
                    "Request Header Fields Too Large");
    }
    if (end != 0) return ParseHeader(end);
    waiting_ = data.empty();
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->waiting_ = false;
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->ReadHeader();
                            });
  }

  void ParseHeader(size_t end) {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(2 * kMaxHeaderBytes));  // ours is checked above
    parser_->body_limit(kMaxBodyBytes);
    beast::error_code ec;
    size_t used = parser_->put(asio::buffer(buffer_.data().data(), end), ec);
    if (ec == http::error::body_limit) {
      return Refuse(http::status::payload_too_large, "Request Entity Too Large");
    }
    if (ec || !parser_->is_header_done() || used != end) {
      return Refuse(http::status::bad_request, "Bad Request");
    }
    switch (TransferCodingsOf(parser_->get())) {
      case TransferCodings::kMalformed: return Refuse(http::status::bad_request, "Bad Request");
      case TransferCodings::kUnimplemented:
        return Refuse(http::status::not_implemented, "Not Implemented");
      case TransferCodings::kNone:
      case TransferCodings::kChunked: break;
    }
    buffer_.consume(end);
    if (parser_->is_done()) return Serve();
    if (!IsContinueExpected(parser_->get())) return ReadBody();
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->Close();
                        self->ReadBody();
                      });
  }

  void ReadBody() {
    http::async_read(
        socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
          if (!ec) return self->Serve();
          if (ec == http::error::body_limit) {
            return self->Refuse(http::status::payload_too_large, "Request Entity Too Large");
          }
          const bool malformed =
              ec.category() == beast::error_code(http::error::bad_chunk).category() &&
              ec != http::error::end_of_stream && ec != http::error::partial_message;
          if (!malformed) return self->Close();  // the peer went away or the socket failed
          self->Refuse(http::status::bad_request, "Bad Request");
        });
  }

  void Serve() {
    auto& m = parser_->get();
    Request req;
    req.method = Str(m.method_string());
    req.target = Str(m.target());
    req.headers.reserve(16);
    for (const auto& field : m)
      req.headers.emplace_back(Str(field.name_string()), Str(field.value()));
    req.body = std::move(m.body());
    keep_alive_ = m.keep_alive();
    head_ = m.method() == http::verb::head;
    version_ = m.version();
    parser_.reset();

    const int lane = LaneOf(req);
    if (!server_.lanes.Has(lane)) return Answer(Call(req));
    // Nothing else of the connection runs meanwhile: it is read again only once answered.
    server_.lanes.Submit(*server_.pool, static_cast<size_t>(lane),
                         [self = shared_from_this(), req = std::move(req)]() mutable {
                           Response out = self->Call(req);
                           auto executor = self->socket_.get_executor();
                           asio::post(executor,
                                      [self = std::move(self), out = std::move(out)]() mutable {
                                        self->Answer(std::move(out));
                                      });
                         });
  }

  int LaneOf(const Request& req) const {
    if (!server_.lane_of) return -1;
    try {
      return server_.lane_of(req);
    } catch (...) {
      return -1;
    }
  }

  Response Call(Request& req) const {
    Response out;
    try {
      out = server_.service(req);
    } catch (const std::exception& e) {
      out = ErrorAnswer(e.what());
    } catch (...) {
      out = ErrorAnswer("unknown failure");
    }
    if (out.status < 100 || out.status > 999) out = ErrorAnswer("invalid status of an answer");
    return out;
  }

  void Answer(Response out) {
    // A stopping server answers and closes: the client learns not to send again here.
    if (connections_->stopping.load()) keep_alive_ = false;
    res_.emplace();
    res_->version(version_);
    res_->result(static_cast<unsigned>(out.status));
    res_->set(http::field::server, server_.server_name);
    for (const auto& [name, value] : out.headers) res_->insert(View(name), View(value));
    res_->keep_alive(keep_alive_);
    if (head_) {
      res_->content_length(out.body.size());
    } else {
      res_->body() = std::move(out.body);
      res_->prepare_payload();
    }
    http::async_write(
        socket_, *res_,
        [self = shared_from_this(), keep_alive = keep_alive_](beast::error_code ec, size_t) {
          self->res_.reset();
          self->SetBusy(false);
          if (ec) return self->Close();
          if (!keep_alive) return self->Linger();
          self->ReadHeader();
        });
  }

  // Answers with only the server name and the plain-text reason, then closes.
  void Refuse(http::status status, std::string_view text) {
    parser_.reset();
    res_.emplace();
    res_->version(11);
    res_->result(status);
    res_->set(http::field::server, server_.server_name);
    res_->set(http::field::content_type, View(kTextPlain));
    res_->body() = text;
    res_->keep_alive(false);
    res_->prepare_payload();
    http::async_write(socket_, *res_, [self = shared_from_this()](beast::error_code, size_t) {
      self->res_.reset();
      self->SetBusy(false);
      self->Linger();
    });
  }

  void Linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    linger_timer_.expires_after(kLingerTime);
    linger_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Close();
    });
    Drain();
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) {
                                self->linger_timer_.cancel();
                                return self->Close();
                              }
                              self->Drain();
                            });
  }

  void Close() {
    SetBusy(false);
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  std::string_view BufferText() const {
    auto d = buffer_.data();
    return {static_cast<const char*>(d.data()), d.size()};
  }

  tcp::socket socket_;
  asio::steady_timer linger_timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> res_;
  std::array<char, 4096> drain_;
  Shared& server_;
  std::shared_ptr<Connections> connections_;
  // Of the request being served.
  bool keep_alive_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  bool waiting_ = false;  // for the first byte of a request
  bool busy_ = false;     // counted in Shared::busy
};

// What the threads of a start wait on: every one of them ready, or the start given up.
class StartGate {
 public:
  // A thread's start is done; false when the start has failed meanwhile.
  bool Ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ready_;
    changed_.notify_all();
    return failure_.empty();
  }
  // The first failure is the one the start reports; the others follow from it.
  void Fail(std::string cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = std::move(cause);
    changed_.notify_all();
  }
  bool Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !failure_.empty();
  }
  // Until `threads` are ready or one has failed; the failure, if any.
  std::string WaitReady(size_t threads) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_ == threads || !failure_.empty(); });
    return failure_;
  }
  // Lets the ready threads go on: to serve, or to end.
  void Open(bool serve) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    serve_ = serve;
    changed_.notify_all();
  }
  bool WaitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
    return serve_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t ready_ = 0;
  std::string failure_;
  bool open_ = false, serve_ = false;
};

}  // namespace

struct Server::Impl {
  asio::io_context ioc;
  // The network threads run until Stop, also once the acceptor has closed and every
  // connection still open waits for its lane.
  asio::executor_work_guard<asio::io_context::executor_type> ioc_open{ioc.get_executor()};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_retry{ioc};
  Shared shared;
  std::string host;
  uint16_t port = 0;
  HeldPort held;  // bound since the port was chosen; listened on by Bind
  std::function<Status()> thread_start;
  std::vector<std::thread> threads;
  std::mutex stop_mutex;  // held by Start and Stop
  std::mutex wait_mutex;
  std::condition_variable stopped_changed;
  bool stopped = false;
  // The lanes' threads; after `shared`, so that requests still queued go before it.
  asio::io_context pool;
  asio::executor_work_guard<asio::io_context::executor_type> pool_open{pool.get_executor()};

  Status Bind();
  void Accept();
  void StartSession(tcp::socket socket);
  void StopAccepting();  // on a network thread
  void JoinThreads();
};

Status Server::Impl::Bind() {
  auto fail = [&](std::string_view op, const beast::error_code& ec) {
    return ListenError(fmt::format("listen tcp {}:{}: {}{}", host, port, op, ec.message()));
  };
  beast::error_code ec;
  auto close = [&](Status s) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return s;
  };
  if (held.held()) {
    const int socket = held.ReleaseSocket();
    if (acceptor.assign(tcp::v4(), socket, ec)) {
      ::close(socket);
      return fail("socket: ", ec);
    }
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec))
      return close(fail("listen: ", ec));
    port = acceptor.local_endpoint().port();
    Accept();
    return Status();
  }
  tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  if (!host.empty()) {
    tcp::resolver resolver(ioc);
    auto found = resolver.resolve(tcp::v4(), host, std::to_string(port), ec);
    if (ec || found.empty()) return fail("", ec);
    endpoint = found.begin()->endpoint();
  }
  if (acceptor.open(endpoint.protocol(), ec)) return fail("socket: ", ec);
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec))
    return close(fail("setsockopt: ", ec));
  if (acceptor.bind(endpoint, ec)) return close(fail("bind: ", ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec))
    return close(fail("listen: ", ec));
  port = acceptor.local_endpoint().port();
  Accept();
  return Status();
}

void Server::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: try again shortly instead of spinning.
      accept_retry.expires_after(std::chrono::milliseconds(10));
      accept_retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) Accept();
      });
      return;
    }
    StartSession(std::move(socket));
    Accept();
  });
}

void Server::Impl::StartSession(tcp::socket socket) {
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto session = std::make_shared<Session>(std::move(socket), shared);
  // On its strand, where everything else of it runs, the stop's call included.
  asio::dispatch(session->executor(), [session] { session->Start(); });
}

void Server::Impl::StopAccepting() {
  Connections& connections = *shared.connections;
  connections.stopping.store(true);
  // What connected before the stop has been received: accepted and answered, not reset
  // with the listening socket.
  if (acceptor.is_open()) {
    beast::error_code blocking;
    acceptor.non_blocking(true, blocking);  // taken as they are, never waited for
    while (!blocking) {
      const int fd =
          ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      tcp::socket socket(asio::make_strand(ioc));
      beast::error_code ec;
      if (socket.assign(tcp::v4(), fd, ec)) {
        ::close(fd);
        continue;
      }
      StartSession(std::move(socket));
    }
    beast::error_code ignored;
    acceptor.close(ignored);
  }
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard<std::mutex> lock(connections.mutex);
    for (auto& [raw, weak] : connections.open) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
  }
  for (auto& session : open) {
    asio::dispatch(session->executor(), [session] { session->Stopping(); });
  }
}

void Server::Impl::JoinThreads() {
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  threads.clear();
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

std::unique_ptr<Server> Server::Make(std::string_view host, uint16_t port, std::string server_name,
                                     Service service) {
  auto impl = std::make_unique<Impl>();
  impl->shared.server_name = std::move(server_name);
  impl->shared.service = std::move(service);
  impl->host = host;
  impl->port = port;
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::unique_ptr<Server> Server::Make(std::string_view host, HeldPort port, std::string server_name,
                                     Service service) {
  const uint16_t number = port.port();
  std::unique_ptr<Server> server = Make(host, number, std::move(server_name), std::move(service));
  server->impl_->held = std::move(port);
  return server;
}

Result<std::unique_ptr<Server>> Server::Listen(std::string_view host, uint16_t port,
                                               std::string server_name, Service service) {
  std::unique_ptr<Server> server = Make(host, port, std::move(server_name), std::move(service));
  PYRA_RETURN_IF_ERROR(server->impl_->Bind());
  return server;
}

Result<std::unique_ptr<Server>> Server::Listen(std::string_view host, HeldPort port,
                                               std::string server_name, Service service) {
  std::unique_ptr<Server> server =
      Make(host, std::move(port), std::move(server_name), std::move(service));
  PYRA_RETURN_IF_ERROR(server->impl_->Bind());
  return server;
}

uint16_t Server::port() const { return impl_->port; }

void Server::SetThreadStart(std::function<Status()> start) {
  impl_->thread_start = std::move(start);
}

void Server::SetLanes(std::vector<unsigned> limits, LaneOf lane_of) {
  impl_->shared.lanes.Configure(limits);
  impl_->shared.lane_of = std::move(lane_of);
  impl_->shared.pool = &impl_->pool;
}

namespace {

// A thread start's failure, whether it answered one or threw.
std::string runStart(const std::function<Status()>& start) {
  try {
    if (!start) return "";
    Status s = start();
    return s.ok() ? "" : s.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

Status Server::Start(unsigned threads) {
  Impl& impl = *impl_;
  std::lock_guard<std::mutex> lock(impl.stop_mutex);
  const unsigned count = threads != 0 ? threads : host::UsableCpus();
  // The network threads, then the lanes' pool; the threads that serve requests run the start.
  const bool lanes = !impl.shared.lanes.empty();
  const unsigned total = lanes ? 2 * count : count;
  // Shared: a thread may still be inside the gate when Start has returned.
  auto gate = std::make_shared<StartGate>();
  const std::function<Status()> start = impl.thread_start;
  impl.threads.reserve(total);
  for (unsigned i = 0; i < total; ++i) {
    const bool in_pool = i >= count;
    asio::io_context& runs = in_pool ? impl.pool : impl.ioc;
    const bool starts = !lanes || in_pool;
    auto run = [&runs, gate, start, starts, i, total] {
      if (gate->Failed()) return;  // no use preparing for a start that is given up
      if (std::string cause = starts ? runStart(start) : ""; !cause.empty()) {
        gate->Fail(fmt::format("server thread {} of {}: {}", i + 1, total, cause));
        return;
      }
      if (gate->Ready() && gate->WaitOpen()) runs.run();
    };
    try {
      impl.threads.emplace_back(run);
    } catch (const std::system_error& e) {
      // The host's process or task limit, typically.
      gate->Fail(fmt::format("cannot create server thread {} of {}: {}", i + 1, total,
                             e.code().message()));
      break;
    }
  }
  Status result;
  if (std::string failure = gate->WaitReady(impl.threads.size()); !failure.empty()) {
    result = Error("failed to start the server: " + failure);
  } else if (!impl.acceptor.is_open()) {
    result = impl.Bind();
  }
  gate->Open(result.ok());
  if (!result.ok()) {
    impl.JoinThreads();
    beast::error_code ignored;
    impl.acceptor.close(ignored);
  }
  return result;
}

void Server::Wait() {
  std::unique_lock<std::mutex> lock(impl_->wait_mutex);
  impl_->stopped_changed.wait(lock, [&] { return impl_->stopped; });
}

size_t Server::Shutdown(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> accepted = done->get_future();
  asio::post(impl.ioc, [&impl, done] {
    impl.StopAccepting();
    done->set_value();
  });
  if (accepted.wait_for(timeout) != std::future_status::ready) return 1;
  size_t unanswered = 0;
  {
    Connections& connections = *impl.shared.connections;
    std::unique_lock<std::mutex> lock(connections.mutex);
    connections.busy_changed.wait_for(lock, timeout, [&] { return connections.busy == 0; });
    unanswered = connections.busy;
  }
  if (unanswered == 0) Stop();
  return unanswered;
}

void Server::Stop() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> lock(impl_->stop_mutex);
    impl_->ioc.stop();
    impl_->pool.stop();  // a request it runs is served to its end
    impl_->JoinThreads();
    // Only now, with no thread left in the pool, is the acceptor ours alone.
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
  }
  std::lock_guard<std::mutex> lock(impl_->wait_mutex);
  impl_->stopped = true;
  impl_->stopped_changed.notify_all();
}

}  // namespace pyra::api
