#include "import_limits.h"

#include <unistd.h>

#include "data_import.h"

namespace data_import {

const QString kTooLargeMessage = QStringLiteral("The data file is too large to import.");

bool table_fits_in_memory(qint64 cells, qint64 missing) {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const double memory = pages > 0 && page > 0 ? double(pages) * double(page) : 4e9;
  const double needed = double(cells) * sizeof(double) + double(missing) * sizeof(MissingCell);
  return needed <= memory / 2;
}

}  // namespace data_import
