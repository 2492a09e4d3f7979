/*
 * Turns the drawn model held in the record into the matrices an engine run takes, and picks the
 * table rows and group codes that go with them. DataMaker numbers components first and factors
 * after them, and that order is shared by the columns of W, the rows of C, both axes of B and the
 * load types. Results go back into the record: run_input for the common matrices, and a separate
 * list for second-order, interaction and Ravod analyses. All entry points take their row count
 * from rowCount.
 */
#include "DataMaker.h"

#include "ModelReading.h"
#include "RunMatrix.h"

#include <algorithm>

using namespace runmodel;

namespace {

struct PathRecord {
  int from, to, type;
  double value;
};

// A stored path holds its value in slot 2 and its type in slot 3, the reverse of the struct's
// order. The fallbacks are -1 for an end or type and 99 for the value.
std::vector<PathRecord> paths(const Model_DataBase& r) {
  std::vector<PathRecord> out;
  if (!r.Path_data.isList()) return out;
  for (const Value& p : r.Path_data.asList())
    out.push_back({slotOf(p, 0).toInt(-1), slotOf(p, 1).toInt(-1), slotOf(p, 3).toInt(-1),
                   slotOf(p, 2).toDouble(99.0)});
  return out;
}

// Writes the value when the cell lies inside the matrix; a path whose end no
// longer exists is dropped rather than written elsewhere.
void put(RunMatrix& m, std::int64_t r, std::int64_t c, double v) {
  if (r >= 0 && c >= 0 && r < m.rows && c < m.cols) m.at(r, c) = v;
}

// Returns exactly one row, empty when there are no records, so DataMaker can append to loadtype[0]
// without a check.
Rows loadtypeRow(const Value& records) {
  std::vector<double> row;
  if (records.isList())
    for (const Value& rec : records.asList()) row.push_back(slotOf(rec, 3).toDouble(1.0));
  return {row};
}

// Keeps the stated count within the table: 120 rows asked of a table of 100 give 100, and a
// negative count gives 0. runGroups relies on this when it cuts a column at N.
std::int64_t rowCount(const Model_DataBase& R) {
  return std::clamp<std::int64_t>(R.Basic_data[BasicSlot::Rows].toInt64(), 0, R.model_file_lower_data_all.rows());
}

}  // namespace

DataColumns runData(const Model_DataBase& R) {
  const DataMatrix rows = R.model_file_lower_data_all.firstRows(rowCount(R));
  std::vector<std::int64_t> columns;
  for (const int c : usedColumns(R))
    if (c < rows.cols()) columns.push_back(c);
  return DataColumns(rows, std::move(columns));
}

std::vector<double> runGroups(const Model_DataBase& R) {
  const std::int64_t N = rowCount(R);
  const int g = R.group_var_idx;
  // Without a grouping column the rows form one group coded 1; an index past the table's last
  // column gives code 0 instead.
  if (g < 0) return std::vector<double>(std::size_t(N), 1.0);
  if (g >= R.model_file_lower_data_all.cols()) return std::vector<double>(std::size_t(N), 0.0);
  const std::span<const double> codes = R.model_file_lower_data_all.column(g);
  return std::vector<double>(codes.begin(), codes.begin() + std::ptrdiff_t(N));
}

