// The result report of the observed sample: a comma layout written to
// base path + ".csv" and an aligned layout written to base path + ".txt"
// (only for a run without bootstrap samples) and, in console progress mode,
// to standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <velmora/runtime/report/text_sink.h>

#include "mg_records.h"
#include "mg_report_cv.h"

namespace velmora::basic {

// Everything one report prints, read only.
struct MgReportInput {
  const double* group_codes = nullptr;  // ascending, one per group
  int32_t group_count = 0;              // G
  int32_t P = 0, J = 0;
  const std::vector<std::string>* indicator_names = nullptr;
  const std::vector<std::string>* component_names = nullptr;
  const MgIniRecord* ini = nullptr;
  // A penalized run's cross-validation: lambda lines and tables; none otherwise.
  const MgCrossValidationReport* cv = nullptr;
  // A model with product terms: the NP structural variables (components,
  // then terms) and their names, for the paths and what is read over them;
  // none otherwise.
  int32_t NP = 0;
  const std::vector<std::string>* structural_names = nullptr;
};

// Writes the files (none for an empty base path) and the console copy when
// progress_mode is 2. Every file slot it takes is freed before it returns;
// a file that cannot be opened is skipped.
void mg_write_results(const std::string& base_path, double progress_mode,
                      const MgReportInput& in);

// One layout into one sink; exposed so that a layout can be checked alone.
void mg_write_comma_layout(const runtime::TextSink& out, const MgReportInput& in);
void mg_write_aligned_layout(const runtime::TextSink& out, const MgReportInput& in);

}  // namespace velmora::basic
