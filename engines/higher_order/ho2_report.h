// The result report of a "2nd-order Components" run's observed sample: a
// comma layout written to base path + ".csv" and an aligned layout written to
// base path + ".txt" (only for a run without bootstrap samples) and, in
// console progress mode, to standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/report/text_sink.h>

#include "mg_records.h"

namespace velmora::higher_order {

// Everything one report prints, read only. The constructs of one group are
// the P1 1st-order components, then the NP - P1 2nd-order components.
struct Ho2ReportInput {
  const double* group_codes = nullptr;  // ascending, one per group
  int32_t group_count = 0;              // C
  int32_t P1 = 0, NP = 0, J = 0;
  const std::vector<std::string>* indicator_names = nullptr;
  const std::vector<std::string>* construct_names = nullptr;
  const basic::MgIniRecord* ini = nullptr;  // its W holds the 1st-order weights
  const runtime::DynArrayF64* W2 = nullptr;  // [P1*C, NP*C] blocks [identity, W2]
};

// Writes the files (none for an empty base path) and the console copy when
// progress_mode is 2. Every file slot it takes is freed before it returns;
// a file that cannot be opened is skipped.
void ho2_write_results(const std::string& base_path, double progress_mode,
                       const Ho2ReportInput& in);

// One layout into one sink; exposed so that a layout can be checked alone.
void ho2_write_comma_layout(const runtime::TextSink& out, const Ho2ReportInput& in);
void ho2_write_aligned_layout(const runtime::TextSink& out, const Ho2ReportInput& in);

}  // namespace velmora::higher_order
