#pragma once
// The result report of a stored run: header lines, the main sections and the
// full-result sections, built from the stored outputs (no widgets).

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "ReportModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a run leaves beside its outputs for its report and its result file:
// its start time as local date text and the progress text it ended with.
struct RunRecord {
  QString executionDate;
  QStringList progress;  // the lines of Timer.txt without line ends
};

struct ReportLines {
  QStringList main, full;
};

// The header lines (the report's step 2).
QStringList reportHeader(const ReportModel& m, const RunRecord& run);
// The line under the header on bootstrap samples that did not converge; empty when all did.
QString bootstrapNote(const ReportModel& m);
// Whether a bootstrap sample converged, so that OPE, OPEs and OPEm have values to show.
bool hasPredictionErrors(const ReportModel& m);
// The observed sample did not converge: no estimate of the run is a value.
bool observedFailed(const ReportModel& m);
// A standard error or interval can be shown: the run drew no bootstrap
// sample (its cells are as the engine leaves them) or at least one converged.
bool hasIntervals(const ReportModel& m);

// The note beside a penalty chosen by cross-validation when it lies at an end
// of its grid: the largest, or the smallest when that is above 0. Empty
// otherwise, and for a grid of a single value. A lasso's weight penalty of 1
// or more at the top of its grid has shrunk the weights to equal weights, which
// no wider grid changes: its note says so and points below the chosen value.
QString penaltyEdgeNote(double chosen, const std::vector<double>& grid, bool lassoWeight = false);
// Header and every section of a run with bootstrap samples; a failure in a
// section ends the building there and keeps the lines built so far.
ReportLines buildReport(const ReportModel& m, const RunRecord& run);

// "Result_initial_" + name + ".txt" with the name made safe for a path as the engines make it.
QString alignedReportName(const QString& modelName);
// The timing line of the progress text: "Total elapsed time:" and the minutes and seconds.
QString elapsedLine(const QString& progressLine);
// The date text of a run start.
QString executionDateText(const QDateTime& start);

// The run record kept with the key's stored outputs, and its read-back.
void keepRunRecord(Control_DataBase& store, int key, const RunRecord& run);
RunRecord keptRunRecord(const Control_DataBase& store, int key);

// PRINTMDL: builds the report of the current model after its run and stores
// it in the record and the project's list of report lines. `timerFolder` holds
// Timer.txt and the engine's aligned report.
void PRINTMDL(Model_DataBase& record, Control_DataBase& store, const QDateTime& start, const QString& timerFolder);
