#include "ho2_report.h"

#include <velmora/runtime/engine_state.h>

#include "mg_report_writer.h"

namespace velmora::higher_order {

namespace {

using basic::MgIniRecord;
using basic::MgTextSink;
using basic::mg_put;
using namespace basic::report;

class Ho2Report {
 public:
  Ho2Report(const MgTextSink& out, const Layout& lay, const Ho2ReportInput& in)
      : w_(out, lay), out_(out), lay_(lay), in_(in), ini_(*in.ini) {}

  void write() {
    w_.report(ini_, in_.group_codes, in_.group_count, [this](int g) { group_block(g); });
  }

 private:
  void group_block(int g) {
    const bool comma = lay_.comma;
    const int P1 = in_.P1, NP = in_.NP, J = in_.J;
    const Names* ind = in_.indicator_names;
    const Names* con = in_.construct_names;
    const MgIniRecord& s = ini_;
    const int gJ = g * J, gP1 = g * P1, gNP = g * NP;
    const char* trail = comma ? ",%8.4f " : lay_.cell;  // comma cells with a trailing blank

    // The 1st-order weights and the rows under their columns.
    w_.table(comma ? "\n W1 (Weights for the 1st order components) = \n"
                   : "\n W1 (Weights for the 1st order components) = \n            ",
             con, P1, ind, J, [&](int j, int k) { return at(s.W, gJ + j + 1, gP1 + k + 1); },
             Blank::Zero);
    w_.column_rule(P1);
    w_.labelled_row("\n PVE", "\n   ", "%8s ", "PVE", P1,
                    [&](int, int k) { return at(s.AVE, g + 1, k + 1); }, Blank::Nan);
    w_.labelled_row("\n Alpha", "\n   ", "%8s ", "Alpha", P1,
                    [&](int, int k) { return at(s.Alpha, g + 1, k + 1); }, Blank::Nan);
    w_.labelled_row("\n rho", "\n   ", "%8s ", "Rho", P1,
                    [&](int, int k) { return at(s.rho, g + 1, k + 1); }, Blank::Nan, trail);
    w_.labelled_row("\n Dimension", "\n  ", "%9s ", "Dimension", P1,
                    [&](int, int k) { return at(s.Dimension, g + 1, k + 1); }, Blank::Nan,
                    comma ? ",%8.4f" : "%8.0f ");

    if (comma) mg_put(out_, "\n\n VIF (measurement model)\n");
    else mg_put(out_, "\n\n%24s \n            ", "VIF (measurement model)");
    w_.table("", con, P1, ind, J, [&](int j, int k) { return at(s.VIFm, j + 1, k + 1, g + 1); },
             Blank::Nan, trail);

    // Each group shows its own ratios, not the last group's matrix.
    w_.table(comma ? "\n\n HTMT = \n" : "\n\n HTMT = \n            ", con, P1, con, P1,
             [&](int r, int k) { return group_htmt(s.HTMT, P1, g, r, k); }, Blank::Zero,
             nullptr, nullptr, comma ? nullptr : "\n    %8s");

    // The 2nd-order weights: the columns of the 2nd-order components in the
    // group's block [identity, W2].
    const Names second = second_order_names();
    w_.table(comma ? "\n\n W2 (Weights for the 2nd order components)  = \n"
                   : "\n\n W2 (Weights for the 2nd order components) = \n            ",
             &second, NP - P1, con, P1,
             [&](int k, int h) { return at(in_.W2, gP1 + k + 1, gNP + P1 + h + 1); },
             Blank::Zero);
    w_.long_rule();

    // Loadings with the R2(m) column behind a separator.
    mg_put(out_, "%s", comma ? "\n C' (Loadings) = \n" : "\n C' (Loadings) = \n            ");
    for (int r = 0; r < NP; ++r) mg_put(out_, lay_.header_cell, name_at(con, r));
    mg_put(out_, lay_.header_cell, "||");
    mg_put(out_, lay_.header_cell, "R2(m)");
    for (int j = 0; j < J; ++j) {
      mg_put(out_, lay_.row_label, name_at(ind, j));
      for (int r = 0; r < NP; ++r)
        w_.cell(lay_.cell, Blank::Zero, at(s.C, gNP + r + 1, j + 1), j, r);
      mg_put(out_, lay_.header_cell, "||");
      w_.cell(lay_.cell, Blank::Zero, at(s.R2M, g + 1, j + 1), j, NP);
    }
    w_.long_rule();

    w_.table(comma ? "\n B (Path coefficients) = \n" : "\n B (Path coefficients) = \n            ",
             con, NP, con, NP, [&](int r, int k) { return at(s.B, gNP + r + 1, k + 1); },
             Blank::Zero, trail, comma ? ",%12s " : nullptr);
    w_.column_rule(NP);
    w_.labelled_row("\n R2(s)", "\n   ", "%8s ", "R2(s)", NP,
                    [&](int, int k) { return round12(at(s.R2_s, g + 1, k + 1)); },
                    Blank::Zero);

    w_.table(comma ? "\n\n f_squared for B = \n" : "\n\n f_squared for B = \n            ", con,
             NP, con, NP, [&](int r, int k) { return at(s.fsquared, k + 1, gNP + r + 1); },
             Blank::Zero);
    if (comma) mg_put(out_, "\n\n VIF (structural model)\n");
    else mg_put(out_, "\n\n%24s \n            ", "VIF (structural model)");
    w_.table("", con, NP, con, NP, [&](int r, int k) { return at(s.VIFs, r + 1, k + 1, g + 1); },
             Blank::Nan, trail);

    w_.long_rule();
    w_.table(comma ? "\n Component correlations = \n" : "\n Component correlations = \n            ",
             con, NP, con, NP,
             [&](int r, int k) { return at(s.latentcorr, gNP + r + 1, gNP + k + 1); },
             Blank::Upper);

    w_.table(comma ? "\n\n Correlations between indicators and components/factors = \n"
                   : "\n\n Correlations between indicators and components = \n            ",
             con, NP, ind, J, [&](int j, int k) { return at(s.corZr, gJ + j + 1, k + 1); },
             Blank::None);

    w_.table(comma ? "\n\n Sample correlations (low) & Residual correlations (upper) = \n"
                   : "\n\n Sample correlations (low) & Residual correlations (upper) = \n            ",
             ind, J, ind, J, [&](int j, int i) { return at(s.corr_corres, gJ + j + 1, i + 1); },
             Blank::Diagonal, trail);
  }

