// The result report of the observed sample: the comma layout in
// result_base + ".csv", the aligned layout in result_base + ".txt" for a run
// without bootstrap samples, and the aligned layout on standard output in
// progress mode 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <velmora/runtime/report/text_sink.h>

#include "ml_records.h"

namespace velmora::multilevel {

// Everything one report prints, read only.
struct MlReportInput {
  const double* group_codes = nullptr;  // ascending, one per group
  int32_t group_count = 0;
  int32_t P = 0, J = 0;
  const std::vector<std::string>* indicator_names = nullptr;
  const std::vector<std::string>* component_names = nullptr;
  const MlIniRecord* ini = nullptr;
};

// The four values of the fit lines: FIT, AFIT, then NaN for GFI and SRMR,
// which this engine does not compute.
void ml_pack_fit_values(double fit, double afit, double out[4]);

// Writes the files (none for an empty base path) and the console copy.
// Every file slot it takes is freed before it returns; a file that cannot
// be opened is skipped.
void ml_write_results(const std::string& result_base, double progress_mode, const MlReportInput& in);

// One layout into one sink.
void ml_write_comma_layout(const runtime::TextSink& out, const MlReportInput& in);
void ml_write_aligned_layout(const runtime::TextSink& out, const MlReportInput& in);

}  // namespace velmora::multilevel
