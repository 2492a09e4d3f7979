/*
 * Sets how much memory an import may take: program_memory supplies the usable and remaining
 * figures, and half of the usable one is the bound a table is tested against.
 */
#include "import_limits.h"

#include "data_import.h"
#include "program_memory.h"

namespace data_import {

const QString kTooLargeMessage = QStringLiteral("The data file is too large to import.");

double usable_memory_bytes() { return usable_memory_bytes(0); }
double memory_left_bytes() { return memory_left_bytes(0); }

double machine_reserve_bytes() { return machine_memory_bytes() / 4; }

double usable_memory_bytes(double reserve) { return program_memory(reserve, false).bytes; }
double memory_left_bytes(double reserve) { return program_memory(reserve, true).bytes; }

double import_memory_bound() { return usable_memory_bytes() / 2; }

bool table_fits_in_memory(qint64 cells, qint64 missing) {
  // Counts become doubles before multiplying, so a huge one cannot overflow 64 bits.
  const double needed = double(cells) * sizeof(double) + double(missing) * sizeof(MissingCell);
  return needed <= import_memory_bound();
}

}  // namespace data_import
