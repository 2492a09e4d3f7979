/*
 * Turns the stored outputs of a run into the text report and files it with the project. PRINTMDL
 * reads the model and keeps the run's date and timing; with bootstrap samples it calls
 * buildReport, without them it takes over the engine's own aligned text. buildReport writes the
 * header, then the main sections, the full-result sections and, for multilevel runs, the groupwise
 * tail. Path labels gathered while the path tables are built are passed on to that tail, so the
 * order of those two steps matters. observedFailed, hasIntervals and hasPredictionErrors are asked
 * both by the tables and by the note under the header, which keeps blank cells and their
 * explanation in step.
 */
#include "ResultReport.h"

#include "AppConstants.h"
#include "FitMeasures.h"
#include "FullResult.h"
#include "NameRules.h"
#include "OutputPlaces.h"
#include "ReportRows.h"
#include "ReportTemplates.h"
#include "SampleConvergence.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

const QString Rule = QString(60, '=');
const QString Arrow = QString::fromUtf8("\u2192");

// A penalised cross-validation ran (two grid points or more) and found no
// finite error: the engine fell back to penalties of 0.
bool crossValidationFailed(const ReportModel& m) {
  // With fewer than two stored error rows the answer is false, so a run with a single grid point
  // is not reported as a failed choice. Column 3 of the choice row is tested here; columns 0 to 2
  // are the penalties that reportHeader prints.
  return (m.type == AnalysisType::Interaction || m.type == AnalysisType::Regularized) && m.penaltyType != 0 &&
         storedRows(m.ini, CrossValidationIni::cv_errors).size() >= 2 &&
         std::isnan(cell(groupRow(storedRows(m.ini, CrossValidationIni::cv_choice), 0), 3));
}

// The values a penalty's grid held, from the cross-validation table (column p
// is lambda_weight, lambda_loading or lambda_path); empty without one.
std::vector<double> penaltyGrid(const ReportModel& m, int p) {
  std::vector<double> grid;
  for (const auto& row : storedRows(m.ini, CrossValidationIni::cv_errors)) grid.push_back(cell(row, std::size_t(p)));
  return grid;
}

// The bound keeps the cast inside qint64, which ends near 9.22e18. NaN fails the comparison as
// well and goes to shortest with the larger values. The cast cuts the fraction, so 12.7 prints as
// 12.
QString wholeNumber(double x) { return std::fabs(x) < 9e18 ? QString::number(qint64(x)) : shortest(x); }
QString iterationsText(double n) { return wholeNumber(n) + (n == 1 ? " iteration" : " iterations"); }

const QStringList EstimateHeaders{"", "Estimate", "SE"};
const QStringList ValueHeaders{"", "Value", "SE"};
const QStringList CiAds{"95%CI"};

// Estimate, SE and interval cells of a row (columns 3 to 6 of a stored row);
// without a converged bootstrap sample, or for an estimate that is not
// finite, the last three are empty.
QStringList estimateRowCells(const ReportModel& m, const std::vector<double>& row, QString (*form)(double)) {
  const bool intervals = hasIntervals(m) && std::isfinite(cell(row, 3));
  QStringList cells{form(cell(row, 3))};
  // Four cells come back in each case, blank or filled, so rows with and without intervals keep
  // the same width in one table.
  for (std::size_t c = 4; c <= 6; ++c) cells << (intervals ? form(cell(row, c)) : QString());
  return cells;
}

TableRows estimateCells(const ReportModel& m, const std::vector<LabelledRow>& rows, QString (*form)(double)) {
  TableRows out;
  for (const LabelledRow& r : rows) {
    // A title row carries its label alone; its numbers are not read.
    if (r.title) {
      out.push_back({r.label});
      continue;
    }
    out.push_back(QStringList{r.label} + estimateRowCells(m, r.row, form));
  }
  return out;
}

