// The CPUs the process may use: its affinity mask and the cgroup v2 CPU quotas.
#include "api/cpus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pyra::api::testing {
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

}  // namespace
}  // namespace pyra::api::testing
