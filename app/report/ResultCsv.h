#pragma once
// The result file of a run: the header and every section of the report as
// comma-separated lines with 7-place numbers (no widgets).

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "ReportModel.h"
#include "ResultReport.h"

#include <QString>

// A text as one CSV field: quoted when it holds a comma, a quote or a line
// end, and led by "'" when a spreadsheet would read it as a formula (a
// number stays as it is).
QString csvField(const QString& name);

// The content of the result file; a failure in a section keeps the lines built so far.
QString buildResultCsv(const ReportModel& m, const RunRecord& run);

// PRINTCSV with a fixed path (the export's "Full result"); false when the file cannot be written.
bool PRINTCSV(const Model_DataBase& record, const Control_DataBase& store, const QString& path);
