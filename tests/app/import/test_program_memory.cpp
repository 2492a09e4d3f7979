#include <gtest/gtest.h>

#include "cgroup_fixture.h"
#include "import_limits.h"
#include "program_memory.h"

using namespace data_import;

namespace {

constexpr double MiB = double(1 << 20);

// Each layout a memory cgroup is met in: the v2 and v1 files, an ancestor
// that holds the tighter limit, a container whose own cgroup is the mount's
// root, a v1 memory controller beside the unified hierarchy, a limit of none,
// and files that hold no count.
TEST(ProgramMemory, ReadsTheCgroupLimitOfEveryLayout) {
  struct Case {
    const char* name;
    QByteArray membership;
    std::vector<std::pair<QString, QByteArray>> files;
    double limit, left;  // below 0: no limit
  };
  const QByteArray unlimitedV1 = "9223372036854771712\n";
  const Case cases[] = {
      {"v2 memory.max", "0::/user.slice/job\n",
       {{"cgroup.controllers", "memory\n"},
        {"user.slice/job/memory.max", "3221225472\n"},
        {"user.slice/job/memory.current", "1073741824\n"},
        {"user.slice/job/memory.stat", "anon 1\ninactive_file 268435456\nactive_file 5\n"}},
       3072 * MiB, 2304 * MiB},
      {"v2 with the tighter limit on an ancestor", "0::/a/b\n",
       {{"cgroup.controllers", "memory\n"},
        {"a/memory.max", "1073741824\n"},
        {"a/memory.current", "536870912\n"},
        {"a/b/memory.max", "max\n"},
        {"a/b/memory.current", "1024\n"}},
       1024 * MiB, 512 * MiB},
      {"v2 without a limit", "0::/a\n", {{"cgroup.controllers", "memory\n"}, {"a/memory.max", "max\n"}}, -1, -1},
      {"v1 memory.limit_in_bytes", "12:pids:/x\n4:memory:/jobs/42\n0::/\n",
       {{"memory/jobs/42/memory.limit_in_bytes", "2147483648\n"},
        {"memory/jobs/42/memory.usage_in_bytes", "1610612736\n"},
        {"memory/jobs/42/memory.stat", "cache 9\ninactive_file 99\ntotal_inactive_file 536870912\n"},
        {"memory/jobs/memory.limit_in_bytes", unlimitedV1},
        {"memory/memory.limit_in_bytes", unlimitedV1}},
       2048 * MiB, 1024 * MiB},
      {"v1 with the controller named among others", "4:cpu,memory:/a\n",
       {{"memory/a/memory.limit_in_bytes", "1048576000\n"}}, 1000 * MiB, 1000 * MiB},
      {"v1 without a limit", "4:memory:/a\n",
       {{"memory/a/memory.limit_in_bytes", unlimitedV1}, {"memory/memory.limit_in_bytes", unlimitedV1}}, -1, -1},
      {"a container: its cgroup is the mount's root", "4:memory:/docker/0123abcd\n",
       {{"memory/memory.limit_in_bytes", "4294967296\n"}, {"memory/memory.usage_in_bytes", "0\n"}},
       4096 * MiB, 4096 * MiB},
      {"unified beside v1 without a memory controller", "1:cpu:/\n0::/s\n",
       {{"unified/cgroup.controllers", "memory\n"}, {"unified/s/memory.max", "536870912\n"}}, 512 * MiB,
       512 * MiB},
      {"a cgroup holding more than its limit", "0::/s\n",
       {{"cgroup.controllers", ""}, {"s/memory.max", "1048576\n"}, {"s/memory.current", "2097152\n"}}, 1 * MiB, 0},
      {"files that hold no count", "0::/s\n",
       {{"cgroup.controllers", ""}, {"s/memory.max", "lots\n"}, {"memory.max", "-5\n"}}, -1, -1},
      {"no membership", "", {{"memory.max", "1048576\n"}}, -1, -1},
      {"a membership of other text", "garbage\n:::\n0:\n", {{"memory.max", "1048576\n"}}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgroupFixture fixture(c.membership, c.files);
    const CgroupMemory m = cgroup_memory(fixture.paths());
    EXPECT_EQ(m.limit, c.limit);
    EXPECT_EQ(m.left, c.left);
  }
}

// In a cgroup whose limit is below the machine's memory, every figure of the
// memory the program may take is the cgroup's: the limit, the room it has
// left, and the import's bound (half of the limit).
TEST(ProgramMemory, ACgroupLimitBoundsEveryFigure) {
  const double limit = std::min(512 * MiB, machine_memory_bytes() / 4);
  const CgroupFixture fixture("0::/job\n", {{"cgroup.controllers", "memory\n"},
                                            {"job/memory.max", QByteArray::number(qint64(limit))},
                                            {"job/memory.current", QByteArray::number(qint64(limit / 4))}});
  const ProgramMemory outside = program_memory(0, false);
  {
    const ProgramInCgroup in(fixture);
    const ProgramMemory usable = program_memory(0, false), left = program_memory(0, true);
    EXPECT_EQ(usable.bound, MemoryBound::Cgroup);
    EXPECT_EQ(usable.bytes, limit);
    EXPECT_EQ(usable.limit, limit);
    EXPECT_EQ(left.bound, MemoryBound::Cgroup);
    EXPECT_EQ(left.bytes, limit * 3 / 4);
    EXPECT_EQ(usable_memory_bytes(), limit);
    EXPECT_EQ(memory_left_bytes(), limit * 3 / 4);
    EXPECT_EQ(import_memory_bound(), limit / 2);
    EXPECT_FALSE(table_fits_in_memory(qint64(limit / 16) + 1, 0));  // 8 bytes a cell: more than half the limit
  }
  EXPECT_EQ(program_memory(0, false).bytes, outside.bytes);  // the process's own cgroup again
}

}  // namespace
