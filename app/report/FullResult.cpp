/*
 * Appends the detailed result tables to a report's list of texts, from the HTMT values to the
 * unique D^2 values. Sections read their stored arrays from the model's ini or table outputs, and
 * most hand perGroup a function that formats one group's part as a table. The order of the appends
 * is the order in the report. Which sections appear and how they are titled depends on the
 * analysis type, and the VIF tables also need a stored value.
 */
#include "FullResult.h"

#include "NumberText.h"
#include "OutputPlaces.h"
#include "ReportRows.h"
#include "ReportTemplates.h"

#include <cmath>

namespace {

const QString Arrow = QString::fromUtf8(" \u2194 ");

// Only an exact zero turns blank: 0.0004 goes on to t3, which shows it as zero. NaN does not equal
// zero, so it reaches t3 too.
QString orEmptyWhenZero(double x) { return x == 0 ? QString() : t3(x); }

// Writes the title once, then one table per group. The callback gets the 0-based k, while
// groupLine counts from 1, and a model with one group gets no group line.
template <typename Table>
void perGroup(const ReportModel& m, const QString& title, QStringList& out, Table table) {
  out << title;
  for (int k = 0; k < m.groups; ++k) {
    if (m.groups > 1) out << groupLine(m, k + 1);
    out << table(k);
  }
}

// Gives n texts whatever the length of the values: cell reads NaN past the end, so a short or
// missing row still fills its columns, and the form decides how NaN looks.
QStringList texts(const std::vector<double>& values, std::size_t n, QString (*form)(double)) {
  QStringList out;
  for (std::size_t i = 0; i < n; ++i) out << form(cell(values, i));
  return out;
}

void crossValidation(const ReportModel& m, QStringList& out) {
  if (m.type == AnalysisType::Interaction && m.penaltyType != 0) {
    const Rows cv = storedRows(m.ini, CrossValidationIni::cv_errors);
    // Errors are compared after rounding to 7 places, as many as the table shows, so among rows
    // with equal rounded errors the first takes the mark.
    const int mark = markedRow(cv, 3, true);
    TableRows rows;
    for (std::size_t i = 0; i < cv.size(); ++i)
      rows.push_back({t3(cell(cv[i], 2)), r7(cell(cv[i], 3)), int(i) == mark ? "v" : ""});
    out << "\nCross-validated prediction errors" << table1({"lambda_path", "prediction error", "min"}, rows);
  }
  if (m.type != AnalysisType::Regularized) return;
  if (m.penaltyType != 0) {
    const Rows cv = storedRows(m.ini, CrossValidationIni::cv_errors);
    // Here the unrounded errors are compared, so of two rows that show the same 7-place text, the
    // later one is marked if its stored error is smaller.
    const int mark = markedRow(cv, 3, false);
    TableRows rows;
    for (std::size_t i = 0; i < cv.size(); ++i)
      rows.push_back({r7(cell(cv[i], 0)), r7(cell(cv[i], 1)), r7(cell(cv[i], 2)), r7(cell(cv[i], 3)),
                      int(i) == mark ? "v" : ""});
    out << "\nCross-validated prediction errors"
        << table1({"lambda_weight", "lambda_loading", "lambda_path", "prediction error", "min"}, rows);
  }
  const char* penalties[] = {"lambda_weight", "lambda_loading", "lambda_path"};
  // Relies on the three average elements following each other in the order of the penalties array,
  // from cv_average_weight on. These tables are written for penalty type 0 too, unlike the one
  // above.
  for (int p = 0; p < 3; ++p) {
    const Rows avg = storedRows(m.ini, CrossValidationIni::cv_average_weight + p);
    const int mark = markedRow(avg, 1, true);
    TableRows rows;
    for (std::size_t i = 0; i < avg.size(); ++i)
      rows.push_back({t3(cell(avg[i], 0)), r7(cell(avg[i], 1)), int(i) == mark ? "v" : ""});
    out << QString("\nAverage prediction error per ") + penalties[p] << table1({penalties[p], "Value", "min"}, rows);
  }
}

}  // namespace

// The VIF array has its own element constant for each of these types. A new type with its own
// output layout needs a case here and in structuralVifElement; otherwise both read the vorn_mg_ini
// positions.
int measurementVifElement(int type) {
  namespace api = velmora::api;
  switch (type) {
    case AnalysisType::Interaction: return api::vorn_lint_ini::vif_measurement;
    case AnalysisType::Multilevel: return api::vorn_multilevel_ini::vif_measurement;
    case AnalysisType::Regularized: return api::vorn_reg_ini::vif_measurement;
    case AnalysisType::Ravod: return api::ravod_mg_ini::vif_measurement;
    case AnalysisType::SecondOrder: return api::vorn_ho2_ini::vif_measurement;
    default: return api::vorn_mg_ini::vif_measurement;
  }
}

