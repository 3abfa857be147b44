#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::host {

// How many more tasks (threads or processes) this process may make, and the limit that
// says so.
struct TaskRoom {
  std::optional<uint64_t> room;  // absent: no limit binds
  std::string limit;             // with a room: which limit it is, in words, for the log
};

// The room the pids controller's limits leave in `folders` (a cgroup and its parents, see
// CgroupFolders): the least `pids.max` minus `pids.current` among them ("max" limits
// nothing; a folder without both files is passed over).
TaskRoom PidsRoomIn(const std::vector<std::filesystem::path>& folders);

// The room the soft RLIMIT_NPROC `limit` leaves a user who runs `running` tasks, or none
// when the limit is unlimited or does not bind (`privileged`: root, or the rights to exceed
// it, CAP_SYS_RESOURCE or CAP_SYS_ADMIN).
TaskRoom ProcessLimitRoom(uint64_t limit, uint64_t running, bool privileged);

// The tighter of two rooms.
TaskRoom Tighter(TaskRoom a, TaskRoom b);

// The server threads a start makes when it wants `wanted`, each taking `tasks_per_thread`
// tasks, and the libraries start `library_threads` of their own beside them, with `room`
// left: all of them when they fit;
// else, unless `exact`, as many as fit, with the reason for the log. The error (its text
// for standard error): not even one fits, or with `exact` not all.
struct ThreadFit {
  unsigned threads = 0;
  std::string reason;  // empty when all fit
};
Result<ThreadFit> FitServerThreads(unsigned wanted, bool exact, unsigned library_threads,
                                   const TaskRoom& room, unsigned tasks_per_thread = 1);

// What this process may still make: its user's RLIMIT_NPROC (every task of the user counts,
// in any process) and the pids limits of its cgroups, v1 and v2.
TaskRoom OwnTaskRoom();

}  // namespace pyra::host