void fitSection(const ReportModel& m, QStringList& out) {
  const bool noOpe = !hasPredictionErrors(m);
  QStringList columns, cells;
  for (const FitMeasure& x : fitMeasureList()) {
    if (!x.shownFor(m.type)) continue;
    columns << x.name;
    // The column stays when a prediction error has no value: only its cell is blank, so headings
    // and cells still match one to one.
    cells << (noOpe && x.predictionError ? QString() : t3(fitEstimate(m.table, x)));
  }
  out << "\nModel fit measures" << table1(columns, {cells});
}

// Title, then per group its group line (more than one group) and its table.
template <typename Table>
void perGroup(const ReportModel& m, int groups, const QString& title, QStringList& out, Table table) {
  // The callback gets the group counted from 0, while groupLine gets it counted from 1. A run with
  // one group shows no group line.
  out << title;
  for (int k = 0; k < groups; ++k) {
    if (groups > 1) out << groupLine(m, k + 1);
    out << table(k);
  }
}

QString correlationTable(const ReportModel& m, int k) {
  const int n = int(m.structural.size());
  // Group k's correlations are one n x n block of the stored matrix. The loop below indexes the
  // block up to n without a check, so it relies on diagonalBlock giving n rows.
  const Rows block = diagonalBlock(storedRows(m.ini, IniElement::component_correlations), k, n);
  TableRows rows;
  for (int r = 0; r < n; ++r) {
    QStringList cells{m.structural[r]};
    for (double x : block[std::size_t(r)]) cells << t3(x);
    rows.push_back(cells);
  }
  return table1(QStringList{""} + m.structural, rows);
}

// Must run after mainSections, which fills pathLabels. The groups here are counted by groupCodes,
// not by m.groups, which mainSections uses for its tables.
void multilevelTail(const ReportModel& m, const QStringList& pathLabels, QStringList& out) {
  const int G = int(m.groupCodes.size());
  if (m.hasLoadings()) {
    const Rows loadings = storedRows(m.table, MultilevelTable::group_loadings);
    // Row j of each group is named from column 2 of row j in the first group's block, so the
    // groups must list their indicators in the same order. Row 4 of the third group, for example,
    // takes its name from first[4]; a row beyond the first block passes NAN as its index.
    const Rows first = groupBlock(loadings, 0, G);
    perGroup(m, G, "\nGroupwise loadings", out, [&](int k) {
      const Rows block = groupBlock(loadings, k, G);
      TableRows rows;
      for (std::size_t j = 0; j < block.size(); ++j) {
        const auto& r = block[j];
        rows.push_back(QStringList{indicatorName(m, j < first.size() ? cell(first[j], 2) : NAN)} +
                       estimateRowCells(m, r, t3));
      }
      return table2(ValueHeaders, CiAds, rows);
    });
  }
  if (m.hasPaths) {
    const Rows paths = storedRows(m.table, MultilevelTable::group_paths);
    perGroup(m, G, "\nGroupwise paths", out, [&](int k) {
      const Rows block = groupBlock(paths, k, G);
      TableRows rows;
      for (std::size_t j = 0; j < block.size(); ++j) {
        const auto& r = block[j];
        // Labels are matched by position. A row beyond the collected labels still prints its
        // numbers, with an empty label.
        rows.push_back(QStringList{j < std::size_t(pathLabels.size()) ? pathLabels[int(j)] : QString()} +
                       estimateRowCells(m, r, t3));
      }
      return table2(ValueHeaders, CiAds, rows);
    });
  }
  // Passing 1 as the group count prints a single table without a group line.
  perGroup(m, 1, "\nComponent correlations", out, [&](int k) { return correlationTable(m, k); });
}