int structuralVifElement(int type) {
  namespace api = velmora::api;
  switch (type) {
    case AnalysisType::Interaction: return api::vorn_lint_ini::vif_structural;
    case AnalysisType::Multilevel: return api::vorn_multilevel_ini::vif_structural;
    case AnalysisType::Regularized: return api::vorn_reg_ini::vif_structural;
    case AnalysisType::Ravod: return api::ravod_mg_ini::vif_structural;
    case AnalysisType::SecondOrder: return api::vorn_ho2_ini::vif_structural;
    default: return api::vorn_mg_ini::vif_structural;
  }
}

int markedRow(const Rows& rows, std::size_t c, bool rounded7) {
  int mark = -1;
  double best = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double x = cell(rows[i], c);
    // Rounding makes near ties equal: 0.12345671 followed by 0.12345668 both become 0.1234567, so
    // the first row keeps the mark. Unrounded, the second row would take it.
    if (rounded7) x = roundedNumber(x, 7);
    // A NaN error is never the least one; all NaN marks no row.
    if (std::isnan(x)) continue;
    // The test on mark lets the first number in whatever its size, so the starting best of 0 is
    // never compared.
    if (mark < 0 || x < best) {
      mark = int(i);
      best = x;
    }
  }
  return mark;
}

bool sliceHasValue(const std::vector<Rows>& slices, int s) {
  // A slice the array does not have counts as one without values, so a run with no stored VIF
  // array gets no VIF table.
  if (s < 0 || std::size_t(s) >= slices.size()) return false;
  for (const auto& row : slices[std::size_t(s)])
    for (double x : row)
      if (!std::isnan(x)) return true;
  return false;
}

