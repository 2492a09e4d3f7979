// The checkpoint file cfunc_report.txt of one vorn_mg call with its five
// marks, and the closing dimension lines; the progress text itself is the
// runtime's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mg_records.h"

namespace velmora::basic {

// The checkpoint file of the current folder: from a call's first mark on it
// holds that call's marks alone; a call that writes none leaves it empty.
struct MgCheckpoint {
  std::FILE* stream = nullptr;
};
void mg_checkpoint_open(MgCheckpoint* c);
// Writes one mark such as "001\n"; nothing when the file could not be opened.
void mg_checkpoint_mark(MgCheckpoint* c, const char* mark);
void mg_checkpoint_close(MgCheckpoint* c);

// One line per reported result array, after the checkpoint file is closed.
void mg_print_dimensions(const MgRecords& rec);

}  // namespace velmora::basic
