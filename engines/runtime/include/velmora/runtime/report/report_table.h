// The table pieces of the result reports: the two layouts, the rules for
// cells left blank, bounded reads of result arrays and name lists, and a
// writer of titled tables, labelled rows and column rules. An engine's
// report gives its own formats through the format arguments where they
// differ from the layout's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/report/text_sink.h>

namespace velmora::runtime::report {

// Which values a table leaves blank.
enum class Blank { Zero, Nan, Upper, Diagonal, None };

bool is_blank(Blank rule, double v, int r, int c);

// A value such as R2(s) compared with 0 after rounding to 12 decimals.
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

// Name k of a list; a list shorter than the model prints an empty name.
const char* name_at(const Names* names, int k);

// Tables of one layout into one sink.
class TableWriter {
 public:
  TableWriter(const TextSink& out, const Layout& lay) : out_(out), lay_(lay) {}

  const Layout& layout() const { return lay_; }
  const TextSink& sink() const { return out_; }

  // One number in format, or the layout's blank when the rule leaves it out.
  void cell(const char* format, Blank rule, double v, int r, int c);
  // The same text appended to `text`.
  void append_cell(std::string* text, const char* format, Blank rule, double v, int r, int c) const;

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

 protected:
  TextSink out_;
  const Layout& lay_;
  std::string text_;  // the piece being formed, its room kept from piece to piece
};

// The opening lines of an observed-sample report: title, convergence, the
// parameter count and sample size, then `after_sample_size` (an engine's
// own lines, if any), the fit indices and the two rules.
struct ReportHead {
  bool converged = false;
  double iterations = 0, tolerance = 0, parameter_count = 0, sample_size = 0;
  double FIT = 0, AFIT = 0, GFI = 0, SRMR = 0, FITm = 0, FITs = 0;
};
void write_head(const TextSink& out, const Layout& lay, const ReportHead& head,
                const std::function<void()>& after_sample_size = {},
                const std::function<void()>& after_fit = {});

// Opens path, lets write fill it and frees the file slot again; a file that
// cannot be opened is skipped. The text goes to the file a buffer at a
// time, not a write per piece.
void write_file(const std::string& path, const std::function<void(const TextSink&)>& write);

// The outputs of one report: the comma layout in base + ".csv" whenever
// there is a base path, the aligned layout in base + ".txt" only for a run
// without bootstrap samples, and the aligned layout on standard output when
// progress_mode is 2.
void write_outputs(const std::string& base_path, double progress_mode, double bootstrap_count,
                   const std::function<void(const TextSink&, const Layout&)>& write);

}  // namespace velmora::runtime::report