// Appends the sections in the order the reader sees them. Besides the lines it fills pathLabels,
// which later tables need because they look their labels up by row position.
void mainSections(const ReportModel& m, QStringList& out, QStringList& pathLabels) {
  const int C = m.groups;
  fitSection(m, out);

  const Rows weights = storedRows(m.table, TableElement::weights);
  perGroup(m, C, m.type == AnalysisType::SecondOrder ? "\nWeights for 1st order components" : "\nWeights", out, [&](int k) {
    return table2(EstimateHeaders, CiAds, estimateCells(m, constructBlock(m, groupBlock(weights, k, C), 2, false), t3));
  });
  if (m.type == AnalysisType::SecondOrder) {
    const Rows higher = storedRows(m.table, SecondOrderTable::second_order_weights);
    perGroup(m, C, "\nWeights for 2nd order components", out, [&](int k) {
      return table2(EstimateHeaders, CiAds, estimateCells(m, higherBlock(m, groupBlock(higher, k, C)), t3));
    });
  }
  if (m.hasLoadings()) {
    const Rows loadings = storedRows(m.table, TableElement::loadings);
    perGroup(m, C, m.type == AnalysisType::Multilevel ? "\nAverage loadings" : "\nLoadings", out, [&](int k) {
      return table2(EstimateHeaders, CiAds,
                    estimateCells(m, constructBlock(m, groupBlock(loadings, k, C), 1, true), t3));
    });
  }
  if (m.hasPaths) {
    const Rows paths = storedRows(m.table, TableElement::paths);
    perGroup(m, C, m.type == AnalysisType::Multilevel ? "\nAverage path coefficients" : "\nPath coefficients", out, [&](int k) {
      const std::vector<LabelledRow> rows = pathBlock(m, groupBlock(paths, k, C), Arrow);
      // Labels are collected in row order as a side effect of building the table. The
      // between-group path table below and multilevelTail index this list from its start, so the
      // path section has to come before both.
      for (const LabelledRow& r : rows) pathLabels << r.label;
      return table2(EstimateHeaders, CiAds, estimateCells(m, rows, t3));
    });
  }
  // Multilevel runs show their between-group deviations here and leave the component correlations
  // to multilevelTail, which puts them after the groupwise tables.
  if (m.type == AnalysisType::Multilevel) {
    std::vector<LabelledRow> rows;
    // With canonical components only, the loading tables hold a padding row.
    if (m.hasLoadings()) {
      for (const auto& r : storedRows(m.table, MultilevelTable::between_loadings))
        rows.push_back({indicatorName(m, cell(r, 2)), r, false});
      out << "\nBetween-group standard deviations of groupwise loadings"
          << table2(EstimateHeaders, CiAds, estimateCells(m, rows, f3));
    }
    if (m.hasPaths) {
      const Rows betweenPaths = storedRows(m.table, MultilevelTable::between_paths);
      // The vector still holds the loading rows from the block above; without the clear they would
      // show up again in the path table.
      rows.clear();
      for (std::size_t i = 0; i < betweenPaths.size(); ++i)
        rows.push_back({i < std::size_t(pathLabels.size()) ? pathLabels[int(i)] : QString(), betweenPaths[i], false});
      out << "\nBetween-group standard deviations of groupwise paths"
          << table2(EstimateHeaders, CiAds, estimateCells(m, rows, f3));
    }
  } else {
    perGroup(m, C, m.type == AnalysisType::Ravod ? "\nComponent/Factor correlations" : "\nComponent correlations", out,
             [&](int k) { return correlationTable(m, k); });
  }
}

}  // namespace

// With a grid of 0.1, 1 and 10, a choice of 10 gets the "largest" note, 0.1 the "smallest" note
// and 1 none. With 0, 1 and 10, a choice of 0 gets none. The comparisons are exact, so the chosen
// value has to be the very number stored in the grid.
QString penaltyEdgeNote(double chosen, const std::vector<double>& grid, bool lassoWeight) {
  // Starting from the opposite infinities makes an empty grid, or one without a finite value, fail
  // the low < high test below and return no note.
  double low = INFINITY, high = -INFINITY;
  for (double x : grid)
    if (std::isfinite(x)) {
      low = std::min(low, x);
      high = std::max(high, x);
    }
  // A grid of one value chose nothing; 0, no penalty, is an end no grid can pass.
  if (!(low < high) || !std::isfinite(chosen)) return {};
  // Tested before the general case for the top of the grid, which would otherwise answer first and
  // advise a wider grid. For a lasso weight penalty of 10 chosen from 0.1, 1 and 10, this line
  // decides.
  if (chosen == high && lassoWeight && chosen >= 1)
    return "the weights were shrunk to equal weights; a finer grid below the chosen penalty may choose differently";
  if (chosen == high) return "the chosen penalty is the largest in its grid; a wider grid may choose differently";
  if (chosen == low && low > 0)
    return "the chosen penalty is the smallest in its grid; a grid reaching closer to 0 may choose differently";
  return {};
}

