// The writer pieces of the result reports: the two layouts, bounded reads of
// result arrays and name lists, and the tables, rows, rules and headings
// built from them. engine_basic's report and engine_higher_order's report are
// both written with these, so that the two stay alike to the byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <velmora/runtime/dyn_array.h>

#include "mg_records.h"
#include "mg_text_out.h"

namespace velmora::basic::report {

using runtime::DynArrayF64;

extern const char* const kRule96;
extern const char* const kRule36;

// Which values a table leaves blank.
enum class Blank { Zero, Nan, Upper, Diagonal, None };

bool is_blank(Blank rule, double v, int r, int c);

// R2(s) is compared with 0 after rounding to 12 decimals.
double round12(double v);

// The pieces that differ between the two layouts.
struct Layout {
  bool comma;
  const char* header_cell;  // one column name
  const char* row_label;    // line feed and one row name
  const char* cell;         // one number
  const char* blank;        // a cell left empty
};

extern const Layout kComma;
extern const Layout kAligned;

using Names = std::vector<std::string>;
using Value = std::function<double(int r, int c)>;

// Element (i, j) or (i, j, k), 1-based, of a result array; a position the
// array does not have reads as NaN, so a record of unexpected shape never
// leads the report outside its blocks.
double at(const DynArrayF64* a, int64_t i, int64_t j, int64_t k = 1);

// Group g's (0-based) own HTMT ratio of components r and c (0-based) out of
// the rows (i, j, value) of the HTMT table, NC = P(P-1)/2 rows per group:
// the value for r < c, 0 elsewhere.
double group_htmt(const DynArrayF64* table, int P, int g, int r, int c);

// Name k of a list; a list shorter than the model prints an empty name.
const char* name_at(const Names* names, int k);

// One layout into one sink.
class Writer {
 public:
  Writer(const MgTextSink& out, const Layout& lay) : out_(out), lay_(lay) {}

  const Layout& layout() const { return lay_; }
  const MgTextSink& sink() const { return out_; }

  void cell(const char* format, Blank rule, double v, int r, int c);

  // Title, header row of column names, then one labelled line per row.
  void table(const char* title, const Names* cols, int ncols, const Names* rows, int nrows,
             const Value& value, Blank rule, const char* cell_format = nullptr,
             const char* header_format = nullptr, const char* row_format = nullptr);

  // A one-line row under the columns of the table above it.
  void labelled_row(const char* comma_label, const char* aligned_lead, const char* aligned_format,
                    const char* aligned_label, int ncols, const Value& value, Blank rule,
                    const char* cell_format = nullptr);

  // The rule of equals signs or hyphens under a table's columns.
  void column_rule(int ncols);

  void long_rule();

  // The opening lines: convergence, counts and the fit indices.
  void head(const MgIniRecord& ini);

  // The lines that open one group's block when there are several groups.
  void group_header(double group_code, double group_size);

  // The whole report: the head, then per group its header (two groups or
  // more), its block and, in the aligned layout, a closing rule.
  void report(const MgIniRecord& ini, const double* group_codes, int group_count,
              const std::function<void(int g)>& group_block);

 private:
  MgTextSink out_;
  const Layout& lay_;
};

// Opens path, lets write fill it and frees the file slot again; a file that
// cannot be opened is skipped.
void write_file(const std::string& path, const std::function<void(const MgTextSink&)>& write);

// The outputs of one report: the comma layout in base + ".csv" whenever
// there is a base path, the aligned layout in base + ".txt" only for a run
// without bootstrap samples, and the aligned layout on standard output when
// progress_mode is 2.
void write_outputs(const std::string& base_path, double progress_mode, double bootstrap_count,
                   const std::function<void(const MgTextSink&, const Layout&)>& write);

}  // namespace velmora::basic::report
