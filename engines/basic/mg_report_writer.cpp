#include "mg_report_writer.h"

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/scalar.h>

namespace velmora::basic::report {

const char* const kRule96 =
    "------------------------------------------------------------------------------------------------";
const char* const kRule36 = "------------------------------------";

const Layout kComma{true, ",%12s", "\n%12s", ",%8.4f", ","};
const Layout kAligned{false, "%8s ", "\n   %8s ", "%8.4f ", "         "};

bool is_blank(Blank rule, double v, int r, int c) {
  switch (rule) {
    case Blank::Zero: return v == 0;
    case Blank::Nan: return runtime::is_nan(v);
    case Blank::Upper: return c < r;
    case Blank::Diagonal: return c == r;
    case Blank::None: return false;
  }
  return false;
}

double round12(double v) { return runtime::round_half_away(v * 1e12) / 1e12; }

double at(const DynArrayF64* a, int64_t i, int64_t j, int64_t k) {
  if (a == nullptr || i < 1 || j < 1 || k < 1) return std::nan("");
  const int64_t m = runtime::extent(a, 0), n = runtime::extent(a, 1), p = runtime::extent(a, 2);
  if (a->num_dimensions < 1 || i > m || j > n || k > p) return std::nan("");
  return a->data[(i - 1) + (j - 1) * m + (k - 1) * m * n];
}

double group_htmt(const DynArrayF64* t, int P, int g, int r, int c) {
  if (r >= c) return 0;
  const int NC = P * (P - 1) / 2;
  const int64_t first = int64_t(g) * NC;
  for (int64_t k = first; k < first + NC && k < runtime::rows(t); ++k)
    if (at(t, k + 1, 1) == r + 1 && at(t, k + 1, 2) == c + 1) return at(t, k + 1, 3);
  return 0;
}

const char* name_at(const Names* names, int k) {
  if (names == nullptr || k < 0 || k >= static_cast<int>(names->size())) return "";
  return (*names)[k].c_str();
}

void Writer::cell(const char* format, Blank rule, double v, int r, int c) {
  if (is_blank(rule, v, r, c)) mg_put(out_, "%s", lay_.blank);
  else mg_put(out_, format, mg_printable(v));
}

void Writer::table(const char* title, const Names* cols, int ncols, const Names* rows, int nrows,
                   const Value& value, Blank rule, const char* cell_format,
                   const char* header_format, const char* row_format) {
  mg_put(out_, "%s", title);
  for (int c = 0; c < ncols; ++c)
    mg_put(out_, header_format ? header_format : lay_.header_cell, name_at(cols, c));
  for (int r = 0; r < nrows; ++r) {
    mg_put(out_, row_format ? row_format : lay_.row_label, name_at(rows, r));
    for (int c = 0; c < ncols; ++c)
      cell(cell_format ? cell_format : lay_.cell, rule, value(r, c), r, c);
  }
}

void Writer::labelled_row(const char* comma_label, const char* aligned_lead,
                          const char* aligned_format, const char* aligned_label, int ncols,
                          const Value& value, Blank rule, const char* cell_format) {
  if (lay_.comma) {
    mg_put(out_, "%s", comma_label);
  } else {
    mg_put(out_, "%s", aligned_lead);
    mg_put(out_, aligned_format, aligned_label);
  }
  for (int c = 0; c < ncols; ++c)
    cell(cell_format ? cell_format : lay_.cell, rule, value(0, c), 0, c);
}

void Writer::column_rule(int ncols) {
  mg_put(out_, "%s", lay_.comma ? "\n" : "\n            ");
  for (int c = 0; c < ncols; ++c) {
    if (lay_.comma) mg_put(out_, ",%12s", "=============");
    else mg_put(out_, "%9s", "---------");
  }
}

void Writer::long_rule() { mg_put(out_, lay_.comma ? "\n%s" : "\n\n%s", kRule96); }

void Writer::head(const MgIniRecord& ini) {
  const bool comma = lay_.comma;
  mg_put(out_, "%s", comma ? "The results from the original sample\n"
                           : "\nThe results from the original sample\n");
  mg_put(out_, comma ? "%s\n" : "%s\n\n", kRule96);
  mg_put(out_,
         ini.converged
             ? " The ALS algorithm converged in %5.0f iterations (convergence criterion = %10.8g)\n"
             : " The ALS algorithm failed to converge in %5.0f iterations (convergence criterion = %10.8g)\n",
         mg_printable(ini.iterations), mg_printable(ini.tolerance));
  mg_put(out_, " Number of parameters = %5.0f \n", mg_printable(ini.parameter_count));
  double total = 0;
  for (int g = 0; g < ini.group_count && g < kMaxGroups; ++g) total += ini.group_sizes[g];
  mg_put(out_, " Sample size = %5.0f \n", mg_printable(total));
  mg_put(out_,
         comma ? " FIT,%7.5f\n AFIT,%7.5f\n GFI,%7.5f\n SRMR,%7.5f\n"
               : " FIT  = %6.4f\n AFIT = %6.4f\n GFI  = %6.4f\n SRMR = %6.4f\n",
         mg_printable(ini.FIT), mg_printable(ini.AFIT), mg_printable(ini.GFI),
         mg_printable(ini.SRMR));
  mg_put(out_, comma ? " FITm,%7.5f\n FITs,%7.5f\n" : " FITm = %6.4f\n FITs = %6.4f\n",
         mg_printable(ini.FITm), mg_printable(ini.FITs));
  mg_put(out_, comma ? "%s\n" : "\n%s\n", kRule96);
  mg_put(out_, "%s", kRule96);
}

void Writer::group_header(double group_code, double group_size) {
  mg_put(out_, "\n%s", kRule36);
  mg_put(out_, lay_.comma ? "\n group #,%6.2f\n" : "\n group #: %6.2f\n",
         mg_printable(group_code));
  mg_put(out_, lay_.comma ? " Sample size,%6.0f \n" : " Sample size = %6.0f \n",
         mg_printable(group_size));
  mg_put(out_, "%s", kRule36);
}

void Writer::report(const MgIniRecord& ini, const double* group_codes, int group_count,
                    const std::function<void(int g)>& group_block) {
  head(ini);
  for (int g = 0; g < group_count; ++g) {
    if (group_count >= 2) group_header(group_codes[g], g < kMaxGroups ? ini.group_sizes[g] : 0);
    group_block(g);
    if (!lay_.comma) mg_put(out_, "\n%s\n", kRule96);
  }
}

void write_file(const std::string& path, const std::function<void(const MgTextSink&)>& write) {
  const int8_t id = runtime::open_file_id(path);
  if (id < 0) return;
  write(MgTextSink{double(id), false});
  runtime::close_file_id(id);
}

void write_outputs(const std::string& base_path, double progress_mode, double bootstrap_count,
                   const std::function<void(const MgTextSink&, const Layout&)>& write) {
  if (!base_path.empty()) {
    write_file(base_path + ".csv", [&](const MgTextSink& out) { write(out, kComma); });
    if (bootstrap_count == 0)
      write_file(base_path + ".txt", [&](const MgTextSink& out) { write(out, kAligned); });
  }
  if (progress_mode == 2.0) write(MgTextSink{1, true}, kAligned);
}

}  // namespace velmora::basic::report
