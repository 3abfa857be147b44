// The CPUs the process may use: its affinity mask and the cgroup v1 and v2 CPU quotas; the
// cgroup folders those are read from.
#include "host/cpus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/cgroup.h"

namespace pyra::host::testing {
namespace {

namespace fs = std::filesystem;

TEST(CpusTest, AQuotaLeavesItsCeilingOfTheCpus) {
  struct Case {
    const char* cpu_max;
    unsigned cpus;
    unsigned usable;
  };
  const Case cases[] = {
      {"max 100000\n", 64, 64},    // no quota
      {"200000 100000\n", 64, 2},  // two CPUs' time per period
      {"150000 100000\n", 64, 2},  // one and a half: the threads of two keep it busy
      {"100001 100000", 64, 2},
      {"50000 100000\n", 64, 1},  // half a CPU still runs one thread
      {"1000 100000\n", 8, 1},
      {"800000 100000\n", 2, 2},  // the affinity mask is tighter
      {"", 8, 8},                 // nothing this reads as a quota limits nothing
      {"max", 8, 8},
      {"abc 100000\n", 8, 8},
      {"200000 0\n", 8, 8},
      {"-200000 100000\n", 8, 8},
      {"200000 100000 7\n", 8, 8},
      {"99999999999999999999 1", 8, 8},
      {"max 100000\n", 0, 1},  // never less than one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.cpu_max << "\" of " << c.cpus);
    EXPECT_EQ(CpusUnderQuota(c.cpu_max, c.cpus), c.usable);
  }
}

TEST(CpusTest, TheTightestQuotaOfTheCgroupAndItsParentsCounts) {
  const fs::path root = fs::temp_directory_path() / ("pyra-cgroup-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "system.slice" / "service.scope");
  std::ofstream(root / "system.slice" / "cpu.max") << "300000 100000\n";
  std::ofstream(root / "system.slice" / "service.scope" / "cpu.max") << "max 100000\n";
  fs::create_directories(root / "user.slice" / "inner");
  std::ofstream(root / "user.slice" / "inner" / "cpu.max") << "50000 100000\n";
  std::ofstream(root / "user.slice" / "cpu.max") << "max 100000\n";
  struct Case {
    const char* proc_cgroup;
    unsigned usable;  // of 8
  };
  const Case cases[] = {
      {"0::/system.slice/service.scope\n", 3},  // the parent's quota binds the child
      {"0::/system.slice\n", 3},
      {"0::/user.slice/inner\n", 1},
      {"0::/\n", 8},                 // the root has no cpu.max
      {"0::/not/there\n", 8},        // no such cgroup: nothing to read
      {"4:cpu:/system.slice\n", 8},  // cgroup v1 only
      {"", 8},
      {"12:memory:/x\n0::/system.slice/service.scope", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proc_cgroup);
    EXPECT_EQ(CpusUnderCgroupQuotas(c.proc_cgroup, root, 8), c.usable);
  }
  fs::remove_all(root);
}

TEST(CpusTest, AV1QuotaLeavesItsCeilingOfTheCpus) {
  struct Case {
    const char* quota;
    const char* period;
    unsigned cpus;
    unsigned usable;
  };
  const Case cases[] = {
      {"-1\n", "100000\n", 64, 64},     // no quota
      {"200000\n", "100000\n", 64, 2},  // two CPUs' time per period
      {"150000", "100000", 64, 2},
      {"50000\n", "100000\n", 64, 1},
      {"800000\n", "100000\n", 2, 2},  // the affinity mask is tighter
      {"", "100000", 8, 8},
      {"200000", "0", 8, 8},
      {"abc", "100000", 8, 8},
      {"200000 100000", "100000", 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.quota << " / " << c.period << " of " << c.cpus);
    EXPECT_EQ(CpusUnderV1Quota(c.quota, c.period, c.cpus), c.usable);
  }
}

TEST(CgroupTest, TheMountTableNamesEachHierarchyAndItsControllers) {
  const std::string mountinfo =
      "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup "
      "rw,cpu,cpuacct\n"
      "39 31 0:36 /docker/abc /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids\n"
      "41 31 0:38 / /sys/fs/cgroup/un\\040ified rw,relatime - cgroup2 cgroup2 rw\n"
      "50 22 8:1 / /data rw - ext4 /dev/sda1 rw\n";
  const std::vector<CgroupMount> mounts = CgroupMounts(mountinfo);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].point, "/sys/fs/cgroup/cpu,cpuacct");
  EXPECT_EQ(mounts[0].controllers, (std::vector<std::string>{"cpu", "cpuacct"}));
  EXPECT_FALSE(mounts[0].v2);
  EXPECT_EQ(mounts[1].root, "/docker/abc");
  EXPECT_EQ(mounts[1].controllers, (std::vector<std::string>{"pids"}));
  EXPECT_EQ(mounts[2].point, "/sys/fs/cgroup/un ified");
  EXPECT_TRUE(mounts[2].v2);
}

// A scratch folder laid out as a host with v1 controllers: the cpu hierarchy mounted whole,
// as this kind of host does, and as a container sees it (only its own cgroup mounted).
TEST(CpusTest, TheTightestV1QuotaOfTheCgroupAndItsParentsCounts) {
  const fs::path root =
      fs::temp_directory_path() / ("pyra-cgroup-v1-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path cpu = root / "cpu,cpuacct";
  auto quota = [](const fs::path& folder, const char* quota_us, const char* period_us) {
    fs::create_directories(folder);
    std::ofstream(folder / "cpu.cfs_quota_us") << quota_us << "\n";
    std::ofstream(folder / "cpu.cfs_period_us") << period_us << "\n";
  };
  quota(cpu, "-1", "100000");  // the root
  quota(cpu / "docker", "400000", "100000");
  quota(cpu / "docker" / "abc", "-1", "100000");
  quota(cpu / "docker" / "small", "150000", "100000");
  quota(cpu / "kubepods" / "pod1", "2000000", "100000");
  quota(cpu / "kubepods" / "pod1" / "ctr", "50000", "50000");
  const fs::path unified = root / "unified";
  fs::create_directories(unified / "docker" / "abc");
  std::ofstream(unified / "docker" / "abc" / "cpu.max") << "max 100000\n";
  const std::string mounted_whole = fmt::format(
      "32 31 0:29 / {} rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
      "41 31 0:38 / {} rw,relatime - cgroup2 cgroup2 rw\n",
      cpu.string(), unified.string());
  // A container's view: the hierarchy's cgroup /docker/small is what is mounted.
  const std::string mounted_own =
      fmt::format("32 31 0:29 /docker/small {} ro,relatime - cgroup cgroup rw,cpuacct,cpu\n",
                  (cpu / "docker" / "small").string());
  struct Case {
    const std::string& mountinfo;
    const char* proc_cgroup;
    unsigned usable;  // of 8
  };
  const Case cases[] = {
      {mounted_whole, "4:cpu,cpuacct:/docker/abc\n0::/docker/abc\n", 4},  // the parent binds
      {mounted_whole, "4:cpuacct,cpu:/docker/small\n", 2},
      {mounted_whole, "4:cpu,cpuacct:/kubepods/pod1/ctr\n", 1},
      {mounted_whole, "4:cpu,cpuacct:/kubepods/pod1\n", 8},  // 20 CPUs' time: the mask binds
      {mounted_whole, "4:cpu,cpuacct:/\n", 8},
      {mounted_whole, "4:cpu,cpuacct:/not/there\n", 8},
      {mounted_whole, "4:memory:/docker/abc\n", 8},  // no line of the cpu hierarchy
      {mounted_whole, "4:cpu,cpuacct:/docker/../../abc\n", 8},
      {mounted_own, "4:cpu,cpuacct:/docker/small\n", 2},
      {mounted_own, "4:cpu,cpuacct:/\n", 2},  // a cgroup namespace: the mount is the cgroup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.proc_cgroup << c.mountinfo);
    EXPECT_EQ(CpusUnderQuotasIn(CgroupFolders(c.proc_cgroup, CgroupMounts(c.mountinfo), "cpu"), 8),
              c.usable);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace pyra::host::testing
