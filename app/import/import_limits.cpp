#include "import_limits.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>

#include "data_import.h"

namespace data_import {

const QString kTooLargeMessage = QStringLiteral("The data file is too large to import.");

namespace {
// Field `field` of /proc/self/statm in bytes: 0 the address space mapped, 1 the resident pages.
double own_bytes(int field, double page) {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return statm.readLine().split(' ').value(field).toDouble() * page;
}

// What a process limited in its address space (ulimit -v) may still map.
double address_space_left(double page) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return std::max(0.0, double(limit.rlim_cur) - own_bytes(0, page));
}

double page_bytes() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? double(page) : 4096;
}

double machine_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 4e9;
}
}  // namespace

double usable_memory_bytes() { return usable_memory_bytes(0); }
double memory_left_bytes() { return memory_left_bytes(0); }

double machine_reserve_bytes() { return machine_bytes() / 4; }

double usable_memory_bytes(double reserve) {
  double memory = std::max(0.0, machine_bytes() - reserve);
  const double left = address_space_left(page_bytes());
  if (left >= 0) memory = std::min(memory, left);
  return memory;
}

double memory_left_bytes(double reserve) {
  const double page = page_bytes();
  double memory = std::max(0.0, machine_bytes() - reserve - own_bytes(1, page));
  const double left = address_space_left(page);
  if (left >= 0) memory = std::min(memory, left);
  return memory;
}

double import_memory_bound() { return usable_memory_bytes() / 2; }

double address_space_bound_bytes(double reserve) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  const double left = address_space_left(page_bytes());
  return left < machine_bytes() - reserve ? double(limit.rlim_cur) : 0;
}

bool table_fits_in_memory(qint64 cells, qint64 missing) {
  const double needed = double(cells) * sizeof(double) + double(missing) * sizeof(MissingCell);
  return needed <= import_memory_bound();
}

}  // namespace data_import