  // Names P1+1..NP of the construct list; missing ones stay empty.
  Names second_order_names() const {
    Names out;
    for (int r = in_.P1; r < in_.NP; ++r) out.emplace_back(name_at(in_.construct_names, r));
    return out;
  }

  Writer w_;
  MgTextSink out_;
  const Layout& lay_;
  const Ho2ReportInput& in_;
  const MgIniRecord& ini_;
};

// One layout of the report into the file at path.
void write_layout_file(const std::string& path, const Layout& lay, const Ho2ReportInput& in) {
  write_file(path, [&](const MgTextSink& out) { Ho2Report(out, lay, in).write(); });
}

}  // namespace

void ho2_write_comma_layout(const MgTextSink& out, const Ho2ReportInput& in) {
  Ho2Report(out, kComma, in).write();
}

void ho2_write_aligned_layout(const MgTextSink& out, const Ho2ReportInput& in) {
  Ho2Report(out, kAligned, in).write();
}

void ho2_write_results(const std::string& base_path, double progress_mode,
                       const Ho2ReportInput& in) {
  if (!base_path.empty()) {
    write_layout_file(base_path + ".csv", kComma, in);
    if (in.ini->bootstrap_count == 0) write_layout_file(base_path + ".txt", kAligned, in);
  }
  if (progress_mode == 2.0) ho2_write_aligned_layout(MgTextSink{1, true}, in);
}

}  // namespace velmora::higher_order
