#include "mg_report.h"

#include <functional>

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/scalar.h>

namespace velmora::basic {


namespace {

const char* const kRule96 =
    "------------------------------------------------------------------------------------------------";
const char* const kRule36 = "------------------------------------";

// Which values a table leaves blank.
enum class Blank { Zero, Nan, Upper, Diagonal, None };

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

// R2(s) is compared with 0 after rounding to 12 decimals.
double round12(double v) { return runtime::round_half_away(v * 1e12) / 1e12; }

// The pieces that differ between the two layouts.
struct Layout {
  bool comma;
  const char* header_cell;  // one column name
  const char* row_label;    // line feed and one row name
  const char* cell;         // one number
  const char* blank;        // a cell left empty
};

const Layout kComma{true, ",%12s", "\n%12s", ",%8.4f", ","};
const Layout kAligned{false, "%8s ", "\n   %8s ", "%8.4f ", "         "};

using Names = std::vector<std::string>;

// Element (i, j) or (i, j, k), 1-based, of a result array; a position the
// array does not have reads as NaN, so a record of unexpected shape never
// leads the report outside its blocks.
double at(const DynArrayF64* a, int64_t i, int64_t j, int64_t k = 1) {
  if (a == nullptr || i < 1 || j < 1 || k < 1) return std::nan("");
  const int64_t m = runtime::extent(a, 0), n = runtime::extent(a, 1), p = runtime::extent(a, 2);
  if (a->num_dimensions < 1 || i > m || j > n || k > p) return std::nan("");
  return a->data[(i - 1) + (j - 1) * m + (k - 1) * m * n];
}
using Value = std::function<double(int r, int c)>;

// Name k of a list; a list shorter than the model prints an empty name.
const char* name_at(const Names* names, int k) {
  if (names == nullptr || k < 0 || k >= static_cast<int>(names->size())) return "";
  return (*names)[k].c_str();
}

class Writer {
 public:
  Writer(const MgTextSink& out, const Layout& lay, const MgReportInput& in)
      : out_(out), lay_(lay), in_(in), ini_(*in.ini) {}

  void write() {
    head();
    for (int g = 0; g < in_.group_count; ++g) {
      if (in_.group_count >= 2) group_header(g);
      group_block(g);
      if (!lay_.comma) mg_put(out_, "\n%s\n", kRule96);
    }
  }

 private:
  void cell(const char* format, Blank rule, double v, int r, int c) {
    if (is_blank(rule, v, r, c)) mg_put(out_, "%s", lay_.blank);
    else mg_put(out_, format, mg_printable(v));
  }

  // Title, header row of column names, then one labelled line per row.
  void table(const char* title, const Names* cols, int ncols, const Names* rows, int nrows,
             const Value& value, Blank rule, const char* cell_format = nullptr,
             const char* header_format = nullptr, const char* row_format = nullptr) {
    mg_put(out_, "%s", title);
    for (int c = 0; c < ncols; ++c)
      mg_put(out_, header_format ? header_format : lay_.header_cell, name_at(cols, c));
    for (int r = 0; r < nrows; ++r) {
      mg_put(out_, row_format ? row_format : lay_.row_label, name_at(rows, r));
      for (int c = 0; c < ncols; ++c)
        cell(cell_format ? cell_format : lay_.cell, rule, value(r, c), r, c);
    }
  }

  // A one-line row under the columns of the table above it.
  void labelled_row(const char* comma_label, const char* aligned_lead, const char* aligned_format,
                    const char* aligned_label, int ncols, const Value& value, Blank rule,
                    const char* cell_format = nullptr) {
    if (lay_.comma) {
      mg_put(out_, "%s", comma_label);
    } else {
      mg_put(out_, "%s", aligned_lead);
      mg_put(out_, aligned_format, aligned_label);
    }
    for (int c = 0; c < ncols; ++c)
      cell(cell_format ? cell_format : lay_.cell, rule, value(0, c), 0, c);
  }

  // The rule of equals signs or hyphens under a table's columns.
  void column_rule(int ncols) {
    mg_put(out_, "%s", lay_.comma ? "\n" : "\n            ");
    for (int c = 0; c < ncols; ++c) {
      if (lay_.comma) mg_put(out_, ",%12s", "=============");
      else mg_put(out_, "%9s", "---------");
    }
  }

  void long_rule() { mg_put(out_, lay_.comma ? "\n%s" : "\n\n%s", kRule96); }

