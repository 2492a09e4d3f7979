/*
 * Prints the observed-sample record as text, in the comma or the aligned layout. A
 * MultilevelReport is built for one sink and one layout, and write() runs its sections in the
 * order in which they appear on paper. The sections pass small callbacks to the shared
 * TableWriter; these take 0-based row and column numbers and read the record through the 1-based
 * `at`. Apart from square roots of variances, rounding and the total of the group sizes, the
 * numbers are printed as the record holds them. The three public functions end in the same
 * write(), so both layouts share one sequence of sections.
 */
#include "ml_report.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/report/report_table.h>

namespace velmora::multilevel {

using namespace velmora::runtime;
using namespace velmora::runtime::report;

namespace {

const char* const kRule96 =
    "------------------------------------------------------------------------------------------------";

// Keeps references to the input and its Ini record and owns neither, so both must outlive the
// object. The public functions build it as a temporary and call write() at once.
class MultilevelReport {
 public:
  // Dereferences in.ini, which must therefore be set before a report is built.
  MultilevelReport(const TextSink& out, const Layout& lay, const MlReportInput& in)
      : w_(out, lay), out_(out), comma_(lay.comma), in_(in), s_(*in.ini) {}

  void write() {
    head();
    component_sections();
    loading_sections();
    path_sections();
    correlation_sections();
    if (!comma_) put(out_, "\n%s\n", kRule96);
  }

 private:
  // Both arguments are evaluated whatever the layout, so neither may have side effects.
  const char* pick(const char* comma, const char* aligned) const { return comma_ ? comma : aligned; }
  // Comma cells with a trailing blank.
  const char* trailing() const { return pick(",%8.4f ", "%8.4f "); }
  void long_rule() { put(out_, pick("\n%s", "\n\n%s"), kRule96); }

  void head() {
    // The clamp keeps the loops below inside group_sizes, which has kGroupSlots entries, and turns
    // a negative count into no group lines.
    const int32_t groups = std::clamp(in_.group_count, 0, int32_t(api::kGroupSlots));
    double fit[4];
    ml_pack_fit_values(s_.FIT, s_.AFIT, fit);
    // The total number of rows is the sum of the group sizes: groups of 120 and 80 rows give 200.
    const ReportHead h{s_.converged, s_.iterations, s_.tolerance, s_.parameter_count,
                       sum_run(s_.group_sizes, groups, SumOrder::Blocked),
                       fit[0], fit[1], fit[2], fit[3], s_.FITm, s_.FITs};
    write_head(out_, w_.layout(), h, [&] {
      for (int32_t g = 0; g < groups; ++g)
        put(out_, pick("    N(%6.2f) = %6.0f \n", "   N(%6.2f) = %6.0f \n"), printable(in_.group_codes[g]),
            printable(s_.group_sizes[g]));
    });
  }

  // Weights, the rows under them, measurement VIFs and HTMT.
  void component_sections() {
    const int P = in_.P, J = in_.J;
    w_.table(pick("\n W (Weights) = \n", "\n W (Weights) = \n            "), comp(), P, ind(), J,
             [&](int j, int k) { return at(s_.W, j + 1, k + 1); }, Blank::Zero);
    w_.column_rule(P);
    w_.labelled_row("\n PVE", "\n   ", "%8s ", "PVE", P, row_of(s_.AVE), Blank::Nan);
    w_.labelled_row("\n Alpha", "\n   ", "%8s ", "Alpha", P, row_of(s_.Alpha), Blank::Nan);
    w_.labelled_row("\n rho", "\n   ", "%8s ", "Rho", P, row_of(s_.rho), Blank::Nan, trailing());
    w_.labelled_row("\n Dimension", "\n  ", "%9s ", "Dimension", P, row_of(s_.Dimension), Blank::Nan,
                    pick(",%8.4f", "%8.0f "));
    vif_title("VIF (measurement model)");
    // The third index is fixed at 1, so the table shows the first page of the J x P x C array;
    // further pages stay in the record.
    w_.table("", comp(), P, ind(), J, [&](int j, int k) { return at(s_.vifm, j + 1, k + 1, 1); },
             Blank::Nan, trailing());
    w_.table(pick("\n\n HTMT = \n", "\n\n HTMT = \n            "), comp(), P, comp(), P,
             [&](int r, int k) { return at(s_.Matrix_HTMT, r + 1, k + 1); }, Blank::Zero, nullptr,
             nullptr, pick(nullptr, "\n    %8s"));
  }

  // Average loadings with R2(m), and their between-group deviations.
  void loading_sections() {
    const int P = in_.P, J = in_.J;
    const Layout& lay = w_.layout();
    long_rule();
    // Written cell by cell rather than through w_.table, because each indicator's row goes on
    // after the P loadings with a separator and its R2(m).
    put(out_, "%s", pick("\n Avg_C' (Average loadings) = \n", "\n Avg_C' (Average loadings) = \n            "));
    for (int k = 0; k < P; ++k) put(out_, lay.header_cell, name_at(comp(), k));
    put(out_, lay.header_cell, "||");
    put(out_, lay.header_cell, "R2(m)");
    for (int j = 0; j < J; ++j) {
      put(out_, lay.row_label, name_at(ind(), j));
      // C is stored P x J and printed with indicators as rows, hence the swapped indices. The
      // R2(m) cell below takes column number P, one past the last component.
      for (int k = 0; k < P; ++k) w_.cell(lay.cell, Blank::Zero, at(s_.C, k + 1, j + 1), j, k);
      put(out_, lay.header_cell, "||");
      w_.cell(lay.cell, Blank::Zero, at(s_.R2m, 1, j + 1), j, P);
    }
    w_.table(pick("\n\n Std(C') (Between-Group standard deviations of loadings) = \n",
                  "\n\n Std(C') (Between-group standard deviations of loadings) = \n            "),
             comp(), P, ind(), J, [&](int j, int k) { return std::sqrt(at(s_.var_c, k + 1, j + 1)); },
             Blank::Zero, nullptr, nullptr, pick(nullptr, "\n   %8s"));
  }

