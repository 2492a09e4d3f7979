// The writer of the result reports: the runtime's tables with the rules,
// headings and file rules of this engine's report. engine_basic's report
// and engine_higher_order's report are both written with it, so that the two
// stay alike to the byte.
#pragma once

#include <functional>
#include <string>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/report/report_table.h>
#include <velmora/runtime/report/text_sink.h>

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

// The file rules of a report are the runtime's.
using runtime::report::write_file;
using runtime::report::write_outputs;

}  // namespace velmora::basic::report
