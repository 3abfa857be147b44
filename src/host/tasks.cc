/*
 * Finds how many more tasks this process can start and fits the server's thread count into that
 * number. OwnTaskRoom collects the limits of the cgroups' pids files and of RLIMIT_NPROC, and
 * Tighter folds them into one TaskRoom, the form FitServerThreads turns into a thread count or an
 * error. Throughout, an absent room means no limit, while a room of 0 means nothing more can
 * start. The counts are read afresh at each call, so a room is only a snapshot.
 */
#include "host/tasks.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "host/cgroup.h"

namespace pyra::host {

namespace {

namespace fs = std::filesystem;

// Bit positions in the CapEff mask, numbered as in linux/capability.h.
constexpr int kCapSysAdmin = 21;
constexpr int kCapSysResource = 24;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// False for "max", a sign, an overflow or trailing text; 0 is accepted. After a false return
// `value` may still hold the digits parsed before the bad character.
bool number(std::string_view text, uint64_t* value, int base = 10) {
  text = trimmed(text);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value, base);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// The value of a "Name:\t..." line of a /proc/<pid>/status text.
std::string_view statusField(std::string_view status, std::string_view name) {
  for (size_t start = 0; start < status.size();) {
    size_t end = status.find('\n', start);
    if (end == std::string_view::npos) end = status.size();
    const std::string_view line = status.substr(start, end - start);
    // The strict size test keeps the index of the colon inside the line, and the colon keeps a
    // longer name with the same beginning from matching.
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == ':') {
      return trimmed(line.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return {};
}

// The tasks of every process whose real user is `uid`, as far as this process sees them.
uint64_t tasksOfUser(uid_t uid) {
  uint64_t tasks = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // A process that ends during the scan gives an empty text, so its Uid fails to parse and it is
    // passed over.
    const std::string status = ReadSmallFile(entry.path() / "status");
    const std::string_view uids = statusField(status, "Uid");
    uint64_t real = 0, threads = 0;
    // The Uid line lists the real, effective, saved and filesystem ids; the first is the one
    // wanted.
    if (!number(uids.substr(0, uids.find_first_of(" \t")), &real) || real != uid) continue;
    if (number(statusField(status, "Threads"), &threads)) tasks += threads;
  }
  return tasks;
}

// Whether the kernel lets this process pass RLIMIT_NPROC: its real user is root, or it has
// one of the rights that lift the limit.
bool exemptFromProcessLimit() {
  if (::getuid() == 0) return true;
  uint64_t caps = 0;
  // The view points into the temporary text, which lives only to the end of this condition, so it
  // is parsed here and not kept. An unreadable mask counts as no exemption.
  if (!number(statusField(ReadSmallFile("/proc/self/status"), "CapEff"), &caps, 16)) return false;
  return (caps >> kCapSysAdmin & 1) != 0 || (caps >> kCapSysResource & 1) != 0;
}

}  // namespace

TaskRoom PidsRoomIn(const std::vector<fs::path>& folders) {
  TaskRoom room;
  for (const fs::path& folder : folders) {
    bool max_found = false, current_found = false;
    const std::string max = ReadSmallFile(folder / "pids.max", &max_found);
    const std::string current = ReadSmallFile(folder / "pids.current", &current_found);
    uint64_t limit = 0, used = 0;
    if (!max_found || !current_found || !number(max, &limit) || !number(current, &used)) continue;
    // A limit can be set below the current count: 100 with 120 in use leaves 0, where the plain
    // unsigned difference would wrap to a huge room.
    const uint64_t left = limit > used ? limit - used : 0;
    room = Tighter(room, TaskRoom{left, fmt::format("pids.max {} of the cgroup {}, {} in use",
                                                    limit, folder.string(), used)});
  }
  return room;
}

TaskRoom ProcessLimitRoom(uint64_t limit, uint64_t running, bool privileged) {
  if (privileged || limit == RLIM_INFINITY) return TaskRoom{};
  return TaskRoom{limit > running ? limit - running : 0,
                  fmt::format("RLIMIT_NPROC {} with {} {} of the user running", limit, running,
                              running == 1 ? "task" : "tasks")};
}

TaskRoom Tighter(TaskRoom a, TaskRoom b) {
  if (!a.room) return b;
  if (!b.room) return a;
  // On a tie `a` stays, so the log names the limit found first.
  return *b.room < *a.room ? b : a;
}

namespace {

std::string moreTasks(uint64_t n) {
  return fmt::format("{} more {}", n, n == 1 ? "task" : "tasks");
}

}  // namespace

Result<ThreadFit> FitServerThreads(unsigned wanted, bool exact, unsigned library_threads,
                                   const TaskRoom& room, unsigned tasks_per_thread) {
  // At least 1, as it divides below; 64 bits keep the product with `wanted` from wrapping.
  const uint64_t per = std::max(tasks_per_thread, 1u);
  if (!room.room || *room.room >= per * wanted + library_threads) return ThreadFit{wanted, {}};
  const uint64_t left = *room.room;
  // With 10 left, 1 library thread and 2 tasks each, (10 - 1) / 2 gives 4 server threads.
  const uint64_t fit = left > library_threads ? (left - library_threads) / per : 0;
  const unsigned needed = exact ? wanted : 1;
  if (fit < needed) {
    return Error(fmt::format(
        "failed to start the server: the task limit leaves room for {}, too few for {} "
        "server {}{} and the {} the libraries start ({})",
        moreTasks(left), needed, needed == 1 ? "thread" : "threads",
        per == 1 ? "" : fmt::format(" ({} tasks each)", per), library_threads, room.limit));
  }
  const auto threads = static_cast<unsigned>(std::min<uint64_t>(fit, wanted));
  return ThreadFit{
      threads,
      fmt::format("fewer than the {} wanted: the task limit leaves room for {}, {} of "
                  "them for the libraries' own threads{}; {}",
                  wanted, moreTasks(left), library_threads,
                  per == 1 ? "" : fmt::format(", {} for each server thread", per), room.limit)};
}

TaskRoom OwnTaskRoom() {
  TaskRoom room = PidsRoomIn(OwnCgroupFolders("pids"));
  rlimit nproc{};
  if (::getrlimit(RLIMIT_NPROC, &nproc) == 0 && nproc.rlim_cur != RLIM_INFINITY) {
    const bool exempt = exemptFromProcessLimit();
    // The walk through /proc is spared when the limit does not bind.
    const uint64_t running = exempt ? 0 : tasksOfUser(::getuid());
    room = Tighter(room, ProcessLimitRoom(nproc.rlim_cur, running, exempt));
  }
  return room;
}

}  // namespace pyra::host
