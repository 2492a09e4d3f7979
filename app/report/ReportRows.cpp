/*
 * Turns stored numeric result tables into labelled rows, one group at a time. A caller cuts out a
 * group's part with groupBlock, diagonalBlock or groupRow; the block builders then read construct
 * numbers from fixed columns, look up the names in the ReportModel and return the rows in display
 * order. Construct numbers in the tables count from 1, while the model's lists are indexed from 0.
 * Nothing is kept between calls.
 */
#include "ReportRows.h"

#include <cmath>

namespace {

// A NaN or infinite cell becomes 0, which matches no construct since numbering starts at 1;
// casting it straight to int would be undefined.
int number(double x) { return std::isfinite(x) ? int(x) : 0; }

// 1: in the component list; 2: beyond it (2nd-order components or interaction terms).
bool inside(const ReportModel& m, double number1) { return number(number1) <= int(m.components.size()); }

// Rows of a block sorted into the four passes by the places of the two constructs.
std::vector<const std::vector<double>*> inPasses(const ReportModel& m, const Rows& block, std::size_t a,
                                                 std::size_t b) {
  // The pointers refer into `block`, so it must outlive the result. With three listed components
  // the pairs (1,2), (2,4), (4,1) and (4,5) fall into passes 0, 1, 2 and 3; scanning the block
  // once per pass keeps the stored order within each.
  std::vector<const std::vector<double>*> out;
  for (int pass = 0; pass < 4; ++pass)
    for (const auto& row : block) {
      const bool inA = inside(m, cell(row, a)), inB = inside(m, cell(row, b));
      const int p = inA ? (inB ? 0 : 1) : (inB ? 2 : 3);
      if (p == pass) out.push_back(&row);
    }
  return out;
}

}  // namespace

Rows groupBlock(const Rows& table, int group, int groups) {
  if (groups < 1) groups = 1;
  // 12 rows in 3 groups give 4 per group, so group 1 takes rows 4 to 7.
  const std::size_t per = table.size() / std::size_t(groups);
  const std::size_t from = std::size_t(group) * per;
  if (from >= table.size()) return {};
  return Rows(table.begin() + long(from), table.begin() + long(std::min(table.size(), from + per)));
}

std::vector<LabelledRow> constructBlock(const ReportModel& m, const Rows& block, int nameColumn, bool loadings) {
  const int n = int(m.components.size());
  std::vector<std::vector<const std::vector<double>*>> received(static_cast<std::size_t>(n));
  for (const auto& row : block) {
    // Number 1 becomes index 0; an empty or NaN number gives -1 and the row is dropped.
    const int c = number(cell(row, std::size_t(nameColumn))) - 1;
    if (c >= 0 && c < n) received[std::size_t(c)].push_back(&row);
  }
  std::vector<LabelledRow> out;
  for (int c = 0; c < n; ++c) {
    const bool component = c < m.componentCount;
    if (loadings && component && m.loadtype[std::size_t(c)] != 1) continue;  // canonical: no loadings
    out.push_back({m.components[c], {}, true});
    const QStringList& names = m.members[std::size_t(c)];
    // Names go by position, so a construct's rows must be stored in member order. Surplus rows get
    // an empty label.
    for (std::size_t j = 0; j < received[std::size_t(c)].size(); ++j)
      out.push_back({j < std::size_t(names.size()) ? names[int(j)] : QString(), *received[std::size_t(c)][j], false});
  }
  return out;
}

std::vector<LabelledRow> higherBlock(const ReportModel& m, const Rows& block) {
  const int n = int(m.components.size()), h = int(m.higher.size());
  std::vector<std::vector<const std::vector<double>*>> received(static_cast<std::size_t>(h));
  for (const auto& row : block) {
    // 2nd-order components are numbered after the n listed ones: with n = 5, number 6 is index 0.
    const int c = number(cell(row, 2)) - n - 1;
    if (c >= 0 && c < h) received[std::size_t(c)].push_back(&row);
  }
  std::vector<LabelledRow> out;
  for (int c = 0; c < h; ++c) {
    out.push_back({m.higher[c], {}, true});
    for (const auto* row : received[std::size_t(c)])
      out.push_back({structuralName(m, number(cell(*row, 1))), *row, false});
  }
  return out;
}

std::vector<LabelledRow> pathBlock(const ReportModel& m, const Rows& block, const QString& arrow) {
  const int n = int(m.components.size());
  std::vector<LabelledRow> out;
  for (const auto* row : inPasses(m, block, 1, 2)) {
    const int from = number(cell(*row, 1)), to = number(cell(*row, 2));
    if (from == 0 && to == 0) continue;  // the padding row of a table with no path left
    if (m.type == AnalysisType::SecondOrder && from > n && to <= n) {
      // A canonical 2nd-order component is formed from its members: no path back to them.
      const std::size_t h = std::size_t(from - n - 1);
      if (h < m.higherLoadtype.size() && m.higherLoadtype[h] == 0 &&
          m.higherMembers[h].contains(structuralName(m, to)))
        continue;
    }
    out.push_back({structuralName(m, from) + arrow + structuralName(m, to), *row, false});
  }
  return out;
}

std::vector<LabelledRow> htmtBlock(const ReportModel& m, const Rows& block, const QString& arrow) {
  std::vector<LabelledRow> out;
  for (const auto* row : inPasses(m, block, 0, 1)) {
    // The padding row of a table without pairs (one first-order component).
    if (number(cell(*row, 0)) == 0 && number(cell(*row, 1)) == 0) continue;
    const bool bothInside = inside(m, cell(*row, 0)) && inside(m, cell(*row, 1));
    if (!bothInside && m.type != AnalysisType::SecondOrder && m.type != AnalysisType::Interaction) continue;
    out.push_back({structuralName(m, number(cell(*row, 0))) + arrow + structuralName(m, number(cell(*row, 1))),
                   *row, false});
  }
  return out;
}

Rows diagonalBlock(const Rows& matrix, int k, int side) {
  Rows out;
  for (int r = 0; r < side; ++r) {
    // With side 3 and k = 1, row 0 reads matrix row 3, columns 3 to 5. Rows past the end are
    // filled with NaN, so callers can index `side` rows without a check.
    const std::size_t rr = std::size_t(k * side + r);
    std::vector<double> row;
    for (int c = 0; c < side; ++c)
      row.push_back(rr < matrix.size() ? cell(matrix[rr], std::size_t(k * side + c)) : std::nan(""));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<double> groupRow(const Rows& rows, int k) {
  return std::size_t(k) < rows.size() ? rows[std::size_t(k)] : std::vector<double>{};
}
