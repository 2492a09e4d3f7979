/*
 * Builds the CSV text of one model's results and saves it. PRINTCSV reads a ReportModel from the
 * databases, and buildResultCsv joins the run header and the result sections. Each section fetches
 * a stored table, cuts out a group's part with the ReportRows helpers and formats it, mostly
 * through perGroup. All pieces append to one string, so the order of the code is the order of the
 * file. Names pass through csvField before they are joined with commas.
 */
#include "ResultCsv.h"

#include "AppConstants.h"
#include "FitMeasures.h"
#include "FullResult.h"
#include "Helpers.h"
#include "NumberText.h"
#include "OutputPlaces.h"
#include "ReportRows.h"

#include <QSaveFile>

#include <cmath>
#include <iostream>

namespace {

const QString EstimateHeader = ",Estimate,SE,95%CI(L),95%CI(U)\n";
const QString PathHeader = ",,Estimate,SE,95%CI(L),95%CI(U)\n";

// k counts from 1 here, while the `lines` callbacks of perGroup count from 0.
QString csvGroupLine(const ReportModel& m, int k, bool comma) { return groupLine(m, k) + (comma ? ",\n" : "\n"); }

// Title once, then per group (more than one) its group line and its lines.
template <typename Lines>
void perGroup(const ReportModel& m, int groups, const QString& title, QString& out, Lines lines,
              bool commaGroupLine = false) {
  out += title;
  for (int k = 0; k < groups; ++k) {
    if (groups > 1) out += csvGroupLine(m, k + 1, commaGroupLine);
    out += lines(k);
  }
}

// Estimate, SE and interval of a stored row; without a converged bootstrap
// sample, or for an estimate that is not finite, the last three are empty.
QString fourValues(const ReportModel& m, const std::vector<double>& row, QString (*form)(double)) {
  // Columns 3 to 6 hold the estimate, SE and the two bounds. Fields left empty keep their commas,
  // so an estimate x without intervals gives "x,,,," and later columns stay in place.
  const bool intervals = hasIntervals(m) && std::isfinite(cell(row, 3));
  QString out;
  for (std::size_t c = 3; c <= 6; ++c) out += (c == 3 || intervals ? form(cell(row, c)) : QString()) + ",";
  return out;
}

QString estimateLines(const ReportModel& m, const std::vector<LabelledRow>& rows, QString (*form)(double) = r7) {
  QString out = EstimateHeader;
  for (const LabelledRow& r : rows)
    out += r.title ? csvField(r.label) + "\n" : csvField(r.label) + "," + fourValues(m, r.row, form) + "\n";
  return out;
}

// ",A,B" with a leading empty cell, "A,B," with trailing commas, ",A,B," with both.
QString nameHeader(const QStringList& names, bool leadingEmpty, bool trailingComma) {
  QStringList fields;
  for (const QString& n : names) fields << csvField(n);
  // The trailing comma matches value lines made by valuesWithCommas, which also end in one. An
  // empty list gets none.
  return (leadingEmpty ? "," : "") + fields.join(",") + (trailingComma && !fields.isEmpty() ? "," : "") + "\n";
}

QString valuesWithCommas(const std::vector<double>& row, std::size_t n) {
  QString out;
  // n sets the number of fields whatever the length of the row, so a caller can keep values under
  // a header of n names.
  for (std::size_t i = 0; i < n; ++i) out += r7(cell(row, i)) + ",";
  return out;
}

void header(const ReportModel& m, const RunRecord& run, QString& out) {
  // The report's header lines, each with the file's spacing.
  const QStringList lines = reportHeader(m, run);
  out += "Model Number : " + QString::number(m.position + 1) + "\n\n";
  out += lines[2] + "\n";
  out += "Execution Date : " + run.executionDate + "\n";
  out += "Number of bootstrap samples : " + QString::number(m.nbt) + "\n\n";
  const bool timed = run.progress.size() > 3;
  // The wanted line stands at index 5 when the run has timing entries and at 3 otherwise. These
  // positions, like index 2 above, depend on the line order of reportHeader and must change with
  // it.
  const int converge = timed ? 5 : 3;
  out += lines[converge].trimmed() + "\n\n";
  if ((m.type == AnalysisType::Interaction || m.type == AnalysisType::Regularized) && m.penaltyType != 0) {
    // The block's last line is the one that ends with a line end.
    for (int i = converge + 1; i < lines.size(); ++i) {
      // trimmed() drops the line end, so the stop test has to look at the untrimmed line. Without
      // the break, header lines after the penalty block would be copied too.
      out += lines[i].trimmed() + "\n";
      if (lines[i].endsWith('\n')) break;
    }
  }
  out += "\n";
  // `timed` means more than three entries, which makes index 3 valid here.
  if (timed) out += run.progress[0] + "\n" + run.progress[2] + "\n" + elapsedLine(run.progress[3]) + "\n\n";
  const QString note = bootstrapNote(m);
  if (!note.isEmpty()) out += csvField(note) + "\n\n";
}

void fit(const ReportModel& m, QString& out) {
  out += "Model fit measures\n\n";
  // The prediction errors' rows carry no closing comma, and an empty line
  // closes them.
  const bool errorsShown = hasPredictionErrors(m);
  // Set as soon as a prediction-error row is written, even one with an empty value, so the closing
  // empty line depends on the rows and not on their numbers.
  bool anyError = false;
  for (const FitMeasure& x : fitMeasureList()) {
    if (!x.shownFor(m.type)) continue;
    if (!x.predictionError) {
      out += QString(x.name) + "," + r7(fitEstimate(m.table, x)) + ",\n";
      continue;
    }
    anyError = true;
    // When the model has no prediction errors, the name and its comma are still written, with
    // nothing after them.
    out += QString(x.name) + "," + (errorsShown ? r7(fitEstimate(m.table, x)) : QString()) + "\n";
  }
  if (anyError) out += "\n";
}

// Appends the sections in file order. Tables store their groups in different ways: stacked rows
// (groupBlock), blocks along a diagonal (diagonalBlock), one row per group (groupRow) or one slice
// per group (storedSlices). A new section needs the access that fits its table. If an exception is
// thrown, the text appended so far stays in `out`.
void sections(const ReportModel& m, QString& out) {
  // n is the length of the component list and ns that of the structural list. Each matrix must be
  // cut with the size it was stored with: component correlations with ns, Fornell-Larcker values
  // with n.
  const int C = m.groups, n = int(m.components.size()), ns = int(m.structural.size()),
            J = int(m.indicators.size());
  fit(m, out);

  const Rows weights = storedRows(m.table, TableElement::weights);
  perGroup(m, C, m.type == AnalysisType::SecondOrder ? "\nWeights for 1st order components\n" : "\nWeights\n", out,
           [&](int k) { return estimateLines(m, constructBlock(m, groupBlock(weights, k, C), 2, false)); });
  if (m.type == AnalysisType::SecondOrder) {
    const Rows higher = storedRows(m.table, SecondOrderTable::second_order_weights);
    perGroup(m, C, "\nWeights for 2nd order components\n", out,
             [&](int k) { return estimateLines(m, higherBlock(m, groupBlock(higher, k, C))); });
  }
  // One construct with loadings is enough for the section; constructBlock then leaves out the
  // components whose loadtype is not 1, titles included.
  if (m.anyLoadtype1()) {
    const Rows loadings = storedRows(m.table, TableElement::loadings);
    perGroup(m, C, m.type == AnalysisType::Multilevel ? "\nAverage loadings\n" : "\nLoadings\n", out,
             [&](int k) { return estimateLines(m, constructBlock(m, groupBlock(loadings, k, C), 1, true)); });
  }
  // Filled while the path coefficients are written and read again by the multilevel path sections,
  // which label their rows by position. The path section must therefore run before them.
  QStringList pathLabels;
  auto pathLines = [&](const std::vector<LabelledRow>& rows, QString (*form)(double), bool collect) {
    QString s = PathHeader;
    for (const LabelledRow& r : rows) {
      if (collect) pathLabels << r.label;
      s += csvField(r.label) + ",";
      // The empty field after the label lines the numbers up with PathHeader, which starts with
      // two empty fields. fourValues ends in a comma, and chop removes it.
      s += "," + fourValues(m, r.row, form);
      s.chop(1);
      s += "\n";
    }
    return s;
  };
  if (m.hasPaths) {
    const Rows paths = storedRows(m.table, TableElement::paths);
    perGroup(m, C, m.type == AnalysisType::Multilevel ? "\nAverage path coefficients\n" : "\nPath coefficients\n", out,
             [&](int k) { return pathLines(pathBlock(m, groupBlock(paths, k, C), "->"), r7, true); });
  }
  if (m.type != AnalysisType::Multilevel) {
    const Rows corr = storedRows(m.ini, IniElement::component_correlations);
    perGroup(
        m, C, m.type == AnalysisType::Ravod ? "\nComponent/Factor correlations\n" : "\nComponent correlations\n", out,
        [&](int k) {
          // All groups lie along the diagonal of one matrix: with ns = 4, group 1 starts at row 4
          // and column 4.
          const Rows block = diagonalBlock(corr, k, ns);
          QString s = nameHeader(m.structural, true, true);
          for (int r = 0; r < ns; ++r) s += csvField(m.structural[r]) + "," + valuesWithCommas(block[std::size_t(r)], std::size_t(ns)) + "\n";
          return s;
        },
        true);
  }

  const Rows htmt = storedRows(m.table, TableElement::htmt);
  perGroup(m, C, "\nHTMT\n", out, [&](int k) {
    QString s;
    // The empty second field puts the value in the third column, where the path tables have their
    // estimates.
    for (const LabelledRow& r : htmtBlock(m, groupBlock(htmt, k, C), " <-> "))
      s += csvField(r.label) + ",," + r7(cell(r.row, 2)) + "\n";
    return s;
  });

  const Rows pve = storedRows(m.ini, IniElement::ave), alpha = storedRows(m.ini, IniElement::alpha),
             rho = storedRows(m.ini, IniElement::rho), dim = storedRows(m.ini, IniElement::dimensionality);
  // Each of these tables holds one row per group and one column per construct, so all lines of a
  // group share one name header.
  perGroup(m, C, "\nConstruct quality measures\n", out, [&](int k) {
    QString s = nameHeader(m.components, true, false);
    s += (m.type == AnalysisType::Ravod ? "PVE/AVE," : "PVE,") + valuesWithCommas(groupRow(pve, k), std::size_t(n)) + "\n";
    s += "Alpha," + valuesWithCommas(groupRow(alpha, k), std::size_t(n)) + "\n";
    s += "rho," + valuesWithCommas(groupRow(rho, k), std::size_t(n)) + "\n";
    s += "Dimensionality," + valuesWithCommas(groupRow(dim, k), std::size_t(n)) + "\n";
    return s;
  });

  if (m.type != AnalysisType::Interaction && m.type != AnalysisType::Regularized) {
    const Rows fl = storedRows(m.ini, IniElement::fornell_larcker);
    perGroup(m, C, "\nFornell-Larcker criterion values\n", out, [&](int k) {
      const Rows block = diagonalBlock(fl, k, n);
      QString s = nameHeader(m.components, true, false);
      for (int r = 0; r < n; ++r) {
        s += csvField(m.components[r]);
        // An exact 0 is written as an empty field, with its comma kept so that later columns do
        // not shift. NaN is not equal to 0 and goes to r7.
        for (double x : block[std::size_t(r)]) s += x == 0 ? QString(",") : "," + r7(x);
        s += "\n";
      }
      return s;
    });
  }

  const Rows r2i = storedRows(m.ini, IniElement::indicator_r2);
  perGroup(m, C, "\nR squared values of indicators in measurement model\n", out, [&](int k) {
    return nameHeader(m.indicators, false, true) + valuesWithCommas(groupRow(r2i, k), std::size_t(J)) + "\n";
  });
  const Rows r2s = storedRows(m.ini, IniElement::structural_r2);
  perGroup(m, C,
           m.type == AnalysisType::Ravod ? "\nR squared values of component/correlations in structural model\n"
                       : "\nR squared values of components in structural model\n",
           out, [&](int k) {
             // The length of the stored row, not that of the name list, sets the number of values
             // here.
             const std::vector<double> row = groupRow(r2s, k);
             return nameHeader(m.structural, false, true) + valuesWithCommas(row, row.size()) + "\n";
           });

  // NaN, a cell without a value, becomes an empty field; other numbers are written by shortest
  // instead of r7.
  auto stored = [](double x) { return std::isnan(x) ? QString(",") : shortest(x) + ","; };
  // The slice of the last group decides for all groups whether a VIF section is written.
  const int last = C - 1;
  const std::vector<Rows> vifM = storedSlices(m.ini, measurementVifElement(m.type));
  if (sliceHasValue(vifM, last))
    perGroup(m, C, "\nVIFm (Measurement model)\n", out, [&](int k) {
      QString s = nameHeader(m.components, true, false);
      for (int i = 0; i < J; ++i) {
        // vifM has one slice per group, with a row per indicator and a column per component, so
        // the group picks the slice and the indicator the row.
        const std::vector<double> row = groupRow(vifM[std::size_t(k)], i);
        s += csvField(m.indicators[i]) + ",";
        for (int c = 0; c < n; ++c) s += stored(cell(row, std::size_t(c)));
        s += "\n";
      }
      return s + "* VIF is calculated only for canonical components\n";
    });
  const std::vector<Rows> vifS = storedSlices(m.ini, structuralVifElement(m.type));
  if (sliceHasValue(vifS, last))
    perGroup(m, C, "\nVIFs\n", out, [&](int k) {
      QString s = nameHeader(m.structural, true, false);
      for (int i = 0; i < ns; ++i) {
        const std::vector<double> row = groupRow(vifS[std::size_t(k)], i);
        s += csvField(m.structural[i]) + ",";
        for (int c = 0; c < ns; ++c) s += stored(cell(row, std::size_t(c)));
        s += "\n";
      }
      return s;
    });

  const Rows f2 = storedRows(m.ini, IniElement::f_squared);
  perGroup(m, C, "\nF squared values\n", out, [&](int k) {
    QString s = nameHeader(m.structural, true, false);
    for (int r = 0; r < ns; ++r) {
      s += csvField(m.structural[r]) + ",";
      for (int c = 0; c < ns; ++c) {
        // The table is read transposed: printed row r, field c comes from stored row c, column k *
        // ns + r. With ns = 3 and k = 1, printed row 0 reads column 3. A missing stored row counts
        // as NaN.
        const double x = std::size_t(c) < f2.size() ? cell(f2[std::size_t(c)], std::size_t(k * ns + r)) : NAN;
        // A value that roundedNumber brings to 0 is written as a bare 0 instead of in r7's form.
        s += roundedNumber(x, 3) == 0 ? QString("0,") : r7(x) + ",";
      }
      s += "\n";
    }
    return s;
  });

  if (m.type != AnalysisType::Ravod) {
    // The names have to match the columns of the score tables, which for second-order models
    // follow the structural list.
    const QStringList names = m.type == AnalysisType::SecondOrder ? m.structural : m.components;
    const Rows means = storedRows(m.ini, IniElement::score_means),
               variances = storedRows(m.ini, IniElement::score_variances);
    perGroup(m, C, "\nUnstandardized component means\n", out, [&](int k) {
      const std::vector<double> row = groupRow(means, k);
      return nameHeader(names, false, true) + valuesWithCommas(row, row.size()) + "\n";
    });
    perGroup(m, C, "\nUnstandardized component variances\n", out, [&](int k) {
      const std::vector<double> row = groupRow(variances, k);
      return nameHeader(names, false, true) + valuesWithCommas(row, row.size()) + "\n";
    });
  }

  const Rows corr = storedRows(m.ini, IniElement::indicator_correlations);
  perGroup(m, C, "\nSample correlations (lower diagonal) & Residual correlations (upper diagonal)\n", out, [&](int k) {
    // The groups' matrices are stacked, so the group's rows are cut out first and groupRow then
    // picks the row of indicator i, not of a group.
    const Rows stack = groupBlock(corr, k, C);
    QString s = nameHeader(m.indicators, true, false);
    for (int i = 0; i < J; ++i) {
      const std::vector<double> row = groupRow(stack, i);
      s += csvField(m.indicators[i]) + "," + valuesWithCommas(row, row.size()) + "\n";
    }
    return s;
  });
  const Rows ic = storedRows(m.ini, IniElement::indicator_component_correlations);
  perGroup(m, C,
           m.type == AnalysisType::Ravod ? "\nCorrelations between indicators and component/correlations\n"
                       : "\nCorrelations between indicators and components\n",
           out, [&](int k) {
             // Stacked by group like the correlations above, with one row per indicator and one
             // column per component.
             const Rows stack = groupBlock(ic, k, C);
             QString s = nameHeader(m.components, true, true);
             for (int i = 0; i < J; ++i)
               s += csvField(m.indicators[i]) + "," + valuesWithCommas(groupRow(stack, i), std::size_t(n)) + "\n";
             return s;
           });

  if (m.type == AnalysisType::Interaction && m.penaltyType != 0) {
    const Rows cv = storedRows(m.ini, CrossValidationIni::cv_errors);
    // The index of the row that gets the "v" in the min column, judged by column 3, the printed
    // prediction error. An index that matches no row leaves the column empty.
    const int mark = markedRow(cv, 3, false);
    out += "\nCross-validated prediction errors\n\nlambda_path, prediction error, min\n";
    for (std::size_t i = 0; i < cv.size(); ++i)
      out += r7(cell(cv[i], 2)) + "," + r7(cell(cv[i], 3)) + "," + (int(i) == mark ? "v" : "") + "\n";
  }

  if (m.type == AnalysisType::Multilevel) {
    // The groupwise tables hold one block per group code, so they are divided by G and not by C as
    // in the sections above.
    const int G = int(m.groupCodes.size());
    const bool loadings = m.hasLoadings();  // canonical components only: padding rows
    if (loadings) {
      const Rows groupwise = storedRows(m.table, MultilevelTable::group_loadings);
      // Indicator numbers are read from the first group's block only: row j of each group is
      // labelled by row j there, so all groups must keep the same row order.
      const Rows first = groupBlock(groupwise, 0, G);
      perGroup(m, G, "\nGroupwise loadings\n", out, [&](int k) {
        const Rows block = groupBlock(groupwise, k, G);
        QString s = EstimateHeader;
        for (std::size_t j = 0; j < block.size(); ++j)
          s += csvField(indicatorName(m, j < first.size() ? cell(first[j], 2) : NAN)) + "," +
               fourValues(m, block[j], r7) + "\n";
        return s;
      });
    }
    if (m.hasPaths) {
      const Rows paths = storedRows(m.table, MultilevelTable::group_paths);
      perGroup(m, G, "\nGroupwise paths\n", out, [&](int k) {
        const Rows block = groupBlock(paths, k, G);
        QString s = PathHeader;
        // Labels go by position, so the stored rows must follow the order in which the path
        // section listed its paths. Rows beyond the labels get an empty one.
        for (std::size_t j = 0; j < block.size(); ++j)
          s += csvField(j < std::size_t(pathLabels.size()) ? pathLabels[int(j)] : QString()) + ",," +
               fourValues(m, block[j], r7) + "\n";
        return s;
      });
    }
    // One table for all groups, so it is written without perGroup and group lines. Each row names
    // its indicator in column 2, and the values use f7 where the other estimate tables use r7.
    if (loadings) {
      out += "\nBetween-group standard deviations of groupwise loadings\n" + EstimateHeader;
      for (const auto& r : storedRows(m.table, MultilevelTable::between_loadings))
        out += csvField(indicatorName(m, cell(r, 2))) + "," + fourValues(m, r, f7) + "\n";
    }
    if (m.hasPaths) {
      out += "\nBetween-group standard deviations of groupwise paths\n" + PathHeader;
      // Like the groupwise paths, these rows take their labels from pathLabels by position.
      const Rows between = storedRows(m.table, MultilevelTable::between_paths);
      for (std::size_t i = 0; i < between.size(); ++i)
        out += csvField(i < std::size_t(pathLabels.size()) ? pathLabels[int(i)] : QString()) + ",," +
               fourValues(m, between[i], f7) + "\n";
    }
  }

  if (m.type == AnalysisType::Regularized) {
    if (m.penaltyType != 0) {
      const Rows cv = storedRows(m.ini, CrossValidationIni::cv_errors);
      const int mark = markedRow(cv, 3, false);
      out += "\nCross-validated prediction errors\n\nlambda_weight, lambda_loading, lambda_path, PE, min\n";
      // The four fields are the three lambdas and the prediction error. valuesWithCommas ends in a
      // comma, so the mark can follow directly as the fifth field.
      for (std::size_t i = 0; i < cv.size(); ++i)
        out += valuesWithCommas(cv[i], 4) + (int(i) == mark ? "v" : "") + "\n";
    }
    const char* penalties[] = {"lambda_weight", "lambda_loading", "lambda_path"};
    for (int p = 0; p < 3; ++p) {
      // The three average tables have consecutive element numbers, so p = 2 reads
      // cv_average_weight + 2. Their order must match `penalties`.
      const Rows avg = storedRows(m.ini, CrossValidationIni::cv_average_weight + p);
      // These tables have two columns, the lambda and its average error, so the mark is judged by
      // column 1.
      const int mark = markedRow(avg, 1, false);
      out += QString("\nAverage prediction error per ") + penalties[p] + "\n\n" + penalties[p] + ",Value,min\n";
      for (std::size_t i = 0; i < avg.size(); ++i)
        out += r7(cell(avg[i], 0)) + "," + r7(cell(avg[i], 1)) + "," + (int(i) == mark ? "v" : "") + "\n";
    }
  }

  if (m.type == AnalysisType::Ravod) {
    QStringList members;
    // Gathers the indicator names of the constructs that come after the first componentCount; only
    // these get a column in the section.
    for (int f = m.componentCount; f < n; ++f) members << m.members[std::size_t(f)];
    const Rows d2 = storedRows(m.ini, IntegratedIni::unique_d2);
    perGroup(m, C, "\nUnique D^2\n", out, [&](int k) {
      QString s = nameHeader(members, false, true);
      // Here the stored rows are the used columns and the stored columns are the groups, so
      // groupRow is called with the indicator index and cell picks the group. Values come out in
      // the order of usedColumns and the header in that of `members`, so the two orders have to
      // agree.
      for (int i = 0; i < int(m.usedColumns.size()); ++i)
        if (members.contains(m.usedColumns[i])) s += r7(cell(groupRow(d2, i), std::size_t(k))) + ",";
      return s + "\n";
    });
    out += "\n";
  }
}

}  // namespace