  void head() {
    const bool comma = lay_.comma;
    mg_put(out_, "%s", comma ? "The results from the original sample\n"
                             : "\nThe results from the original sample\n");
    mg_put(out_, comma ? "%s\n" : "%s\n\n", kRule96);
    mg_put(out_,
           ini_.converged
               ? " The ALS algorithm converged in %5.0f iterations (convergence criterion = %10.8g)\n"
               : " The ALS algorithm failed to converge in %5.0f iterations (convergence criterion = %10.8g)\n",
           mg_printable(ini_.iterations), mg_printable(ini_.tolerance));
    mg_put(out_, " Number of parameters = %5.0f \n", mg_printable(ini_.parameter_count));
    double total = 0;
    for (int g = 0; g < ini_.group_count && g < kMaxGroups; ++g) total += ini_.group_sizes[g];
    mg_put(out_, " Sample size = %5.0f \n", mg_printable(total));
    mg_put(out_,
           comma ? " FIT,%7.5f\n AFIT,%7.5f\n GFI,%7.5f\n SRMR,%7.5f\n"
                 : " FIT  = %6.4f\n AFIT = %6.4f\n GFI  = %6.4f\n SRMR = %6.4f\n",
           mg_printable(ini_.FIT), mg_printable(ini_.AFIT), mg_printable(ini_.GFI),
           mg_printable(ini_.SRMR));
    mg_put(out_, comma ? " FITm,%7.5f\n FITs,%7.5f\n" : " FITm = %6.4f\n FITs = %6.4f\n",
           mg_printable(ini_.FITm), mg_printable(ini_.FITs));
    mg_put(out_, comma ? "%s\n" : "\n%s\n", kRule96);
    mg_put(out_, "%s", kRule96);
  }

  void group_header(int g) {
    mg_put(out_, "\n%s", kRule36);
    mg_put(out_, lay_.comma ? "\n group #,%6.2f\n" : "\n group #: %6.2f\n",
           mg_printable(in_.group_codes[g]));
    mg_put(out_, lay_.comma ? " Sample size,%6.0f \n" : " Sample size = %6.0f \n",
           mg_printable(g < kMaxGroups ? ini_.group_sizes[g] : 0));
    mg_put(out_, "%s", kRule36);
  }

  // Group g's own HTMT ratios as a matrix: (i, j) for i < j from the
  // group's rows of the HTMT table, 0 elsewhere.
  double htmt(int g, int r, int c) const {
    if (r >= c) return 0;
    const int P = in_.P;
    const int NC = P * (P - 1) / 2;
    const DynArrayF64* t = ini_.HTMT;
    const int64_t first = int64_t(g) * NC;
    for (int64_t k = first; k < first + NC && k < runtime::rows(t); ++k)
      if (at(t, k + 1, 1) == r + 1 && at(t, k + 1, 2) == c + 1) return at(t, k + 1, 3);
    return 0;
  }