// Any one of three signs is enough: a NaN fit, more iterations than the limit, or a convergence
// flag of 0. With a limit of 100, a stored count of 101 is a failure, while 100 is left to the
// other two tests.
bool observedFailed(const ReportModel& m) {
  // The engine's own converged flag counts too: a run it calls not converged
  // is never shown as converged.
  return std::isnan(firstValue(m.table, TableElement::fit)) ||
         firstValue(m.ini, IniElement::iterations) > m.itmax || firstValue(m.ini, IniElement::convergence) == 0;
}

// A run without bootstrap samples answers false here but true in hasIntervals: prediction errors
// need a converged sample, whereas the interval cells of such a run are shown as stored.
bool hasPredictionErrors(const ReportModel& m) {
  const SampleConvergence c = sampleConvergence(m.ini, m.nbt);
  return c.convergedCount() > 0;
}

bool hasIntervals(const ReportModel& m) {
  const SampleConvergence c = sampleConvergence(m.ini, m.nbt);
  return c.samples() == 0 || c.convergedCount() > 0;
}

static bool anyEstimateNotFinite(const ReportModel& m) {
  for (int e : {int(TableElement::weights), int(TableElement::loadings), int(TableElement::paths),
                int(TableElement::component_correlations)})
    for (const auto& row : storedRows(m.table, e))
      if (row.size() > 3 && !std::isfinite(row[3])) return true;
  return false;
}

// Joins up to five sentences. The two on single estimates are left out when the observed sample
// failed, because the tables are then empty and there is nothing to explain cell by cell. That
// failure, when present, is put first.
QString bootstrapNote(const ReportModel& m) {
  QString note = convergenceNote(sampleConvergence(m.ini, m.nbt), m.storedItmax, m.type == AnalysisType::Multilevel);
  // The engines leave 0 where no sample gave an out-of-bag error: it would read as a perfect prediction.
  if (!note.isEmpty() && m.type != AnalysisType::Ravod && !hasPredictionErrors(m))
    note += " OPE, OPEs and OPEm need a converged bootstrap sample, so they show no value.";
  if (hasIntervals(m) && !observedFailed(m) && anyEstimateNotFinite(m)) {
    const QString empty = "An estimate that is not finite has no standard error or interval: those cells are empty.";
    note = note.isEmpty() ? empty : note + " " + empty;
  }
  if (hasIntervals(m) && !observedFailed(m) && m.boundsOfFiniteSamples > 0) {
    // For one estimate with at most 3 of 100 converged samples left out, this reads "The interval
    // of 1 estimate takes only the samples with a finite value (3 of 100 left out at most)."
    const QString finite =
        QString("The interval%1 of %2 estimate%3 take%4 only the samples with a finite value (%5 of %6 left out at "
                "most).")
            .arg(m.boundsOfFiniteSamples == 1 ? "" : "s")
            .arg(m.boundsOfFiniteSamples)
            .arg(m.boundsOfFiniteSamples == 1 ? "" : "s")
            .arg(m.boundsOfFiniteSamples == 1 ? "s" : "")
            .arg(m.mostSamplesLeftOut)
            .arg(sampleConvergence(m.ini, m.nbt).convergedCount());
    note = note.isEmpty() ? finite : note + " " + finite;
  }
  if (observedFailed(m)) {
    const QString observed = "The observed sample did not converge, so no estimate, fit measure or score is shown: "
                             "the tables are left empty.";
    return note.isEmpty() ? observed : observed + " " + note;
  }
  return note;
}

