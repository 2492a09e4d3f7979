#pragma once
// The full-result sections of the report: quality measures, diagnostics,
// cross-validation tables and the unique variances, shown while
// "View Full Result" is on.

#include "ReportModel.h"

#include <QStringList>

void fullResultSections(const ReportModel& m, QStringList& out);

// The IniOutputs elements of the measurement and structural VIF arrays of an analysis type.
int measurementVifElement(int type);
int structuralVifElement(int type);
// The first row holding the smallest value of column `c` (a later row moves the mark only when strictly
// smaller); NaN values are skipped, and -1 when every value is NaN.
int markedRow(const Rows& rows, std::size_t c, bool rounded7);
// Whether slice `s` of a VIF array holds a value that is not NaN.
bool sliceHasValue(const std::vector<Rows>& slices, int s);
