#pragma once
// The descriptive statistics of chosen data columns, optionally split by the
// values of one column, as a table of texts and as comma-separated lines
// (no widgets).

#include "data_matrix.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Statistic codes in the table's row order.
enum DescriptiveCode {
  kMean = 0, kMedian, kSd, kNonMissing, kMissing, kMin, kMax, kSkewness, kKurtosis, kTotal,
  kDescriptiveCodes
};

// The check-box text of a code, which also labels its rows.
QString descriptiveLabel(int code);

// One statistic over the cells. The three counts take every cell; every
// other statistic only the cells not equal to the missing code. SD, skewness
// and kurtosis are the population forms: divisor n, g1 = m3 / m2^1.5 and
// excess g2 = m4 / m2^2 - 3 (m_k the k-th central moment with divisor n).
double descriptiveValue(int code, const std::vector<double>& cells, std::optional<double> missing);

// The missing value a field's text gives: none for an empty or non-numeric text.
std::optional<double> missingValueOf(const QString& text);

struct DescriptiveRow {
  QString label;
  bool groupLabel = false;  // a "[Group..]" row, without cells
  QStringList cells;
};

struct DescriptiveTable {
  QStringList columns;
  std::vector<DescriptiveRow> rows;
};

struct DescriptiveRequest {
  DataMatrix data;                        // rows x every data column
  QStringList names;                      // every data column name
  std::vector<int> variables;             // analysed columns (0-based), data-column order
  std::optional<int> split;               // the split column
  std::vector<int> codes;                 // checked statistics, in code order
  std::optional<double> missing;
};

// The distinct values of a column in order of first appearance (NaN once).
std::vector<double> splitGroups(const DataMatrix& data, int column);

// With a split column, the rows whose group is the missing code are left out.
DescriptiveTable buildDescriptiveTable(const DescriptiveRequest& r);

// The export: a first line of "," + name per column, then per row its label,
// "," and every cell followed by ","; labels and names quoted as CSV fields.
QString descriptiveCsv(const DescriptiveTable& t);