// "Total elapsed time:" is 19 characters long. The next five characters are dropped and the rest
// is taken from index 24, less one trailing space. A line that ends before index 24 gives just its
// first 19 characters.
QString elapsedLine(const QString& line) {
  QString tail = line.mid(24);
  if (tail.endsWith(' ')) tail.chop(1);
  return line.left(19) + tail;
}

QStringList reportHeader(const ReportModel& m, const RunRecord& run) {
  QStringList out;
  // Index 3 of the progress text is read further down, so at least four lines are needed. With
  // fewer, the date, the number of bootstrap samples and the timing lines are all left out.
  const bool timed = run.progress.size() > 3;
  out << "\n" + Rule;
  out << "Model Number : " + QString::number(m.position + 1) + "\n";
  // The range test comes before the array lookup; a type outside it prints an empty label.
  const QString label = m.type >= AnalysisType::Basic && m.type <= AnalysisType::Ravod ? AnalysisStatusLabel[m.type] : QString();
  out << "Analysis Type : " + label + (m.grouped ? " / Multiple groups" : " / Single group");
  if (timed) {
    out << "Execution Date : " + run.executionDate;
    out << "Number of bootstrap samples : " + QString::number(m.nbt) + "\n";
  }
  if (observedFailed(m))
    out << QString("The ALS algorithm failed to converge with proper solutions in %1 (Convergence "
                   "criterion: %2)\n")
               .arg(iterationsText(m.storedItmax))
               .arg(shortest(m.ceps));
  else
    out << "The ALS algorithm converged in " + iterationsText(firstValue(m.ini, IniElement::iterations)) +
               " (Convergence criterion = " + shortest(m.ceps) + ")\n";
  if ((m.type == AnalysisType::Interaction || m.type == AnalysisType::Regularized) && m.penaltyType != 0) {
    const QString penalty[] = {"No regularization", "Lasso", "Ridge"};
    const std::vector<double> chosen = groupRow(storedRows(m.ini, CrossValidationIni::cv_choice), 0);
    out << "[Regularization Option]";
    out << "Type : " + (m.penaltyType >= 0 && m.penaltyType < 3 ? penalty[m.penaltyType] : QString());
    out << "Number of folds in K-fold cross validation : " + QString::number(m.folds);
    const bool cvFailed = crossValidationFailed(m);
    // The index p serves both the chosen row and the grid column: 0 for weights, 1 for loadings, 2
    // for paths. After a failed cross-validation no edge note is added, since the zeros are a
    // fallback and not a choice from the grid.
    auto lambdaLine = [&](const char* name, int p) {
      const bool lassoWeight = m.penaltyType == 1 && p == 0;
      const QString edge =
          cvFailed ? QString() : penaltyEdgeNote(cell(chosen, std::size_t(p)), penaltyGrid(m, p), lassoWeight);
      return QString(name) + ": " + shortest(cell(chosen, std::size_t(p))) + (edge.isEmpty() ? "" : " (" + edge + ")");
    };
    // Interaction runs print the path penalty alone. The line that ends the penalty block carries
    // the extra line break, so it moves to the failure message when there is one.
    if (m.type == AnalysisType::Regularized) {
      out << lambdaLine("Lambda_weight", 0);
      out << lambdaLine("Lambda_loading", 1);
    }
    if (cvFailed) {
      out << lambdaLine("Lambda_path", 2);
      out << "Cross-validation failed: every prediction error is NaN; the penalties are set to 0\n";
    } else {
      out << lambdaLine("Lambda_path", 2) + "\n";
    }
  }
  if (timed) out << run.progress[0] << run.progress[2] << elapsedLine(run.progress[3]);
  out << Rule + "\n";
  const QString note = bootstrapNote(m);
  if (!note.isEmpty()) out << note + "\n";
  return out;
}

