// The writer of the result reports: the runtime's tables with the rules,
// headings and file rules of this engine's report. engine_basic's report
// and engine_higher_order's report are both written with it, so that the two
// stay alike to the byte.
#pragma once

#include <functional>
#include <string>

#include <velmora/runtime/dyn_array.h>
#include <velmora/runtime/report_table.h>
#include <velmora/runtime/text_sink.h>

#include "mg_records.h"

namespace velmora::basic::report {

using runtime::DynArrayF64;

extern const char* const kRule96;
extern const char* const kRule36;

// The table pieces are the runtime's.
using runtime::report::at;
using runtime::report::Blank;
using runtime::report::is_blank;
using runtime::report::kAligned;
using runtime::report::kComma;
using runtime::report::Layout;
using runtime::report::name_at;
using runtime::report::Names;
using runtime::report::round12;
using runtime::report::Value;
using runtime::TextSink;
using runtime::printable;
using runtime::put;

// Group g's (0-based) own HTMT ratio of components r and c (0-based) out of
// the rows (i, j, value) of the HTMT table, NC = P(P-1)/2 rows per group:
// the value for r < c, 0 elsewhere.
double group_htmt(const DynArrayF64* table, int P, int g, int r, int c);

// One layout into one sink.
class Writer : public runtime::report::TableWriter {
 public:
  using TableWriter::TableWriter;

  void long_rule();

  // The opening lines: convergence, counts and the fit indices, then what
  // after_fit adds (a penalized run's lambda lines) before the rules.
  void head(const MgIniRecord& ini, const std::function<void()>& after_fit = {});

  // The lines that open one group's block when there are several groups.
  void group_header(double group_code, double group_size);

  // The whole report: the head, then per group its header (two groups or
  // more), its block and, in the aligned layout, a closing rule.
  void report(const MgIniRecord& ini, const double* group_codes, int group_count,
              const std::function<void(int g)>& group_block,
              const std::function<void()>& after_fit = {});
};

// Opens path, lets write fill it and frees the file slot again; a file that
// cannot be opened is skipped.
void write_file(const std::string& path, const std::function<void(const TextSink&)>& write);

// The outputs of one report: the comma layout in base + ".csv" whenever
// there is a base path, the aligned layout in base + ".txt" only for a run
// without bootstrap samples, and the aligned layout on standard output when
// progress_mode is 2.
void write_outputs(const std::string& base_path, double progress_mode, double bootstrap_count,
                   const std::function<void(const TextSink&, const Layout&)>& write);

}  // namespace velmora::basic::report