  // Average paths, R2(s), their deviations, f-squared and structural VIFs,
  // over the columns of B.
  void path_sections() {
    const int P = int(cols(s_.B.get()));
    long_rule();
    w_.table(pick("\n Avg_B = \n", "\n Avg_B (Average path coefficients) = \n            "), comp(), P,
             comp(), P, [&](int r, int k) { return at(s_.B, r + 1, k + 1); }, Blank::Zero, trailing(),
             pick(",%12s ", nullptr));
    w_.column_rule(P);
    w_.labelled_row("\n R2(s)", "\n   ", "%8s ", "R2(s)", P,
                    [&](int, int k) { return round12(at(s_.R2_s, 1, k + 1)); }, Blank::Zero);
    const char* std_b = "\n\n Std(B) (Between-group standard deviations of path coefficients) = \n";
    // The joined title is a temporary string; it lives until the end of this whole statement, so
    // the pointer from c_str() stays valid during the call. Kept in a variable beyond the
    // statement, it would dangle.
    w_.table(pick(std_b, (std::string(std_b) + "            ").c_str()), comp(), P, comp(), P,
             [&](int r, int k) { return std::sqrt(at(s_.var_b, r + 1, k + 1)); }, Blank::Zero);
    // Printed row r, column k is element (k, r) of fsquared, the transpose of how the path table
    // above reads B.
    w_.table(pick("\n\n f_squared for B = \n", "\n\n f_squared for B = \n            "), comp(), P, comp(),
             P, [&](int r, int k) { return at(s_.fsquared, k + 1, r + 1); }, Blank::Zero);
    vif_title("VIF (structural model)");
    w_.table("", comp(), P, comp(), P, [&](int r, int k) { return at(s_.VIFs, r + 1, k + 1, 1); },
             Blank::Nan, trailing());
  }

  void correlation_sections() {
    const int P = int(cols(s_.B.get())), J = in_.J;
    long_rule();
    w_.table(pick("\n Component correlations = \n", "\n Component correlations = \n            "), comp(), P,
             comp(), P, [&](int r, int k) { return at(s_.latentcorr, r + 1, k + 1); }, Blank::Upper);
    w_.table(pick("\n\n Correlations between indicators and components/factors = \n",
                  "\n\n Correlations between indicators and components = \n            "),
             comp(), in_.P, ind(), J, [&](int j, int k) { return at(s_.corZr, j + 1, k + 1); },
             Blank::None);
    w_.table(pick("\n\n Sample correlations (low) & Residual correlations (upper) = \n",
                  "\n\n Sample correlations (low) & Residual correlations (upper) = \n            "),
             ind(), J, ind(), J, [&](int j, int i) { return at(s_.corr_corres, j + 1, i + 1); },
             Blank::Diagonal, trailing());
  }

  // In the aligned layout the title is followed by a new line and twelve blanks, which take the
  // width of the row labels before the column headings. The table that follows is therefore called
  // with an empty title.
  void vif_title(const char* title) {
    if (comma_) put(out_, "\n\n %s\n", title);
    else put(out_, "\n\n%24s \n            ", title);
  }
  // The callback captures the array pointer by value and ignores the row number, as these arrays
  // have a single row. The array must live until the row is printed.
  Value row_of(const DynArrayF64* a) const {
    return [a](int, int k) { return at(a, 1, k + 1); };
  }
  const Names* comp() const { return in_.component_names; }
  const Names* ind() const { return in_.indicator_names; }

  TableWriter w_;
  TextSink out_;
  bool comma_;
  const MlReportInput& in_;
  const MlIniRecord& s_;
};

}  // namespace

void ml_pack_fit_values(double fit, double afit, double out[4]) {
  out[0] = fit;
  out[1] = afit;
  out[2] = out[3] = nan_value();
}

void ml_write_comma_layout(const TextSink& out, const MlReportInput& in) {
  MultilevelReport(out, kComma, in).write();
}

void ml_write_aligned_layout(const TextSink& out, const MlReportInput& in) {
  MultilevelReport(out, kAligned, in).write();
}

// The callback builds a fresh report for each sink and layout that write_outputs hands it.
// bootstrap_count must be set in the record by then, since the set-up leaves it NaN.
void ml_write_results(const std::string& result_base, double progress_mode, const MlReportInput& in) {
  write_outputs(result_base, progress_mode, in.ini->bootstrap_count,
                [&](const TextSink& out, const Layout& lay) { MultilevelReport(out, lay, in).write(); });
}

}  // namespace velmora::multilevel
