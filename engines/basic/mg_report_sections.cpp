/*
 * Lays out one group's part of the report by reading that group's blocks out of the stacked result
 * matrices. The component sections come first and the construct sections continue from the rule
 * before the loadings; both only read the record and send their text through the writer. Tables
 * are given as small functions from a 0-based row and column to a value, which add the group's
 * offset and the 1-based shift that at() takes.
 */
#include "mg_report_sections.h"

namespace velmora::basic::report {

void component_sections(Writer& w, const MgIniRecord& s, int g, int P, int J, const Names* comp,
                      const Names* ind, const char* comma_title, const char* aligned_title) {
  const bool comma = w.layout().comma;
  // Offsets of group g's blocks. With J = 5, P = 2 and g = 1 they are 5 and 2, so the group's
  // first weight is read at row 6, column 3 of W.
  const int gJ = g * J, gP = g * P;
  const char* trail = comma ? ",%8.4f " : w.layout().cell;  // comma cells with a trailing blank

  // S1 weights, S2 rule, S3-S6 rows under the weight columns.
  w.table(comma ? comma_title : aligned_title, comp, P, ind, J,
        [&](int j, int k) { return at(s.W, gJ + j + 1, gP + k + 1); }, Blank::Zero);
  w.column_rule(P);
  // This row and the three after it read matrices with one row per group, so g + 1 alone picks the
  // group and no block offset is added.
  w.labelled_row("\n PVE", "\n   ", "%8s ", "PVE", P,
               [&](int, int k) { return at(s.AVE, g + 1, k + 1); }, Blank::Nan);
  w.labelled_row("\n Alpha", "\n   ", "%8s ", "Alpha", P,
               [&](int, int k) { return at(s.Alpha, g + 1, k + 1); }, Blank::Nan);
  w.labelled_row("\n rho", "\n   ", "%8s ", "Rho", P,
               [&](int, int k) { return at(s.rho, g + 1, k + 1); }, Blank::Nan, trail);
  // The aligned layout shows the dimension without decimals, the comma layout with four: 3 against
  // 3.0000.
  w.labelled_row("\n Dimension", "\n  ", "%9s ", "Dimension", P,
               [&](int, int k) { return at(s.Dimension, g + 1, k + 1); }, Blank::Nan,
               comma ? ",%8.4f" : "%8.0f ");

  // S7 measurement VIF.
  if (comma) put(w.sink(), "\n\n VIF (measurement model)\n");
  else put(w.sink(), "\n\n%24s \n            ", "VIF (measurement model)");
  // The title is empty because the heading has just been written. Here the group is the third
  // index, so rows and columns take no offset.
  w.table("", comp, P, ind, J, [&](int j, int k) { return at(s.VIFm, j + 1, k + 1, g + 1); },
        Blank::Nan, trail);

  // S8 HTMT of this group.
  w.table(comma ? "\n\n HTMT = \n" : "\n\n HTMT = \n            ", comp, P, comp, P,
        [&](int r, int k) { return group_htmt(s.HTMT, P, g, r, k); }, Blank::Zero, nullptr, nullptr,
        comma ? nullptr : "\n    %8s");
}

void construct_sections(Writer& w, const MgIniRecord& s, int g, int P, int J, const Names* comp,
                      const Names* ind, int NP, const Names* structural) {
  const bool comma = w.layout().comma;
  const int gJ = g * J, gP = g * P;
  // Without a usable list of structural variables the paths run over the components themselves,
  // and gNP below then equals gP. With P = 3, NP = 5 and g = 1, the loadings start at row 4 of C
  // but the paths at row 6 of B.
  if (structural == nullptr || NP < P) {
    NP = P;
    structural = comp;
  }
  const int gNP = g * NP;
  const char* trail = comma ? ",%8.4f " : w.layout().cell;  // comma cells with a trailing blank

  w.long_rule();

  // S10 loadings with the R2(m) column behind a separator.
  put(w.sink(), "%s", comma ? "\n C' (Loadings) = \n" : "\n C' (Loadings) = \n            ");
  // Written cell by cell, since each row goes on past its P loadings with a separator and the
  // R2(m) value.
  for (int k = 0; k < P; ++k) put(w.sink(), w.layout().header_cell, name_at(comp, k));
  put(w.sink(), w.layout().header_cell, "||");
  put(w.sink(), w.layout().header_cell, "R2(m)");
  for (int j = 0; j < J; ++j) {
    put(w.sink(), w.layout().row_label, name_at(ind, j));
    // C keeps constructs in rows and indicators in columns, so the printed table is its transpose:
    // the indicator j of the line becomes the column index.
    for (int k = 0; k < P; ++k) w.cell(w.layout().cell, Blank::Zero, at(s.C, gP + k + 1, j + 1), j, k);
    put(w.sink(), w.layout().header_cell, "||");
    w.cell(w.layout().cell, Blank::Zero, at(s.R2M, g + 1, j + 1), j, P);
  }
  w.long_rule();

  // S12 paths, S13 rule and R2(s).
  w.table(comma ? "\n B (Path coefficients) = \n" : "\n B (Path coefficients) = \n            ",
        structural, NP, structural, NP, [&](int r, int k) { return at(s.B, gNP + r + 1, k + 1); },
        Blank::Zero, trail, comma ? ",%12s " : nullptr);
  w.column_rule(NP);
  w.labelled_row("\n R2(s)", "\n   ", "%8s ", "R2(s)", NP,
               [&](int, int k) {
                 // The blank rule sees what round12 returns, not the stored value.
                 const double v = at(s.R2_s, g + 1, k + 1);
                 return round12(v);
               },
               Blank::Zero);

  // S14 f squared, S15 structural VIF.
  w.table(comma ? "\n\n f_squared for B = \n" : "\n\n f_squared for B = \n            ",
        structural, NP, structural, NP, [&](int r, int k) { return at(s.fsquared, k + 1, gNP + r + 1); },
        Blank::Zero);
  if (comma) put(w.sink(), "\n\n VIF (structural model)\n");
  else put(w.sink(), "\n\n%24s \n            ", "VIF (structural model)");
  w.table("", structural, NP, structural, NP, [&](int r, int k) { return at(s.VIFs, r + 1, k + 1, g + 1); },
        Blank::Nan, trail);

  // S16 component correlations of this group's diagonal block.
  w.long_rule();
  w.table(comma ? "\n Component correlations = \n" : "\n Component correlations = \n            ",
        structural, NP, structural, NP,
        [&](int r, int k) { return at(s.latentcorr, gNP + r + 1, gNP + k + 1); }, Blank::Upper);

  // S17 indicator-component correlations.
  w.table(comma ? "\n\n Correlations between indicators and components/factors = \n"
              : "\n\n Correlations between indicators and components = \n            ",
        comp, P, ind, J, [&](int j, int k) { return at(s.corZr, gJ + j + 1, k + 1); },
        Blank::None);

  // S18 sample (lower) and residual (upper) correlations.
  w.table(comma ? "\n\n Sample correlations (low) & Residual correlations (upper) = \n"
              : "\n\n Sample correlations (low) & Residual correlations (upper) = \n            ",
        ind, J, ind, J, [&](int j, int i) { return at(s.corr_corres, gJ + j + 1, i + 1); },
        Blank::Diagonal, trail);
}

}  // namespace velmora::basic::report
