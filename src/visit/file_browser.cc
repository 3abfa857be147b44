#include "visit/file_browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "storage/local_storage.h"

namespace pyra::visit {

namespace {

constexpr char kDefaultProgram[] = "xdg-open";

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's file, found as a shell would find it.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  const char* env = std::getenv("PATH");
  std::string_view search = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    size_t colon = search.find(':');
    std::string_view dir = search.substr(0, colon);
    std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

// The program as a failure names it: its file name, not where the host keeps it.
std::string shownProgram(const std::string& program) {
  size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// Starts the program as a grandchild that nobody waits for: the middle child ends at once
// and is reaped here, so no zombie stays behind and the program outlives nothing of ours.
// Only async-signal-safe calls happen between fork and exec.
Status startDetached(const std::string& program, const std::string& argument) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return Error(fmt::format("start {}: {}", shownProgram(program), std::strerror(errno)));
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string arg0 = program;
  std::string arg1 = argument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (null_fd >= 0) ::close(null_fd);
    return Error(fmt::format("start {}: {}", shownProgram(program), std::strerror(err)));
  }
  if (child == 0) {
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int err = errno;
        (void)!::write(pipe_fds[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    ::setsid();
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    // Nothing of the service (sockets, open files) may leak into the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(program.c_str(), argv);
    int err = errno;
    (void)!::write(pipe_fds[1], &err, sizeof err);
    ::_exit(127);
  }

  ::close(pipe_fds[1]);
  if (null_fd >= 0) ::close(null_fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; otherwise it brings the reason.
  int err = 0;
  ssize_t n;
  do {
    n = ::read(pipe_fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    return Error(fmt::format("start {}: {}", shownProgram(program), std::strerror(err)));
  }
  return Status();
}

}  // namespace

Status OpenFileBrowser(storage::Provider& provider, std::string_view folder) {
  storage::LocalStorage* local = provider.Local();
  if (local == nullptr) return Status();
  auto path = local->FolderPath(folder);
  if (!path.ok()) return path.error();

  const char* chosen = std::getenv("ZUNO_PYRA_FILE_BROWSER");
  if (chosen != nullptr && *chosen == '\0') return Status();
  std::string name = chosen != nullptr ? chosen : kDefaultProgram;
  auto program = findProgram(name);
  if (!program) {
    // A desktop without the usual opener is not a failure; a chosen program that is missing is.
    if (chosen == nullptr) return Status();
    return Error(fmt::format("start {}: executable file not found in $PATH", shownProgram(name)));
  }
  return startDetached(*program, *path);
}

}  // namespace pyra::visit
