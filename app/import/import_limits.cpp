#include "import_limits.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>

#include "data_import.h"

namespace data_import {

const QString kTooLargeMessage = QStringLiteral("The data file is too large to import.");

namespace {
// What a process limited in its address space (ulimit -v) may still map.
double address_space_left(double page) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  QFile statm(QStringLiteral("/proc/self/statm"));
  double used = 0;
  if (statm.open(QIODevice::ReadOnly)) used = statm.readLine().split(' ').value(0).toDouble() * page;
  return std::max(0.0, double(limit.rlim_cur) - used);
}
}  // namespace

double usable_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  double memory = pages > 0 && page > 0 ? double(pages) * double(page) : 4e9;
  const double left = address_space_left(page > 0 ? double(page) : 4096);
  if (left >= 0) memory = std::min(memory, left);
  return memory;
}

bool table_fits_in_memory(qint64 cells, qint64 missing) {
  const double memory = usable_memory_bytes();
  const double needed = double(cells) * sizeof(double) + double(missing) * sizeof(MissingCell);
  return needed <= memory / 2;
}

}  // namespace data_import