  void group_block(int g) {
    const bool comma = lay_.comma;
    const int P = in_.P, J = in_.J;
    const Names* ind = in_.indicator_names;
    const Names* comp = in_.component_names;
    const MgIniRecord& s = ini_;
    const int gJ = g * J, gP = g * P;
    const char* trail = comma ? ",%8.4f " : lay_.cell;  // comma cells with a trailing blank

    // S1 weights, S2 rule, S3-S6 rows under the weight columns.
    table(comma ? "\n W (Weights) = \n" : "\n W (Weights) = \n            ", comp, P, ind, J,
          [&](int j, int k) { return at(s.W, gJ + j + 1, gP + k + 1); }, Blank::Zero);
    column_rule(P);
    labelled_row("\n PVE", "\n   ", "%8s ", "PVE", P,
                 [&](int, int k) { return at(s.AVE, g + 1, k + 1); }, Blank::Nan);
    labelled_row("\n Alpha", "\n   ", "%8s ", "Alpha", P,
                 [&](int, int k) { return at(s.Alpha, g + 1, k + 1); }, Blank::Nan);
    labelled_row("\n rho", "\n   ", "%8s ", "Rho", P,
                 [&](int, int k) { return at(s.rho, g + 1, k + 1); }, Blank::Nan, trail);
    labelled_row("\n Dimension", "\n  ", "%9s ", "Dimension", P,
                 [&](int, int k) { return at(s.Dimension, g + 1, k + 1); }, Blank::Nan,
                 comma ? ",%8.4f" : "%8.0f ");

    // S7 measurement VIF.
    if (comma) mg_put(out_, "\n\n VIF (measurement model)\n");
    else mg_put(out_, "\n\n%24s \n            ", "VIF (measurement model)");
    table("", comp, P, ind, J, [&](int j, int k) { return at(s.VIFm, j + 1, k + 1, g + 1); },
          Blank::Nan, trail);

    // S8 HTMT of this group.
    table(comma ? "\n\n HTMT = \n" : "\n\n HTMT = \n            ", comp, P, comp, P,
          [&](int r, int k) { return htmt(g, r, k); }, Blank::Zero, nullptr, nullptr,
          comma ? nullptr : "\n    %8s");
    long_rule();

    // S10 loadings with the R2(m) column behind a separator.
    mg_put(out_, "%s", comma ? "\n C' (Loadings) = \n" : "\n C' (Loadings) = \n            ");
    for (int k = 0; k < P; ++k) mg_put(out_, lay_.header_cell, name_at(comp, k));
    mg_put(out_, lay_.header_cell, "||");
    mg_put(out_, lay_.header_cell, "R2(m)");
    for (int j = 0; j < J; ++j) {
      mg_put(out_, lay_.row_label, name_at(ind, j));
      for (int k = 0; k < P; ++k) cell(lay_.cell, Blank::Zero, at(s.C, gP + k + 1, j + 1), j, k);
      mg_put(out_, lay_.header_cell, "||");
      cell(lay_.cell, Blank::Zero, at(s.R2M, g + 1, j + 1), j, P);
    }
    long_rule();

    // S12 paths, S13 rule and R2(s).
    table(comma ? "\n B (Path coefficients) = \n" : "\n B (Path coefficients) = \n            ",
          comp, P, comp, P, [&](int r, int k) { return at(s.B, gP + r + 1, k + 1); },
          Blank::Zero, trail, comma ? ",%12s " : nullptr);
    column_rule(P);
    labelled_row("\n R2(s)", "\n   ", "%8s ", "R2(s)", P,
                 [&](int, int k) {
                   const double v = at(s.R2_s, g + 1, k + 1);
                   return round12(v);
                 },
                 Blank::Zero);

    // S14 f squared, S15 structural VIF.
    table(comma ? "\n\n f_squared for B = \n" : "\n\n f_squared for B = \n            ", comp, P,
          comp, P, [&](int r, int k) { return at(s.fsquared, k + 1, gP + r + 1); },
          Blank::Zero);
    if (comma) mg_put(out_, "\n\n VIF (structural model)\n");
    else mg_put(out_, "\n\n%24s \n            ", "VIF (structural model)");
    table("", comp, P, comp, P, [&](int r, int k) { return at(s.VIFs, r + 1, k + 1, g + 1); },
          Blank::Nan, trail);

    // S16 component correlations of this group's diagonal block.
    long_rule();
    table(comma ? "\n Component correlations = \n" : "\n Component correlations = \n            ",
          comp, P, comp, P,
          [&](int r, int k) { return at(s.latentcorr, gP + r + 1, gP + k + 1); }, Blank::Upper);

    // S17 indicator-component correlations.
    table(comma ? "\n\n Correlations between indicators and components/factors = \n"
                : "\n\n Correlations between indicators and components = \n            ",
          comp, P, ind, J, [&](int j, int k) { return at(s.corZr, gJ + j + 1, k + 1); },
          Blank::None);

    // S18 sample (lower) and residual (upper) correlations.
    table(comma ? "\n\n Sample correlations (low) & Residual correlations (upper) = \n"
                : "\n\n Sample correlations (low) & Residual correlations (upper) = \n            ",
          ind, J, ind, J, [&](int j, int i) { return at(s.corr_corres, gJ + j + 1, i + 1); },
          Blank::Diagonal, trail);
  }

  MgTextSink out_;
  const Layout& lay_;
  const MgReportInput& in_;
  const MgIniRecord& ini_;
};


// Opens base + extension, writes one layout and frees the slot again.
void write_file(const std::string& path, const Layout& lay, const MgReportInput& in) {
  const int8_t id = runtime::open_file_id(path);
  if (id < 0) return;
  Writer(MgTextSink{double(id), false}, lay, in).write();
  runtime::close_file_id(id);
}

}  // namespace

void mg_write_comma_layout(const MgTextSink& out, const MgReportInput& in) {
  Writer(out, kComma, in).write();
}

void mg_write_aligned_layout(const MgTextSink& out, const MgReportInput& in) {
  Writer(out, kAligned, in).write();
}

void mg_write_results(const std::string& base_path, double progress_mode,
                      const MgReportInput& in) {
  if (!base_path.empty()) {
    write_file(base_path + ".csv", kComma, in);
    if (in.ini->bootstrap_count == 0) write_file(base_path + ".txt", kAligned, in);
  }
  if (progress_mode == 2.0) mg_write_aligned_layout(MgTextSink{1, true}, in);
}

}  // namespace velmora::basic
