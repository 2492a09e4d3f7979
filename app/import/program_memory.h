#pragma once
// The memory this program may take, in one place: the least of the machine's
// memory, the address space its limit (ulimit -v) leaves and the limit of the
// memory cgroup it runs in (a container, a systemd MemoryMax, a job
// scheduler's share of a shared machine). Every memory bound reads it.

#include <QString>

namespace data_import {

// Where this process's memory cgroup is read from: the file that names its
// cgroups and the folder the cgroup hierarchies are mounted at. A test points
// them at a fixture folder laid out as the mount.
struct CgroupPaths {
  QString membership = QStringLiteral("/proc/self/cgroup");
  QString root = QStringLiteral("/sys/fs/cgroup");
};
// The paths every later reading of the program's memory uses (process-wide).
void set_cgroup_paths(const CgroupPaths& paths);
CgroupPaths cgroup_paths();

// The tightest memory limit of a cgroup and its ancestors (v2 memory.max,
// v1 memory.limit_in_bytes), and the room that cgroup has left under it: the
// limit less what the cgroup holds, file pages it can drop not counted.
// `limit` is below 0 when no cgroup limits the memory.
struct CgroupMemory {
  double limit = -1;
  double left = -1;
};
CgroupMemory cgroup_memory(const CgroupPaths& paths);

enum class MemoryBound { Machine, AddressSpace, Cgroup };

struct ProgramMemory {
  double bytes = 0;  // what the program may take, or has left
  MemoryBound bound = MemoryBound::Machine;
  double limit = 0;  // the address-space or cgroup limit that gives `bytes`; 0 for the machine
};

// With `reserve` of the machine's memory kept for other programs (a limit of
// the process or its cgroup stands as it is). `left`: less what this process
// (and, for a cgroup, the cgroup) holds already.
ProgramMemory program_memory(double reserve, bool left);

// The machine's memory.
double machine_memory_bytes();

}  // namespace data_import
