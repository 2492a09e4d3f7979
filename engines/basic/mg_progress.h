// Progress of one vorn_mg call: the progress text rewritten into Timer.txt
// (or printed on standard output), the checkpoint file cfunc_report.txt
// with its five marks, and the closing dimension lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mg_records.h"

namespace velmora::basic {

// Timing of one call, all in seconds.
struct MgProgress {
  double mode = 0;        // progress_mode: 1 progress file, 2 standard output
  std::string path;       // the progress file
  double t0 = 0;          // observed sample, from the clock start at set-up
  double t = 0;           // last reading during the bootstrap
  double t_last = 0;      // time of the last bootstrap text written
};

// After the observed sample: takes t0, restarts the clock and shows the
// observed-sample line. Nothing happens unless mode is above 0.
void mg_progress_observed(MgProgress* p);
// After bootstrap sample b of est: a new text when 5 s have passed since
// the last one.
void mg_progress_sample(MgProgress* p, int32_t b, uint16_t est);
// After the summaries: the final text with the sample pair (est, est).
void mg_progress_final(MgProgress* p, uint16_t est);

// The checkpoint file of the current folder, emptied at every call.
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
