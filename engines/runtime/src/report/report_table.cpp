#include <velmora/runtime/report/report_table.h>

#include <cmath>
#include <cstring>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/arrays/scalar.h>
#include <velmora/runtime/report/fixed_text.h>

namespace velmora::runtime::report {

namespace {
// The plain text a cell's format may hold on either side of its number.
constexpr int kPlainRoom = 16;
}  // namespace

const Layout kComma{true, ",%12s", "\n%12s", ",%8.4f", ","};
const Layout kAligned{false, "%8s ", "\n   %8s ", "%8.4f ", "         "};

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

double round12(double v) { return round_half_away(v * 1e12) / 1e12; }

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

void TableWriter::cell(const char* format, Blank rule, double v, int r, int c) {
  if (is_blank(rule, v, r, c)) {
    put_text(out_, lay_.blank, std::strlen(lay_.blank));
    return;
  }
  FixedFormat f;
  char text[kFixedTextRoom + 2 * kPlainRoom];
  if (parse_fixed_format(format, &f) && f.before_length <= kPlainRoom && f.after_length <= kPlainRoom) {
    std::memcpy(text, f.before, size_t(f.before_length));
    const int n = fixed_text(v, f.width, f.precision, text + f.before_length);
    if (n > 0) {
      std::memcpy(text + f.before_length + n, f.after, size_t(f.after_length));
      put_text(out_, text, size_t(f.before_length + n + f.after_length));
      return;
    }
  }
  put(out_, format, printable(v));
}

void TableWriter::table(const char* title, const Names* cols, int ncols, const Names* rows,
                        int nrows, const Value& value, Blank rule, const char* cell_format,
                        const char* header_format, const char* row_format) {
  put(out_, "%s", title);
  for (int c = 0; c < ncols; ++c)
    put(out_, header_format ? header_format : lay_.header_cell, name_at(cols, c));
  for (int r = 0; r < nrows; ++r) {
    put(out_, row_format ? row_format : lay_.row_label, name_at(rows, r));
    for (int c = 0; c < ncols; ++c)
      cell(cell_format ? cell_format : lay_.cell, rule, value(r, c), r, c);
  }
}

void TableWriter::labelled_row(const char* comma_label, const char* aligned_lead,
                               const char* aligned_format, const char* aligned_label, int ncols,
                               const Value& value, Blank rule, const char* cell_format) {
  if (lay_.comma) {
    put(out_, "%s", comma_label);
  } else {
    put(out_, "%s", aligned_lead);
    put(out_, aligned_format, aligned_label);
  }
  for (int c = 0; c < ncols; ++c)
    cell(cell_format ? cell_format : lay_.cell, rule, value(0, c), 0, c);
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
  if (!base_path.empty()) {
    write_file(base_path + ".csv", [&](const TextSink& out) { write(out, kComma); });
    if (bootstrap_count == 0)
      write_file(base_path + ".txt", [&](const TextSink& out) { write(out, kAligned); });
  }
  if (progress_mode == 2.0) write(TextSink{1, true}, kAligned);
}

}  // namespace velmora::runtime::report