ReportLines buildReport(const ReportModel& m, const RunRecord& run) {
  ReportLines lines;
  lines.main = reportHeader(m, run);
  try {
    // The header is complete before this object exists, so its numbers are unaffected by it. It
    // has to stay a named object: a temporary would be gone before the sections below are built.
    const BlankNumbers noValues(observedFailed(m));
    QStringList pathLabels;
    mainSections(m, lines.main, pathLabels);
    fullResultSections(m, lines.full);
    if (m.type == AnalysisType::Multilevel) multilevelTail(m, pathLabels, lines.main);
  } catch (const std::exception&) {
    std::cout << "Error in mdl" << std::endl;
  }
  return lines;
}

QString alignedReportName(const QString& modelName) {
  return "Result_initial_" + fileSafeName(modelName) + ".txt";
}

// The text follows the machine's locale, so it is meant for display and should not be parsed back.
QString executionDateText(const QDateTime& start) { return QLocale::system().toString(start, QLocale::LongFormat); }

void keepRunRecord(Control_DataBase& S, int key, const RunRecord& run) {
  Value& all = S.control_result_add["run_record"];
  // Makes the entry a map on first use; a value of another kind found there is replaced. The
  // reference points into the store, so the insert below changes the store itself.
  if (!all.isMap()) all = Value::map();
  all.insert(Value(key), Value::map({{"execution_date", run.executionDate}, {"progress", Value::texts(run.progress)}}));
}

// When the entry or the key's record is not a map, an empty record comes back. Having no progress
// lines, it leads to an untimed header.
RunRecord keptRunRecord(const Control_DataBase& S, int key) {
  RunRecord run;
  const Value& all = S.control_result_add.at(Value("run_record"));
  if (!all.isMap()) return run;
  const Value& one = all.at(Value(key));
  if (!one.isMap()) return run;
  run.executionDate = one.at(Value("execution_date")).toText();
  run.progress = one.at(Value("progress")).toTexts();
  return run;
}

namespace {
// The lines of a UTF-8 text file without their line ends; false when it cannot be read.
bool readLines(const QString& path, QStringList& lines) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QString text = QString::fromUtf8(f.readAll());
  // Only one closing line end is removed, so that split adds no empty last line; blank lines
  // before it stay. "a\r\nb\r\n" gives "a" and "b", and an empty file gives no lines instead of
  // one empty line.
  if (text.endsWith('\n')) text.chop(1);
  lines = text.isEmpty() ? QStringList() : text.split('\n');
  for (QString& l : lines)
    if (l.endsWith('\r')) l.chop(1);
  return true;
}
}  // namespace

// The run record is kept before the branch on the sample count, so runs without bootstrap samples
// have one too. The report lines go to the store's list first and the record then copies that
// list, which therefore includes this run.
void PRINTMDL(Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& timerFolder) {
  const ReportModel m = readReportModel(R, S);
  const int key = S.ReturnKey(R.control_state);
  // The result file of this run reads its date and timing from here, whatever runs later.
  RunRecord run;
  run.executionDate = executionDateText(start);
  readLines(timerFolder + "/Timer.txt", run.progress);  // an unreadable file gives an untimed header
  keepRunRecord(S, key, run);
  ReportLines lines;
  if (m.nbt == 0) {
    // The name is part of the file name looked up below, so an unnamed model needs its default
    // before the report can be read.
    if (R.model_init_name.isEmpty()) {
      R.model_init_name = "M01";
      // The kept run model is the record as run: without the name it would read as changed since its run.
      if (S.control_run_model.contains(key) && S.control_run_model[key].isMap())
        S.control_run_model[key].insert(Value("init_name"), R.model_init_name);
    }
    if (!readLines(timerFolder + "/" + alignedReportName(R.model_init_name), lines.main))
      lines.main = QStringList{"The result report of the engine (" + alignedReportName(R.model_init_name) +
                               ") could not be read."};
  } else {
    lines = buildReport(m, run);
  }
  S.control_mdl_all_result << lines.main;
  R.control_mdl_all_result = S.control_mdl_all_result;
  R.model_result = lines.main;
  // For a run without bootstrap samples lines.full was never filled, so this clears full-result
  // lines left from an earlier run.
  R.model_result_add = lines.full;
}
