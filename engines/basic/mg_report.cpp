#include "mg_report.h"

#include "mg_report_writer.h"

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/scalar.h>

namespace velmora::basic {


namespace {

using namespace report;

class BasicReport {
 public:
  BasicReport(const MgTextSink& out, const Layout& lay, const MgReportInput& in)
      : w_(out, lay), out_(out), lay_(lay), in_(in), ini_(*in.ini) {}

  void write() {
    w_.report(ini_, in_.group_codes, in_.group_count, [this](int g) { group_block(g); });
  }

 private:
  void group_block(int g) {
    const bool comma = lay_.comma;
    const int P = in_.P, J = in_.J;
    const Names* ind = in_.indicator_names;
    const Names* comp = in_.component_names;
    const MgIniRecord& s = ini_;
    const int gJ = g * J, gP = g * P;
    const char* trail = comma ? ",%8.4f " : lay_.cell;  // comma cells with a trailing blank

    // S1 weights, S2 rule, S3-S6 rows under the weight columns.
    w_.table(comma ? "\n W (Weights) = \n" : "\n W (Weights) = \n            ", comp, P, ind, J,
          [&](int j, int k) { return at(s.W, gJ + j + 1, gP + k + 1); }, Blank::Zero);
    w_.column_rule(P);
    w_.labelled_row("\n PVE", "\n   ", "%8s ", "PVE", P,
                 [&](int, int k) { return at(s.AVE, g + 1, k + 1); }, Blank::Nan);
    w_.labelled_row("\n Alpha", "\n   ", "%8s ", "Alpha", P,
                 [&](int, int k) { return at(s.Alpha, g + 1, k + 1); }, Blank::Nan);
    w_.labelled_row("\n rho", "\n   ", "%8s ", "Rho", P,
                 [&](int, int k) { return at(s.rho, g + 1, k + 1); }, Blank::Nan, trail);
    w_.labelled_row("\n Dimension", "\n  ", "%9s ", "Dimension", P,
                 [&](int, int k) { return at(s.Dimension, g + 1, k + 1); }, Blank::Nan,
                 comma ? ",%8.4f" : "%8.0f ");

    // S7 measurement VIF.
    if (comma) mg_put(out_, "\n\n VIF (measurement model)\n");
    else mg_put(out_, "\n\n%24s \n            ", "VIF (measurement model)");
    w_.table("", comp, P, ind, J, [&](int j, int k) { return at(s.VIFm, j + 1, k + 1, g + 1); },
          Blank::Nan, trail);

    // S8 HTMT of this group.
    w_.table(comma ? "\n\n HTMT = \n" : "\n\n HTMT = \n            ", comp, P, comp, P,
          [&](int r, int k) { return group_htmt(ini_.HTMT, in_.P, g, r, k); }, Blank::Zero, nullptr, nullptr,
          comma ? nullptr : "\n    %8s");
    w_.long_rule();

    // S10 loadings with the R2(m) column behind a separator.
    mg_put(out_, "%s", comma ? "\n C' (Loadings) = \n" : "\n C' (Loadings) = \n            ");
    for (int k = 0; k < P; ++k) mg_put(out_, lay_.header_cell, name_at(comp, k));
    mg_put(out_, lay_.header_cell, "||");
    mg_put(out_, lay_.header_cell, "R2(m)");
    for (int j = 0; j < J; ++j) {
      mg_put(out_, lay_.row_label, name_at(ind, j));
      for (int k = 0; k < P; ++k) w_.cell(lay_.cell, Blank::Zero, at(s.C, gP + k + 1, j + 1), j, k);
      mg_put(out_, lay_.header_cell, "||");
      w_.cell(lay_.cell, Blank::Zero, at(s.R2M, g + 1, j + 1), j, P);
    }
    w_.long_rule();

    // S12 paths, S13 rule and R2(s).
    w_.table(comma ? "\n B (Path coefficients) = \n" : "\n B (Path coefficients) = \n            ",
          comp, P, comp, P, [&](int r, int k) { return at(s.B, gP + r + 1, k + 1); },
          Blank::Zero, trail, comma ? ",%12s " : nullptr);
    w_.column_rule(P);
    w_.labelled_row("\n R2(s)", "\n   ", "%8s ", "R2(s)", P,
                 [&](int, int k) {
                   const double v = at(s.R2_s, g + 1, k + 1);
                   return round12(v);
                 },
                 Blank::Zero);

    // S14 f squared, S15 structural VIF.
    w_.table(comma ? "\n\n f_squared for B = \n" : "\n\n f_squared for B = \n            ", comp, P,
          comp, P, [&](int r, int k) { return at(s.fsquared, k + 1, gP + r + 1); },
          Blank::Zero);
    if (comma) mg_put(out_, "\n\n VIF (structural model)\n");
    else mg_put(out_, "\n\n%24s \n            ", "VIF (structural model)");
    w_.table("", comp, P, comp, P, [&](int r, int k) { return at(s.VIFs, r + 1, k + 1, g + 1); },
          Blank::Nan, trail);

    // S16 component correlations of this group's diagonal block.
    w_.long_rule();
    w_.table(comma ? "\n Component correlations = \n" : "\n Component correlations = \n            ",
          comp, P, comp, P,
          [&](int r, int k) { return at(s.latentcorr, gP + r + 1, gP + k + 1); }, Blank::Upper);

    // S17 indicator-component correlations.
    w_.table(comma ? "\n\n Correlations between indicators and components/factors = \n"
                : "\n\n Correlations between indicators and components = \n            ",
          comp, P, ind, J, [&](int j, int k) { return at(s.corZr, gJ + j + 1, k + 1); },
          Blank::None);

    // S18 sample (lower) and residual (upper) correlations.
    w_.table(comma ? "\n\n Sample correlations (low) & Residual correlations (upper) = \n"
                : "\n\n Sample correlations (low) & Residual correlations (upper) = \n            ",
          ind, J, ind, J, [&](int j, int i) { return at(s.corr_corres, gJ + j + 1, i + 1); },
          Blank::Diagonal, trail);
  }

  Writer w_;
  MgTextSink out_;
  const Layout& lay_;
  const MgReportInput& in_;
  const MgIniRecord& ini_;
};


// One layout of the report into the file at path.
void write_layout_file(const std::string& path, const Layout& lay, const MgReportInput& in) {
  write_file(path, [&](const MgTextSink& out) { BasicReport(out, lay, in).write(); });
}

}  // namespace

void mg_write_comma_layout(const MgTextSink& out, const MgReportInput& in) {
  BasicReport(out, kComma, in).write();
}

void mg_write_aligned_layout(const MgTextSink& out, const MgReportInput& in) {
  BasicReport(out, kAligned, in).write();
}

void mg_write_results(const std::string& base_path, double progress_mode,
                      const MgReportInput& in) {
  if (!base_path.empty()) {
    write_layout_file(base_path + ".csv", kComma, in);
    if (in.ini->bootstrap_count == 0) write_layout_file(base_path + ".txt", kAligned, in);
  }
  if (progress_mode == 2.0) mg_write_aligned_layout(MgTextSink{1, true}, in);
}

}  // namespace velmora::basic
