#include "RunInputs.h"

#include "DataMaker.h"
#include "EngineBuffers.h"
#include "ModelReading.h"

#include <algorithm>
#include <cmath>

using namespace runmodel;

std::optional<std::vector<double>> penaltyGrid(const Value& triple, GridRule rule, std::int64_t limit) {
  return penaltyGrid(slotOf(triple, 0).toDouble(), slotOf(triple, 1).toDouble(), slotOf(triple, 2).toDouble(),
                     rule, limit);
}

std::vector<double> list_cnt(const RunMatrix& G) {
  std::vector<double> g = G.data;
  std::sort(g.begin(), g.end(), [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  g.erase(std::unique(g.begin(), g.end(), [](double a, double b) { return a == b || (a != a && b != b); }),
          g.end());
  return g;
}

std::vector<std::int64_t> keptRows(const RunMatrix& Z, double missingValue) {
  auto missing = [&](double v) { return std::isnan(missingValue) ? std::isnan(v) : v == missingValue; };
  std::vector<std::int64_t> out;
  for (std::int64_t r = 0; r < Z.rows; ++r) {
    bool complete = true;
    for (std::int64_t c = 0; c < Z.cols && complete; ++c) complete = !missing(Z.at(r, c));
    if (complete) out.push_back(r);
  }
  return out;
}

namespace {

RunMatrix rowOf(const std::vector<double>& v) {
  RunMatrix m(1, std::int64_t(v.size()));
  m.data = v;
  return m;
}

RunMatrix gridMatrix(const Value& triple, GridRule rule, bool& tooLong) {
  const auto grid = penaltyGrid(triple, rule);
  if (!grid) {
    tooLong = true;
    return RunMatrix(1, 0);
  }
  // Both penalised engines act on an empty grid (a start that rounds above
  // its end) as on {0}; sending it so keeps these counts equal to the engine's.
  // Validation refuses such a grid where it would carry a penalty (type 5).
  if (grid->empty()) return rowOf({0.0});
  return rowOf(*grid);
}

std::int64_t nonzero(const RunMatrix& m) {
  return std::count_if(m.data.begin(), m.data.end(), [](double v) { return v != 0; });
}

}  // namespace

double effectiveMissingOption(const Model_DataBase& R) {
  const double moption = slotOf(R.Estimation_data, EstimationSlot::moption).toDouble();
  const int type = R.model_analysis_flag;
  if (!(moption > 1) ||
      (type != AnalysisType::Basic && type != AnalysisType::Nonlinear && type != AnalysisType::SecondOrder))
    return moption;
  for (const auto& row : slotOf(R.run_input, RunInputSlot::Vartype).toRows())
    for (double v : row)
      if (v != 0) return 1;
  return moption;
}

RunInputs buildRunInputs(const Model_DataBase& R) {
  RunInputs in;
  in.type = R.model_analysis_flag;
  const DataColumns data = runData(R);
  const std::vector<int> used = usedColumns(R);
  RunCounts& k = in.counts;
  k.N = data.rows();
  k.J0 = std::int64_t(used.size());
  k.P1 = componentCount(R);
  k.F = factorCount(R);
  k.P = in.type == AnalysisType::Ravod ? k.P1 + k.F : k.P1;
  if (k.N == 0 || k.J0 == 0 || k.P == 0 || std::int64_t(slotOf(R.run_input, RunInputSlot::W).size()) != k.J0)
    throw RunPreparationError("the engine inputs were not built");

  const std::int64_t N = k.N, J0 = k.J0, P = k.P;
  // The one copy of the data before the call: the used columns of the
  // table's first N rows, column by column as the engine takes them. A
  // column the table lacks stays 0.
  in.Z = RunMatrix(N, J0);
  for (std::int64_t j = 0, v = 0; j < J0; ++j) {
    if (v >= data.cols() || data.tableColumn(v) != used[std::size_t(j)]) continue;
    const std::span<const double> column = data.column(v++);
    std::copy(column.begin(), column.end(), in.Z.data.begin() + std::ptrdiff_t(j * N));
  }
  in.G = RunMatrix(N, 1);
  in.G.data = runGroups(R);
  in.W = RunMatrix::fromRows(slotOf(R.run_input, RunInputSlot::W).toRows(), J0, P);
  in.C = RunMatrix::fromRows(slotOf(R.run_input, RunInputSlot::C).toRows(), P, J0);
  in.B = RunMatrix::fromRows(slotOf(R.run_input, RunInputSlot::B).toRows(), P, P);
  in.Loadtype = RunMatrix::fromRows(slotOf(R.run_input, RunInputSlot::Loadtype).toRows(), 1, P);
  in.Vartype = RunMatrix::fromRows(slotOf(R.run_input, RunInputSlot::Vartype).toRows(), 1, J0);
  in.hasGroups = R.Basic_data[BasicSlot::GroupColumn].toInt(-1) != -1 && R.group_var_idx != -1;

  // Sign-fixing indicators: 1-based positions among the used columns.
  const QStringList usedNames = usedColumnNames(R);
  std::vector<double> loc;
  for (const Value& e : R.Additional_Construct_data.asList()) {
    if (e.isNumber() && e.toInt() == -1) {
      loc.push_back(0);
      continue;
    }
    const int p = usedNames.indexOf(e.toText());
    if (p < 0) throw RunPreparationError("a sign-fixing indicator is no longer used");
    loc.push_back(p + 1);
  }
  in.loc_scale = rowOf(loc);

  const Value& E = R.Estimation_data;
  in.itmax = slotOf(E, EstimationSlot::itmax).toDouble();
  in.nbt = slotOf(E, EstimationSlot::nbt).toDouble();
  in.ceps = slotOf(E, EstimationSlot::ceps).toDouble();
  // Row counts and kept-row labels follow the option the engine runs with.
  in.moption = effectiveMissingOption(R);
  in.missing_value = slotOf(E, EstimationSlot::missing_value).toDouble();
  in.ini_flag = slotOf(E, EstimationSlot::ini_flag).toDouble();
  in.modelName = slotOf(E, EstimationSlot::ModelName).toText();

  for (const QString& n : usedNames) in.indicatorNames << engineName(n);
  auto addNames = [&](const Value& records) {
    for (const Value& rec : records.asList()) in.constructNames << engineName(slotOf(rec, 0).toText());
  };
  addNames(R.Construct_data);
  addNames(R.Higher_Construct_data);
  addNames(R.Interaction_data);
  addNames(R.Factor_data);

  // The engine draws exactly this many samples; the buffers are sized by it.
  k.nbt = velmora::api::bootstrap_count(in.nbt);
  k.J = nonzero(in.W);
  std::int64_t canc = 0;
  for (std::int64_t c = 0; c < P; ++c) {
    const bool factor = c >= k.P1;
    if (!factor && in.Loadtype.at(0, c) != 1) continue;
    for (std::int64_t j = 0; j < J0; ++j) canc += in.W.at(j, c) != 0;
  }
  k.CANC = canc > 0 ? canc : 1;
  // The multilevel engine keeps one record per nonzero path entry.
  const std::int64_t paths =
      in.type == AnalysisType::Multilevel ? nonzero(in.B) : std::int64_t(R.Path_data.size());
  k.PD = paths > 0 ? paths : 1;

  if (in.moption == 1) {
    in.rowsKept = keptRows(in.Z, in.missing_value);
  } else {
    for (std::int64_t r = 0; r < N; ++r) in.rowsKept.push_back(r);
  }
  k.Nrow = std::int64_t(in.rowsKept.size());
  // Without a group input the engine sees one group, whatever G holds. It
  // forms the groups from the rows it keeps: rows that listwise deletion
  // drops form none (validation has made sure that every real code keeps one).
  if (in.hasGroups && k.Nrow > 0) {
    RunMatrix keptG(k.Nrow, 1);
    for (std::int64_t i = 0; i < k.Nrow; ++i) keptG.data[std::size_t(i)] = in.G.at(in.rowsKept[std::size_t(i)], 0);
    in.groups = list_cnt(keptG);
  } else {
    in.groups = in.hasGroups ? list_cnt(in.G) : std::vector<double>{1};
  }
  k.C = std::int64_t(in.groups.size());

  if (in.type == AnalysisType::SecondOrder) {
    k.H = higherCount(R);
    const Value& add0 = R.run_input_add0;
    in.W2 = RunMatrix::fromRows(slotOf(add0, HigherInputSlot::W2).toRows(), P, k.H);
    in.L2 = RunMatrix::fromRows(slotOf(add0, HigherInputSlot::L2).toRows(), 1, k.H);
    in.B = RunMatrix::fromRows(slotOf(add0, HigherInputSlot::B).toRows(), P + k.H, P + k.H);
    std::vector<double> hi;
    QStringList componentNames;
    for (const Value& rec : R.Construct_data.asList()) componentNames << slotOf(rec, 0).toText();
    // A project saved while a type switch left the entries of its emptied
    // 2nd-order components behind holds them first: the last H are the
    // components' own, as each drawn one appends its entry.
    const Value::List& fix = R.Additional_Higher_Construct_data.asList();
    if (std::int64_t(fix.size()) < k.H) throw RunPreparationError("a 2nd-order component has no sign-fixing entry");
    for (auto it = fix.end() - std::ptrdiff_t(k.H); it != fix.end(); ++it) {
      const Value& e = *it;
      if (e.isNumber() && e.toInt() == -1) {
        hi.push_back(0);
        continue;
      }
      const int p = componentNames.indexOf(e.toText());
      if (p < 0) throw RunPreparationError("a sign-fixing component no longer exists");
      hi.push_back(p + 1);
    }
    in.hi_loc_scale = rowOf(hi);
    k.LIE = nonzero(in.W2);
    std::int64_t canb = paths;
    for (const Value& p : R.Path_data.asList()) {
      const int from = slotOf(p, 0).toInt(-1), to = slotOf(p, 1).toInt(-1);
      if (slotOf(p, 3).toInt() != PathType::HigherToComponent || from < 0 || from >= k.H || to < 0 || to >= P)
        continue;
      if (in.L2.at(0, from) == 0 && in.W2.at(to, from) != 0) --canb;
    }
    k.CANB = canb > 0 ? canb : 1;
  } else if (in.type == AnalysisType::Interaction) {
    k.I = interactionCount(R);
    const Rows ia = slotOf(R.run_input_add1, InteractionInputSlot::IA).toRows();
    in.IA = RunMatrix::fromRows(ia, std::int64_t(ia.size()), 2);
    in.B = RunMatrix::fromRows(slotOf(R.run_input_add1, InteractionInputSlot::B).toRows(), P + k.I, P + k.I);
    // engine_interaction keeps one path row per nonzero entry of the
    // extended pattern, terms included.
    const std::int64_t extended = nonzero(in.B);
    k.PD = extended > 0 ? extended : 1;
    const Value& reg = R.run_input_add1_reg;
    in.lambda_B_grid = gridMatrix(slotOf(reg, PathPenaltySlot::PathGrid), GridRule::Interaction, in.gridsTooLong);
    in.lnorm = slotOf(reg, PathPenaltySlot::Type).toDouble();
    in.nfold = slotOf(reg, PathPenaltySlot::Folds).toDouble();
    k.nl = in.lambda_B_grid.cols;
  } else if (in.type == AnalysisType::Regularized) {
    const Value& reg = R.run_input_add2;
    in.lambda_W_grid = gridMatrix(slotOf(reg, PenaltySlot::WeightGrid), GridRule::Regularized, in.gridsTooLong);
    in.lambda_C_grid = gridMatrix(slotOf(reg, PenaltySlot::LoadingGrid), GridRule::Regularized, in.gridsTooLong);
    in.lambda_B_grid = gridMatrix(slotOf(reg, PenaltySlot::PathGrid), GridRule::Regularized, in.gridsTooLong);
    in.lnorm = slotOf(reg, PenaltySlot::Type).toDouble();
    in.nfold = slotOf(reg, PenaltySlot::Folds).toDouble();
    k.nW = in.lambda_W_grid.cols;
    k.nCg = in.lambda_C_grid.cols;
    k.nB = in.lambda_B_grid.cols;
  } else if (in.type == AnalysisType::Ravod) {
    in.construct_kind = RunMatrix::fromRows({R.run_input_add3.toNumbers()}, 1, P);
  }
  return in;
}

std::int64_t largestArray(const RunInputs& in, bool storeSamples) {
  std::int64_t most = 0;
  for (const RunMatrix* m : {&in.Z, &in.G, &in.W, &in.C, &in.B, &in.Loadtype, &in.Vartype, &in.loc_scale,
                             &in.W2, &in.L2, &in.hi_loc_scale, &in.IA, &in.lambda_W_grid, &in.lambda_C_grid,
                             &in.lambda_B_grid, &in.construct_kind})
    most = std::max(most, m->count());
  const OutputLayout layout = outputLayout(in.type, in.counts, storeSamples);
  for (const auto& list : layout.shapes)
    for (const auto& s : list) most = std::max(most, s.count());
  // The engines' own sample arrays hold N x J0*C per sample, whatever Main stores.
  most = std::max(most, in.counts.N * in.counts.J0 * in.counts.C);
  return most;
}
