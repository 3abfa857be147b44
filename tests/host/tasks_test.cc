// The room the host's task limits leave the process, and the server threads that fit in it.
#include "host/tasks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/cgroup.h"

namespace pyra::host::testing {
namespace {

namespace fs = std::filesystem;

// A scratch folder laid out as a host's pids hierarchy, v1 (its own mount) and v2.
TEST(TasksTest, TheTightestPidsLimitOfTheCgroupAndItsParentsCounts) {
  const fs::path root = fs::temp_directory_path() / ("pyra-pids-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto pids = [](const fs::path& folder, const char* max, const char* current) {
    fs::create_directories(folder);
    if (max) std::ofstream(folder / "pids.max") << max << "\n";
    if (current) std::ofstream(folder / "pids.current") << current << "\n";
  };
  const fs::path v1 = root / "pids", v2 = root / "unified";
  pids(v1 / "system.slice", "100", "90");
  pids(v1 / "system.slice" / "service", "max", "12");
  pids(v1 / "user.slice" / "u", "64", "70");  // over its limit: no room at all
  pids(v2 / "ctr", "max", "3");
  pids(v2 / "small", "20", "5");
  pids(v2 / "half", "20", nullptr);  // no count: passed over
  const std::string mountinfo = fmt::format(
      "39 31 0:36 / {} rw,relatime - cgroup cgroup rw,pids\n"
      "41 31 0:38 / {} rw,relatime - cgroup2 cgroup2 rw\n",
      v1.string(), v2.string());
  struct Case {
    const char* proc_cgroup;
    int room;  // -1: no limit
  };
  const Case cases[] = {
      {"8:pids:/system.slice/service\n0::/ctr\n", 10},  // the parent's 100 less 90
      {"8:pids:/system.slice\n", 10},
      {"8:pids:/user.slice/u\n", 0},
      {"0::/small\n", 15},
      {"8:pids:/system.slice\n0::/small\n", 10},
      {"0::/ctr\n", -1},
      {"0::/half\n", -1},
      {"8:pids:/\n0::/\n", -1},
      {"8:cpu:/system.slice\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proc_cgroup);
    const TaskRoom room = PidsRoomIn(CgroupFolders(c.proc_cgroup, CgroupMounts(mountinfo), "pids"));
    EXPECT_EQ(room.room ? static_cast<int>(*room.room) : -1, c.room) << room.limit;
    if (room.room) {
      EXPECT_NE(room.limit.find("pids.max"), std::string::npos) << room.limit;
    }
  }
  fs::remove_all(root);
}

TEST(TasksTest, TheProcessLimitBindsOnlyTheUnprivileged) {
  EXPECT_EQ(ProcessLimitRoom(10, 4, false).room, uint64_t{6});
  EXPECT_EQ(ProcessLimitRoom(4, 9, false).room, uint64_t{0});
  EXPECT_FALSE(ProcessLimitRoom(10, 4, true).room);
  EXPECT_FALSE(ProcessLimitRoom(RLIM_INFINITY, 4, false).room);
  EXPECT_EQ(ProcessLimitRoom(10, 4, false).limit,
            "RLIMIT_NPROC 10 with 4 tasks of the user running");
  EXPECT_EQ(ProcessLimitRoom(10, 1, false).limit,
            "RLIMIT_NPROC 10 with 1 task of the user running");
  EXPECT_EQ(Tighter(ProcessLimitRoom(10, 4, false), TaskRoom{uint64_t{3}, "pids"}).limit, "pids");
  EXPECT_EQ(Tighter(TaskRoom{}, TaskRoom{uint64_t{3}, "pids"}).room, uint64_t{3});
  EXPECT_FALSE(Tighter(TaskRoom{}, TaskRoom{}).room);
}

// The pool is sized to what the room leaves beside the libraries' own threads, or the start
// stops when not even one server thread fits (or, asked for an exact number, not all).
TEST(TasksTest, TheServerThreadsFitTheRoomOrTheStartStops) {
  struct Case {
    unsigned wanted;
    bool exact;
    int room;     // -1: no limit
    int threads;  // -1: the start stops
  };
  const Case cases[] = {
      {8, false, -1, 8}, {8, false, 100, 8}, {8, false, 9, 8},  {8, false, 8, 7},
      {8, false, 3, 2},  {8, false, 2, 1},   {8, false, 1, -1}, {8, false, 0, -1},
      {8, true, 9, 8},   {8, true, 8, -1},   {1, true, 2, 1},   {1, true, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.wanted << (c.exact ? " exactly" : "") << " in " << c.room);
    const TaskRoom room =
        c.room < 0 ? TaskRoom{} : TaskRoom{static_cast<uint64_t>(c.room), "RLIMIT_NPROC 9"};
    Result<ThreadFit> fit = FitServerThreads(c.wanted, c.exact, 1, room);
    if (c.threads < 0) {
      ASSERT_FALSE(fit.ok());
      EXPECT_EQ(
          fit.message().rfind("failed to start the server: the task limit leaves room for ", 0), 0u)
          << fit.message();
      EXPECT_NE(fit.message().find("(RLIMIT_NPROC 9)"), std::string::npos) << fit.message();
      EXPECT_EQ(fit.message().find('\n'), std::string::npos);
      continue;
    }
    ASSERT_TRUE(fit.ok()) << fit.message();
    EXPECT_EQ(fit->threads, static_cast<unsigned>(c.threads));
    EXPECT_EQ(fit->reason.empty(), fit->threads == c.wanted) << fit->reason;
  }
  EXPECT_EQ(FitServerThreads(8, false, 1, TaskRoom{uint64_t{3}, "RLIMIT_NPROC 4"})->reason,
            "fewer than the 8 wanted: the task limit leaves room for 3 more tasks, 1 of them for "
            "the libraries' own threads; RLIMIT_NPROC 4");
  // Two tasks a server thread: 7 left, 1 for the libraries, room for 3 server threads.
  const Result<ThreadFit> paired =
      FitServerThreads(8, false, 1, TaskRoom{uint64_t{7}, "RLIMIT_NPROC 8"}, 2);
  ASSERT_TRUE(paired.ok()) << paired.message();
  EXPECT_EQ(paired->threads, 3u);
  EXPECT_FALSE(FitServerThreads(1, false, 1, TaskRoom{uint64_t{2}, "RLIMIT_NPROC 3"}, 2).ok());
  EXPECT_EQ(FitServerThreads(2, true, 1, TaskRoom{uint64_t{5}, "x"}, 2)->threads, 2u);
}

}  // namespace
}  // namespace pyra::host::testing