QString csvField(const QString& name) {
  QString s = name;
  // A number (the export rows hold their numbers as texts) is no formula.
  const bool number = IsNum(s) || s == QLatin1String("-inf");
  // Spreadsheet programs take a field starting with one of these characters as a formula; the
  // apostrophe makes it text, so =A1 becomes '=A1. It is added before the quoting below so that it
  // ends up inside the quotes.
  if (!s.isEmpty() && !number && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@')) s.prepend('\'');
  if (s.contains(',') || s.contains('"') || s.contains('\n') || s.contains('\r')) {
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // as well: a,"b" becomes "a,""b""".
    s.replace("\"", "\"\"");
    s = "\"" + s + "\"";
  }
  return s;
}

QString buildResultCsv(const ReportModel& m, const RunRecord& run) {
  QString out;
  header(m, run, out);
  // The sections append straight to `out`, so an exception in one of them still returns the header
  // and all text written up to that point. The caller is not told; only the console line shows it.
  try {
    // A named object that lives to the end of the try block and so spans the whole sections call;
    // a temporary would be destroyed before the first number is formatted.
    const BlankNumbers noValues(observedFailed(m));
    sections(m, out);
  } catch (const std::exception&) {
    std::cout << "Error exist in csv file" << std::endl;
  }
  return out;
}

bool PRINTCSV(const Model_DataBase& R, const Control_DataBase& S, const QString& path) {
  const ReportModel m = readReportModel(R, S);
  const QString text = buildResultCsv(m, keptRunRecord(S, S.ReturnKey(R.control_state)));
  // QSaveFile writes to a temporary file, and commit() puts it in place of the target. After a
  // failed write commit() returns false and an existing file keeps its old content, so the result
  // of write() needs no test of its own.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(text.toUtf8());
  return f.commit();
}