void DataMaker(Model_DataBase& R) {
  // Leaves the record as it was, model_run_able included. The return further down clears that flag
  // but keeps the earlier matrices.
  if (!R.Indicator_data.isMap() || R.Indicator_data.isEmpty()) return;

  const std::int64_t N = rowCount(R);
  const int P1 = componentCount(R), F = factorCount(R), P = P1 + F;
  const std::vector<int> used = usedColumns(R);
  if (N <= 0 || P == 0 || used.empty()) {
    R.model_run_able = 0;
    return;
  }
  const std::int64_t J0 = std::int64_t(used.size());
  const Value::Map& columns = R.Indicator_data.asMap();

  RunMatrix W(J0, P);
  RunMatrix Vartype(1, J0);
  for (std::int64_t j = 0; j < J0; ++j) {
    // The used list holds positions among the map's entries, while j counts used ones alone: with
    // positions 0, 2 and 5, entry 5 fills row 2 of W.
    const Value& assignments = columns[std::size_t(used[std::size_t(j)])].second;
    Vartype.at(0, j) = slotOf(slotOf(assignments, 0), 2).toDouble();
    for (const Value& a : assignments.asList()) {
      // An assignment may name a component, a factor or both. Factor columns start at P1, so with
      // three components factor 1 goes to column 4.
      const int k = slotOf(a, 1).toInt(-1), f = slotOf(a, 4).toInt(-1);
      if (k >= 0) put(W, j, k, slotOf(a, 3).toDouble(99.0));
      if (f >= 0) put(W, j, P1 + f, 99.0);
    }
  }
  // W_data and C must be taken before W is flattened below: a weight of 0.5 stays 0.5 in both but
  // becomes 99 in the W of run_input, while 0 stays 0.
  R.W_data = Value::rows(W.toRows());
  RunMatrix C(P, J0);
  for (std::int64_t j = 0; j < J0; ++j)
    for (std::int64_t k = 0; k < P; ++k) C.at(k, j) = W.at(j, k);
  for (double& w : W.data)
    if (w != 0) w = 99.0;

  const std::vector<PathRecord> ps = paths(R);
  RunMatrix B(P, P);
  for (const PathRecord& p : ps)
    if (p.type == PathType::ComponentToComponent) put(B, p.from, p.to, p.value);

  Rows loadtype = loadtypeRow(R.Construct_data);
  const Rows factorLoadtype = loadtypeRow(R.Factor_data);
  // Appended after the components to match the column order of W.
  for (double v : factorLoadtype[0]) loadtype[0].push_back(v);

  const int type = R.model_analysis_flag;
  if (type == AnalysisType::SecondOrder) {
    const int H = higherCount(R);
    RunMatrix W2(P1, H);
    for (int h = 0; h < H; ++h) {
      const Value& members = memberList(R.Higher_Construct_data[h]);
      const QStringList names = members.toTexts();
      for (int k = 0; k < P1; ++k)
        if (names.contains(slotOf(R.Construct_data[k], 0).toText())) W2.at(k, h) = 99.0;
    }
    // Higher-order constructs take the places after the P1 components here, so only the component
    // block of B is copied.
    RunMatrix Bx(P1 + H, P1 + H);
    for (std::int64_t i = 0; i < P1; ++i)
      for (std::int64_t j = 0; j < P1; ++j) Bx.at(i, j) = B.at(i, j);
    for (const PathRecord& p : ps) {
      if (p.type == PathType::HigherToComponent) put(Bx, P1 + p.from, p.to, p.value);
      if (p.type == PathType::ComponentToHigher) put(Bx, p.from, P1 + p.to, p.value);
      if (p.type == PathType::HigherToHigher) put(Bx, P1 + p.from, P1 + p.to, p.value);
    }
    R.run_input_add0 = Value::list({Value::rows(W2.toRows()),
                                    Value::rows(loadtypeRow(R.Higher_Construct_data)),
                                    Value::rows(Bx.toRows())});
  } else if (type == AnalysisType::Interaction) {
    const int I = interactionCount(R);
    Rows IA;
    for (int t = 0; t < I; ++t) {
      const std::vector<double> members = memberList(R.Interaction_data[t]).toNumbers();
      // Members are stored counting from 0 and passed on counting from 1: the pair 0 and 2 becomes
      // 1 and 3.
      if (members.size() == 2) IA.push_back({members[0] + 1, members[1] + 1});
    }
    // Path constraints do not reach this engine: every path is free.
    RunMatrix Bx(P1 + I, P1 + I);
    for (const PathRecord& p : ps) {
      if (p.type == PathType::ComponentToComponent) put(Bx, p.from, p.to, 99.0);
      if (p.type == PathType::ComponentToInteraction) put(Bx, p.from, P1 + p.to, 99.0);
      if (p.type == PathType::InteractionToComponent) put(Bx, P1 + p.from, p.to, 99.0);
      if (p.type == PathType::InteractionToInteraction) put(Bx, P1 + p.from, P1 + p.to, 99.0);
    }
    R.run_input_add1 = Value::list({Value::rows(IA), Value::rows(Bx.toRows())});
  } else if (type == AnalysisType::Ravod) {
    R.run_input_add3 = R.Ravod_data;
    B = RunMatrix(P, P);
    for (const PathRecord& p : ps) {
      // Factor ends are shifted by P1: with three components, a path from factor 0 to component 2
      // lands in row 3, column 2.
      if (p.type == PathType::ComponentToComponent) put(B, p.from, p.to, p.value);
      if (p.type == PathType::FactorToFactor) put(B, P1 + p.from, P1 + p.to, p.value);
      if (p.type == PathType::ComponentToFactor) put(B, p.from, P1 + p.to, p.value);
      if (p.type == PathType::FactorToComponent) put(B, P1 + p.from, p.to, p.value);
    }
  }

  // Z and G stay empty: the data are read from the table where the run needs them.
  R.run_input = Value::list({Value::list(), Value::list(), Value::rows(W.toRows()),
                             Value::rows(C.toRows()), Value::rows(B.toRows()), Value::rows(loadtype),
                             Value::rows(Vartype.toRows())});
}
