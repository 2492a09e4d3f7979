#pragma once
// The labelled rows of the summary tables, shared by the report and the
// result file: construct blocks, 2nd-order blocks, path rows and HTMT pairs
// of one group, in the order both show them.

#include "ReportModel.h"

#include <QString>

#include <vector>

struct LabelledRow {
  QString label;
  std::vector<double> row;  // the whole table row; empty for a title row
  bool title = false;
};

// Rows [group * rows per group, ...) of a table holding `groups` equal blocks.
Rows groupBlock(const Rows& table, int group, int groups);

// Weights (nameColumn 2) or loadings (nameColumn 1): per construct a title row and its member-labelled rows.
std::vector<LabelledRow> constructBlock(const ReportModel& m, const Rows& block, int nameColumn, bool loadings);
// 2nd-order weights of type 1: per 2nd-order component a title row and rows labelled by their components.
std::vector<LabelledRow> higherBlock(const ReportModel& m, const Rows& block);
// Path rows in their four passes, labelled from-name + arrow + to-name.
std::vector<LabelledRow> pathBlock(const ReportModel& m, const Rows& block, const QString& arrow);
// HTMT pairs in their four blocks, labelled first-name + arrow + second-name.
std::vector<LabelledRow> htmtBlock(const ReportModel& m, const Rows& block, const QString& arrow);

// The square block of group k along the diagonal of a matrix.
Rows diagonalBlock(const Rows& matrix, int k, int side);
// The row of group k in a per-group element (empty when absent).
std::vector<double> groupRow(const Rows& rows, int k);
