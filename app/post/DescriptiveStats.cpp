/*
 * Turns data columns into a table of statistic texts, and that table into CSV lines.
 * buildDescriptiveTable gets the groups from splitGroups, gathers each group's cells per column
 * and calls descriptiveValue for every checked statistic. Apart from the counts, that function
 * drops the missing cells before the local helpers see them, and an empty remainder gives nan.
 * descriptiveCsv reads only the finished table and computes nothing again.
 */
#include "DescriptiveStats.h"

#include "Helpers.h"
#include "NumberText.h"
#include "ResultCsv.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

double mean(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v;
  return x.empty() ? kNan : s / double(x.size());
}

// The divisor is n, so a single finite cell gives 0 rather than nan.
double populationSd(const std::vector<double>& x) {
  const double m = mean(x);
  double s = 0;
  for (double v : x) s += (v - m) * (v - m);
  return x.empty() ? kNan : std::sqrt(s / double(x.size()));
}

// (1/n) * sum of the p-th powers of the standardised cells; a zero SD gives nan.
double standardisedMoment(const std::vector<double>& x, int p) {
  const double m = mean(x), sd = populationSd(x);
  double s = 0;
  for (double v : x) s += std::pow((v - m) / sd, p);
  return x.empty() ? kNan : s / double(x.size());
}

// Takes its own copy, because sorting must not reorder the caller's cells. For 4, 1, 3, 2 the two
// middle cells are 2 and 3, and the result is 2.5.
double median(std::vector<double> x) {
  if (x.empty()) return kNan;
  // NaN sorts behind every number. A plain a < b would not be the strict weak ordering std::sort
  // requires once a NaN is present.
  std::sort(x.begin(), x.end(), [](double a, double b) {
    return !std::isnan(a) && (std::isnan(b) || a < b);
  });
  const size_t n = x.size();
  return n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
}

double missingCount(const std::vector<double>& x, std::optional<double> missing) {
  if (!missing) return 0;
  return double(std::count(x.begin(), x.end(), *missing));
}

std::vector<double> withoutMissing(const std::vector<double>& x, std::optional<double> missing) {
  if (!missing) return x;
  std::vector<double> kept;
  std::copy_if(x.begin(), x.end(), std::back_inserter(kept), [m = *missing](double v) { return v != m; });
  return kept;
}

// NaN differs from itself under ==, so without the second test each NaN row would open a group of
// its own.
bool sameGroup(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

QString descriptiveLabel(int code) {
  // The texts stand in the order of DescriptiveCode, and a new code needs its text at the same
  // position. The index is not checked: code must be from 0 to kDescriptiveCodes - 1.
  static const char* labels[kDescriptiveCodes] = {
      "Mean", "Median", "SD", "# of non-missing cases", "# of missing cases",
      "Min",  "Max",    "Skewness", "Kurtosis",       "# of total cases"};
  return labels[code];
}

double descriptiveValue(int code, const std::vector<double>& x, std::optional<double> missing) {
  // The counts see every cell; every other statistic only the cells that
  // hold data, for a mean that averages the missing code in is no mean of the data.
  if (code == kNonMissing) return double(x.size()) - missingCount(x, missing);
  if (code == kMissing) return missingCount(x, missing);
  if (code == kTotal) return double(x.size());
  const std::vector<double> data = withoutMissing(x, missing);
  switch (code) {
    case kMean: return mean(data);
    case kMedian: return median(data);
    case kSd: return populationSd(data);
    case kMin: return data.empty() ? kNan : *std::min_element(data.begin(), data.end());
    case kMax: return data.empty() ? kNan : *std::max_element(data.begin(), data.end());
    case kSkewness: return standardisedMoment(data, 3);
    // Subtracting 3 makes a normal distribution score 0. Cells 1 and 3 have mean 2 and SD 1, so
    // the fourth moment is 1 and the result -2.
    case kKurtosis: return standardisedMoment(data, 4) - 3;
  }
  return kNan;
}

std::optional<double> missingValueOf(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || !IsNum(t)) return std::nullopt;
  return t.toDouble();
}

std::vector<double> splitGroups(const DataMatrix& data, int column) {
  std::vector<double> groups;
  // The linear search keeps the order of appearance: 2, 1, 2 gives the groups 2 and 1.
  for (const double v : data.column(column)) {
    if (std::none_of(groups.begin(), groups.end(), [v](double g) { return sameGroup(g, v); }))
      groups.push_back(v);
  }
  return groups;
}

DescriptiveTable buildDescriptiveTable(const DescriptiveRequest& r) {
  DescriptiveTable t;
  for (int c : r.variables) t.columns << r.names.value(c);
  std::vector<double> groups;
  if (r.split) groups = splitGroups(r.data, *r.split);
  // A row whose group is the missing code belongs to no group: a "group" of
  // them would only list the code beside statistics of unrelated rows.
  if (r.missing)
    groups.erase(std::remove_if(groups.begin(), groups.end(), [&r](double g) { return sameGroup(g, *r.missing); }),
                 groups.end());
  // Without a split column one pass covers all rows. With one whose groups were all removed there
  // is no pass, and the table has columns but no rows.
  const size_t groupCount = r.split ? groups.size() : 1;
  for (size_t k = 0; k < groupCount; ++k) {
    if (r.split) {
      // Numbering follows the removal of the missing code, so it has no gaps: split values 2,
      // -999, 1 with missing code -999 give Group1 for 2 and Group2 for 1.
      t.rows.push_back({QString("[Group%1(ID : %2)]").arg(k + 1).arg(NumText(groups[k])), true, {}});
    }
    // The cells of the group's rows, column by column.
    std::vector<std::vector<double>> cells(r.variables.size());
    for (size_t c = 0; c < r.variables.size(); ++c) {
      const std::span<const double> column = r.data.column(r.variables[c]);
      if (!r.split) {
        cells[c].assign(column.begin(), column.end());
        continue;
      }
      const std::span<const double> split = r.data.column(*r.split);
      // Index i is the same data row in both columns, which ties a cell to its group.
      for (size_t i = 0; i < column.size(); ++i)
        if (sameGroup(split[i], groups[k])) cells[c].push_back(column[i]);
    }
    for (int code : r.codes) {
      DescriptiveRow row{descriptiveLabel(code), false, {}};
      // A count is a whole number: "144", not "144.0".
      const bool count = code == kNonMissing || code == kMissing || code == kTotal;
      for (const auto& x : cells) {
        const double v = descriptiveValue(code, x, r.missing);
        row.cells << (count ? QString::number(qint64(v)) : QString::fromStdString(roundedNumberText(v, 3)));
      }
      t.rows.push_back(row);
    }
  }
  return t;
}

QString descriptiveCsv(const DescriptiveTable& t) {
  QString out;
  // The leading comma leaves the field above the row labels empty.
  for (const QString& name : t.columns) out += "," + csvField(name);
  out += "\n";
  for (const DescriptiveRow& row : t.rows) {
    out += csvField(row.label) + ",";
    // A group row has no cells, so its line is just the label and one comma.
    for (const QString& cell : row.cells) out += cell + ",";
    out += "\n";
  }
  return out;
}
