#pragma once
// The model comparison without widgets: comparability of the models, when OK
// may run, the fit series passed to test_dif and the rows read back from its
// table, and the export lines.

#include "FitMeasures.h"
#include "SampleConvergence.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct ComparableModel {
  bool comparisonOn = false;   // estimation option "Model Comparison"
  std::optional<int> chain;    // stored shared-bootstrap chain of a run
};

// "Not allowed", a chain letter (a, b, .. by first occurrence) or "can not use".
QStringList comparabilityTexts(const std::vector<ComparableModel>& models);

// At least two compared models (1-based numbers), all sharing one letter.
bool comparisonRunnable(const QStringList& compared, const QStringList& comparability);
// Why the compared models cannot be compared, in the window's words; empty
// exactly when comparisonRunnable holds.
QString comparisonBlockedReason(const QStringList& compared, const QStringList& comparability);

// The measures a comparison offers (those with a bootstrap series: FIT,
// FITs, FITm) for "All", else the chosen one.
std::vector<const FitMeasure*> fitMeasures(const QString& choice);

// EST x M column-major; nullopt when the series differ in length or are empty.
std::optional<std::vector<double>> fitReplicates(const std::vector<std::vector<double>>& series);

// The series restricted to the samples that converged in every compared
// model (`paired`); where a series has another length they all stay whole,
// and the unequal lengths then refuse the comparison.
std::vector<std::vector<double>> pairedSeries(std::vector<std::vector<double>> series,
                                              const SampleConvergence& paired);

struct ComparisonRow {
  int a = 0, b = 0;  // model numbers
  QString aName, bName;  // the models' own names, shown beside their numbers
  double difference = 0, se = 0, lower = 0, upper = 0;
  bool hasSe = true;  // false: too few samples for a standard error and an interval
};

// Fewer than 2 samples give no standard error (an SD over one value is 0/0)
// and no interval; a comparison needs at least 2 samples for them.
bool givesStandardErrors(int samples);
// The line that says so, in place of the samples-used line; empty from 2 samples on.
QString tooFewSamplesNote(int samples);

// Rows of a test_dif table of D rows; positions in columns 1 and 2 are mapped
// to the compared model numbers, the difference is estimate a - estimate b.
std::vector<ComparisonRow> comparisonRows(const std::vector<double>& table, const std::vector<int>& compared,
                                          const std::vector<double>& estimates);

// Shown cells: [a, b, difference, SE, lower, upper], each model as "number name",
// numbers with three decimals; without a standard error its cell and the bounds' are empty.
QStringList shownCells(const ComparisonRow& r);
// Export cells: models as in the window, numbers as the result file writes them (7 places).
QStringList exportCells(const ComparisonRow& r);

// One element of the export list: a text or a list of rows.
struct ComparisonExport {
  QString text;
  std::vector<QStringList> rows;
  bool isRows = false;
};

// The file content: a list of rows becomes the header line and one line per
// row, every value followed by ","; a text is followed by a line end.
QString comparisonCsv(const std::vector<ComparisonExport>& list);
