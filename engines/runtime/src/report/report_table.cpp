/*
 * Writes result reports as text in two layouts, comma-separated and aligned, from the same calls.
 * write_outputs picks the destinations and runs the caller's callback for each; write_file opens a
 * file, holds back its flushing and closes it after the callback. For the report itself,
 * write_head prints the fit summary and TableWriter prints tables whose numbers come from a value
 * function. Its table and labelled_row gather their text in the shared member text_ and send it in
 * one call. Cell rows and columns count from 0, the indexes of at from 1.
 */
#include <velmora/runtime/report/report_table.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/arrays/scalar.h>
#include <velmora/runtime/report/fixed_text.h>

namespace velmora::runtime::report {

// The row label opens with the newline, so rows do not end in one. A blank cell is still a comma
// in the first layout, which keeps later columns in place, and nine spaces in the second, the
// width of "%8.4f ".
const Layout kComma{true, ",%12s", "\n%12s", ",%8.4f", ","};
const Layout kAligned{false, "%8s ", "\n   %8s ", "%8.4f ", "         "};

// Upper keeps the diagonal and what lies above it: row 2, column 1 is blank, row 1, column 2 is
// not.
bool is_blank(Blank rule, double v, int r, int c) {
  switch (rule) {
    case Blank::Zero: return v == 0;
    case Blank::Nan: return is_nan(v);
    case Blank::Upper: return c < r;
    case Blank::Diagonal: return c == r;
    case Blank::None: return false;
  }
  return false;
}

// Drops noise past the twelfth decimal: 0.30000000000000004 becomes 0.3.
double round12(double v) { return round_half_away(v * 1e12) / 1e12; }

// Columns lie one after another: in a 3 by 4 by 2 array, (2, 3, 2) is element 1 + 2 * 3 + 1 * 12 =
// 19. An index out of range gives NaN, which Blank::Nan then leaves blank.
double at(const DynArrayF64* a, int64_t i, int64_t j, int64_t k) {
  if (a == nullptr || i < 1 || j < 1 || k < 1) return std::nan("");
  const int64_t m = extent(a, 0), n = extent(a, 1), p = extent(a, 2);
  if (a->num_dimensions < 1 || i > m || j > n || k > p) return std::nan("");
  return a->data[(i - 1) + (j - 1) * m + (k - 1) * m * n];
}

const char* name_at(const Names* names, int k) {
  if (names == nullptr || k < 0 || k >= static_cast<int>(names->size())) return "";
  return (*names)[k].c_str();
}

namespace {

// Appends what printf writes for format and its arguments.
__attribute__((format(printf, 2, 3))) void append_format(std::string* text, const char* format, ...) {
  char room[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(room, sizeof room, format, args);
  va_end(args);
  if (n < 0) return;
  if (size_t(n) < sizeof room) {
    text->append(room, size_t(n));
    return;
  }
  // vsnprintf returned the full length although it cut the text, so 256 characters or more are
  // formed again in the string itself. The extra byte holds the terminator and is cut off
  // afterwards; args was used up by the first pass and has to be started anew.
  const size_t at = text->size();
  text->resize(at + size_t(n) + 1);
  va_start(args, format);
  std::vsnprintf(text->data() + at, size_t(n) + 1, format, args);
  va_end(args);
  text->resize(at + size_t(n));
}

}  // namespace

void TableWriter::append_cell(std::string* text, const char* format, Blank rule, double v, int r, int c) const {
  if (is_blank(rule, v, r, c)) {
    text->append(lay_.blank);
    return;
  }
  FixedFormat f;
  char number[kFixedTextRoom];
  // Simple formats such as ",%8.4f" skip printf: 0.5 becomes the comma, then "  0.5000", then an
  // empty tail. fixed_text returns 0 for a NaN, an infinity or a number too large for it, and
  // those take the printf path below.
  if (parse_fixed_format(format, &f)) {
    const int n = fixed_text(v, f.width, f.precision, number);
    if (n > 0) {
      text->append(f.before, size_t(f.before_length));
      text->append(number, size_t(n));
      text->append(f.after, size_t(f.after_length));
      return;
    }
  }
  append_format(text, format, printable(v));
}

void TableWriter::cell(const char* format, Blank rule, double v, int r, int c) {
  std::string text;  // its own: a table's piece may be in the making
  append_cell(&text, format, rule, v, r, c);
  put_text(out_, text.data(), text.size());
}

// A table goes to the sink as one piece: formed piece by piece it spent
// more in the stream's calls than in its numbers.
void TableWriter::table(const char* title, const Names* cols, int ncols, const Names* rows,
                        int nrows, const Value& value, Blank rule, const char* cell_format,
                        const char* header_format, const char* row_format) {
  // The value function must not call table or labelled_row on the same writer, as both clear
  // text_.
  text_.clear();
  text_.append(title);
  for (int c = 0; c < ncols; ++c)
    append_format(&text_, header_format ? header_format : lay_.header_cell, name_at(cols, c));
  for (int r = 0; r < nrows; ++r) {
    append_format(&text_, row_format ? row_format : lay_.row_label, name_at(rows, r));
    for (int c = 0; c < ncols; ++c)
      append_cell(&text_, cell_format ? cell_format : lay_.cell, rule, value(r, c), r, c);
  }
  put_text(out_, text_.data(), text_.size());
}

void TableWriter::labelled_row(const char* comma_label, const char* aligned_lead,
                               const char* aligned_format, const char* aligned_label, int ncols,
                               const Value& value, Blank rule, const char* cell_format) {
  text_.clear();
  if (lay_.comma) {
    text_.append(comma_label);
  } else {
    text_.append(aligned_lead);
    append_format(&text_, aligned_format, aligned_label);
  }
  // The row is passed as 0, so Blank::Upper blanks nothing here and Blank::Diagonal only the first
  // column.
  for (int c = 0; c < ncols; ++c)
    append_cell(&text_, cell_format ? cell_format : lay_.cell, rule, value(0, c), 0, c);
  put_text(out_, text_.data(), text_.size());
}

void TableWriter::column_rule(int ncols) {
  put(out_, "%s", lay_.comma ? "\n" : "\n            ");
  for (int c = 0; c < ncols; ++c) {
    if (lay_.comma) put(out_, ",%12s", "=============");
    else put(out_, "%9s", "---------");
  }
}

void write_head(const TextSink& out, const Layout& lay, const ReportHead& h,
                const std::function<void()>& after_sample_size,
                const std::function<void()>& after_fit) {
  static const char* const rule =
      "------------------------------------------------------------------------------------------------";
  const bool comma = lay.comma;
  put(out, "%s", comma ? "The results from the original sample\n" : "\nThe results from the original sample\n");
  put(out, comma ? "%s\n" : "%s\n\n", rule);
  put(out,
      h.converged
          ? " The ALS algorithm converged in %5.0f iterations (convergence criterion = %10.8g)\n"
          : " The ALS algorithm failed to converge in %5.0f iterations (convergence criterion = %10.8g)\n",
      printable(h.iterations), printable(h.tolerance));
  put(out, " Number of parameters = %5.0f \n", printable(h.parameter_count));
  put(out, " Sample size = %5.0f \n", printable(h.sample_size));
  if (after_sample_size) after_sample_size();
  put(out,
      comma ? " FIT,%7.5f\n AFIT,%7.5f\n GFI,%7.5f\n SRMR,%7.5f\n"
            : " FIT  = %6.4f\n AFIT = %6.4f\n GFI  = %6.4f\n SRMR = %6.4f\n",
      printable(h.FIT), printable(h.AFIT), printable(h.GFI), printable(h.SRMR));
  put(out, comma ? " FITm,%7.5f\n FITs,%7.5f\n" : " FITm = %6.4f\n FITs = %6.4f\n", printable(h.FITm),
      printable(h.FITs));
  if (after_fit) after_fit();
  put(out, comma ? "%s\n" : "\n%s\n", rule);
  // No newline follows the closing rule, so the next text has to bring its own, as the row labels
  // do.
  put(out, "%s", rule);
}

void write_file(const std::string& path, const std::function<void(const TextSink&)>& write) {
  const int8_t id = open_file_id(path);
  if (id < 0) return;
  // The report is read once it is whole, so it is written in one go.
  hold_file_id_text(id);
  write(TextSink{double(id), false});
  close_file_id(id);
}

void write_outputs(const std::string& base_path, double progress_mode, double bootstrap_count,
                   const std::function<void(const TextSink&, const Layout&)>& write) {
  // The callback can run up to three times, so it must be able to repeat the report. Any bootstrap
  // samples leave out the aligned file, while the console text depends on progress_mode alone.
  if (!base_path.empty()) {
    write_file(base_path + ".csv", [&](const TextSink& out) { write(out, kComma); });
    if (bootstrap_count == 0)
      write_file(base_path + ".txt", [&](const TextSink& out) { write(out, kAligned); });
  }
  if (progress_mode == 2.0) write(TextSink{1, true}, kAligned);
}

}  // namespace velmora::runtime::report
