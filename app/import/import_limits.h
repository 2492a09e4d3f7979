#pragma once
// What a data file may ask of this machine.

#include <QString>

namespace data_import {

// The message for a file whose table this machine cannot hold.
extern const QString kTooLargeMessage;

// The memory an import may take: half of usable_memory_bytes(). The table
// an import makes and what its reader holds on the way are both counted
// against it (read_budget.h).
double import_memory_bound();

// Whether a table of `cells` numbers, `missing` of them listed as missing
// values, fits into half of this machine's memory, or of the address space
// left to a process whose address space is limited, or of its cgroup's limit.
bool table_fits_in_memory(qint64 cells, qint64 missing);

// The memory this process may use (program_memory.h): the least of the
// machine's, the address space its limit leaves and its cgroup's limit.
double usable_memory_bytes();

// The same, less what this process already holds of the machine's memory.
double memory_left_bytes();

// The machine's memory that advice on large runs keeps for the rest of the
// machine: a quarter of it.
double machine_reserve_bytes();
// usable_memory_bytes and memory_left_bytes with `reserve` of the machine's
// memory kept back (an address-space or cgroup limit stands as it is).
double usable_memory_bytes(double reserve);
double memory_left_bytes(double reserve);

}  // namespace data_import