void fullResultSections(const ReportModel& m, QStringList& out) {
  // n counts components and common factors together; ns can be larger, because the structural list
  // adds second-order components or interactions for those types.
  const int n = int(m.components.size()), ns = int(m.structural.size()), J = int(m.indicators.size());
  const QStringList corner{""};

  const Rows htmt = storedRows(m.table, TableElement::htmt);
  perGroup(m, "\nHTMT", out, [&](int k) {
    TableRows rows;
    for (const LabelledRow& r : htmtBlock(m, groupBlock(htmt, k, m.groups), Arrow))
      rows.push_back({r.label, t3(cell(r.row, 2))});
    return table_headless(rows);
  });

  const Rows pve = storedRows(m.ini, IniElement::ave), alpha = storedRows(m.ini, IniElement::alpha),
             rho = storedRows(m.ini, IniElement::rho), dim = storedRows(m.ini, IniElement::dimensionality);
  perGroup(m, "\nConstruct quality measures", out, [&](int k) {
    TableRows rows;
    rows.push_back(QStringList{m.type == AnalysisType::Ravod ? "PVE/AVE" : "PVE"} + texts(groupRow(pve, k), std::size_t(n), t3));
    rows.push_back(QStringList{"Alpha"} + texts(groupRow(alpha, k), std::size_t(n), t3));
    rows.push_back(QStringList{"Rho"} + texts(groupRow(rho, k), std::size_t(n), t3));
    rows.push_back(QStringList{"Dimensionality"} + texts(groupRow(dim, k), std::size_t(n), t3));
    return table1(corner + m.components, rows);
  });

  if (m.type != AnalysisType::Interaction && m.type != AnalysisType::Regularized) {
    const Rows fl = storedRows(m.ini, IniElement::fornell_larcker);
    perGroup(m, "\nFornell-Larcker criterion values", out, [&](int k) {
      const Rows block = diagonalBlock(fl, k, n);
      TableRows rows;
      for (int r = 0; r < n; ++r)
        rows.push_back(QStringList{m.components[r]} + texts(block[std::size_t(r)], std::size_t(n), orEmptyWhenZero));
      return table1(corner + m.components, rows);
    });
  }

  const Rows r2i = storedRows(m.ini, IniElement::indicator_r2);
  perGroup(m, "\nR squared values of indicators in measurement model", out, [&](int k) {
    return table1(m.indicators, {texts(groupRow(r2i, k), std::size_t(J), orEmptyWhenZero)});
  });
  const Rows r2s = storedRows(m.ini, IniElement::structural_r2);
  perGroup(m,
           m.type == AnalysisType::Ravod ? "\nR squared values of component/correlations in structural model"
                       : "\nR squared values of components in structural model",
           out, [&](int k) {
             const std::vector<double> row = groupRow(r2s, k);
             return table1(m.structural, {texts(row, row.size(), orEmptyWhenZero)});
           });

  // The last group decides for all: a value in its slice proves that the array has a slice for
  // every group, so indexing by k below stays in range. Values in earlier groups alone show no
  // table.
  const int last = m.groups - 1;
  const std::vector<Rows> vifM = storedSlices(m.ini, measurementVifElement(m.type));
  if (sliceHasValue(vifM, last)) {
    perGroup(m, "\nVIF (Measurement model)", out, [&](int k) {
      TableRows rows;
      for (int i = 0; i < J; ++i) {
        // Where the slice has fewer rows than there are indicators, the row becomes an empty
        // vector, whose cells read NaN and show blank.
        const std::vector<double> row = std::size_t(i) < vifM[std::size_t(k)].size() ? vifM[std::size_t(k)][std::size_t(i)]
                                                                                      : std::vector<double>{};
        rows.push_back(QStringList{m.indicators[i]} +
                       texts(row, std::size_t(n), [](double x) { return std::isnan(x) ? QString() : t3(x); }));
      }
      return table1_low(corner + m.components, rows, n + 1, "* VIF is calculated only for canonical components");
    });
  }
  const std::vector<Rows> vifS = storedSlices(m.ini, structuralVifElement(m.type));
  if (sliceHasValue(vifS, last)) {
    perGroup(m, "\nVIF (Structural model)", out, [&](int k) {
      TableRows rows;
      for (int i = 0; i < ns; ++i) {
        const std::vector<double> row = std::size_t(i) < vifS[std::size_t(k)].size() ? vifS[std::size_t(k)][std::size_t(i)]
                                                                                      : std::vector<double>{};
        // NaN shows as 0 in this table, while the measurement table above leaves it blank.
        rows.push_back(QStringList{m.structural[i]} +
                       texts(row, std::size_t(ns), [](double x) { return std::isnan(x) ? QString("0") : t3(x); }));
      }
      return table1(corner + m.structural, rows);
    });
  }

  const Rows f2 = storedRows(m.ini, IniElement::f_squared);
  perGroup(m, "\nF squared values", out, [&](int k) {
    TableRows rows;
    for (int r = 0; r < ns; ++r) {
      QStringList cells{m.structural[r]};
      for (int c = 0; c < ns; ++c) {
        // Stored transposed to the table: the first index is the table's column c, and the groups
        // lie side by side in the second. With ns = 3, group k = 1 and row r = 2 read position 1 *
        // 3 + 2 = 5.
        const double x = std::size_t(c) < f2.size() ? cell(f2[std::size_t(c)], std::size_t(k * ns + r)) : NAN;
        // Rounding comes first, so 0.0004 is blank here, where orEmptyWhenZero would show a zero.
        // NaN is not zero and still goes to t3.
        cells << (roundedNumber(x, 3) == 0 ? QString() : t3(x));
      }
      rows.push_back(cells);
    }
    return table1(corner + m.structural, rows);
  });

  if (m.type != AnalysisType::Ravod) {
    const QStringList names = m.type == AnalysisType::SecondOrder ? m.structural : m.components;
    const Rows means = storedRows(m.ini, IniElement::score_means),
               variances = storedRows(m.ini, IniElement::score_variances);
    perGroup(m, "\nUnstandardized component means", out, [&](int k) {
      const std::vector<double> row = groupRow(means, k);
      return table1(names, {texts(row, row.size(), t3)});
    });
    perGroup(m, "\nUnstandardized component variances", out, [&](int k) {
      const std::vector<double> row = groupRow(variances, k);
      return table1(names, {texts(row, row.size(), t3)});
    });
  }

  const Rows corr = storedRows(m.ini, IniElement::indicator_correlations);
  perGroup(m, "\nSample correlations (lower diagonal) & Residual correlations (upper diagonal)", out, [&](int k) {
    const Rows stack = groupBlock(corr, k, m.groups);
    TableRows rows;
    for (int i = 0; i < J; ++i) {
      const std::vector<double> row = groupRow(stack, i);
      rows.push_back(QStringList{m.indicators[i]} + texts(row, row.size(), t3));
    }
    return table1(corner + m.indicators, rows);
  });

  const QStringList with = m.type == AnalysisType::SecondOrder ? m.structural : m.components;
  const Rows ic = storedRows(m.ini, IniElement::indicator_component_correlations);
  perGroup(m,
           m.type == AnalysisType::Ravod ? "\nCorrelations between indicators and component/correlations"
                       : "\nCorrelations between indicators and components",
           out, [&](int k) {
             const Rows stack = groupBlock(ic, k, m.groups);
             TableRows rows;
             for (int i = 0; i < J; ++i)
               rows.push_back(QStringList{m.indicators[i]} + texts(groupRow(stack, i), std::size_t(with.size()), t3));
             return table1(corner + with, rows);
           });

  crossValidation(m, out);

  if (m.type == AnalysisType::Ravod) {
    QStringList header;
    // Common factors follow the components in the list, so starting at componentCount collects the
    // factors' indicators alone. With 3 components and 2 factors, n is 5 and f takes 3 and 4.
    for (int f = m.componentCount; f < n; ++f) header << m.members[std::size_t(f)];
    const Rows d2 = storedRows(m.ini, IntegratedIni::unique_d2);
    for (int k = 0; k < m.groups; ++k) {
      if (m.groups > 1) out << groupLine(m, k + 1);
      QStringList row;
      for (int i = 0; i < int(m.usedColumns.size()); ++i)
        if (header.contains(m.usedColumns[i])) row << t3(cell(groupRow(d2, i), std::size_t(k)));
      out << "\nUnique D^2" << table1(header, {row});
    }
  }
}
