#pragma once

// The service program started as a child process, with its standard output and error read
// as it writes them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

extern char** environ;

namespace pyra::api::testing {

struct ChildRun {
  int status = -1;  // exit status, -1 when ended by a signal
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts the binary with the test's environment minus the service's own variables, plus
  // the test's keys and `vars` (which win); through `wrapper` (a command that ends by running
  // the program given after it) when there is one.
  explicit Child(const std::map<std::string, std::string>& vars,
                 std::string binary = ZUNO_PYRA_BINARY, std::vector<std::string> wrapper = {}) {
    std::map<std::string, std::string> own = {
        {"ZUNO_PYRA_API_KEY", kKey}, {"ZUNO_PYRA_ENCRYPTION_KEY", TestConfig().App.EncryptionKey}};
    for (const auto& [name, value] : vars) own[name] = value;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v = *e;
      if (v.substr(0, 10) == "ZUNO_PYRA_" || v.substr(0, 12) == "ProgramData=") continue;
      // A variable given here replaces the test's own (getenv would find the first).
      if (own.count(std::string(v.substr(0, v.find('='))))) continue;
      env.emplace_back(v);
    }
    for (const auto& [name, value] : own) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    wrapper.push_back(binary);
    std::vector<char*> argv;
    for (auto& arg : wrapper) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads both streams until standard output holds `line_start` in a complete line (its
  // position returned) or the child closes them; 60 s at most.
  size_t ReadUntilLine(std::string_view line_start) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (size_t at = run_.out.find(line_start);
          at != std::string::npos && run_.out.find('\n', at) != std::string::npos) {
        return at;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
      if (!Pump(1000)) return std::string::npos;
    }
  }

  // One round of reading what the child wrote, waiting up to `timeout_ms`; false once both
  // streams are closed or polling fails.
  bool Pump(int timeout_ms) {
    if (!out_open_ && !err_open_) return false;
    pollfd fds[2] = {{out_open_ ? out_ : -1, POLLIN, 0}, {err_open_ ? err_ : -1, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) < 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run_.out : run_.err).append(buf, static_cast<size_t>(n));
      } else {
        (i == 0 ? out_open_ : err_open_) = false;
      }
    }
    return true;
  }

  // Whether the child is still running (not yet reaped by Wait).
  bool Running() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  ChildRun Wait() {
    ReadUntilLine(std::string(1, '\0'));  // everything, until the streams close
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run_;
  }

  void Kill() { ::kill(pid_, SIGTERM); }
  void Signal(int signo) { ::kill(pid_, signo); }
  const ChildRun& run() const { return run_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool out_open_ = true;
  bool err_open_ = true;
  ChildRun run_;
};

// Whether process `pid` holds a socket listening on TCP `port`. Decided by the socket's inode,
// not by asking the port: in a parallel test run another service may take a port this one
// announced and never bound.
inline bool ListensOn(pid_t pid, int port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
  }
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0 &&
        inodes.count(target.substr(8, target.size() - 9)) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace pyra::api::testing
