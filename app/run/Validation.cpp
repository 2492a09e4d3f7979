#include "Validation.h"

#include "DataMaker.h"
#include "NameRules.h"
#include "EngineBuffers.h"
#include "ModelReading.h"
#include "RunInputs.h"

#include <cmath>
#include <map>
#include <set>

using namespace runmodel;

namespace {

bool allLinked(const Value& records) {
  for (const Value& r : records.asList())
    if (!hasMemberList(r)) return false;
  return true;
}

bool gridTripleOk(const Value& triple) {
  const double start = slotOf(triple, 0).toDouble(), step = slotOf(triple, 1).toDouble(),
               end = slotOf(triple, 2).toDouble();
  return walkablePenaltyGrid(start, step, end);
}

// A negative penalty turns the ridge system indefinite and the lasso's
// threshold around, so the regularized grids start at 0 or above.
bool gridStartOk(const Value& triple) { return slotOf(triple, 0).toDouble() >= 0; }

bool gridsOk(const Model_DataBase& R) {
  if (R.model_analysis_flag == AnalysisType::Interaction) {
    const Value& grid = slotOf(R.run_input_add1_reg, 0);
    return gridTripleOk(grid) && gridStartOk(grid);
  }
  if (R.model_analysis_flag == AnalysisType::Regularized)
    for (int g = 0; g < 3; ++g)
      if (!gridTripleOk(slotOf(R.run_input_add2, g)) || !gridStartOk(slotOf(R.run_input_add2, g))) return false;
  return true;
}

// Group codes of the built inputs, and whether every group has at least one
// observed cell in every used column.
struct GroupCheck {
  std::size_t groups = 0;
  bool everyColumnObserved = true;
  bool everyGroupComplete = true;  // a row without a missing cell in every group
};

GroupCheck checkGroups(const Model_DataBase& R) {
  GroupCheck out;
  const Rows Z = slotOf(R.run_input, 0).toRows();
  const Rows G = slotOf(R.run_input, 1).toRows();
  const double missing = slotOf(R.Estimation_data, EstimationSlot::missing_value).toDouble();
  auto isMissing = [&](double v) { return std::isnan(missing) ? std::isnan(v) : v == missing; };
  std::set<double> codes;
  for (const auto& g : G)
    if (!g.empty()) codes.insert(g[0]);
  out.groups = codes.size();
  if (out.groups >= std::size_t(MaxGroups)) return out;
  const std::size_t cols = Z.empty() ? 0 : Z.front().size();
  for (double code : codes) {
    bool complete = false;
    for (std::size_t r = 0; r < Z.size() && !complete; ++r) {
      if (r >= G.size() || G[r].empty() || G[r][0] != code) continue;
      complete = true;
      for (double v : Z[r]) complete = complete && !isMissing(v);
    }
    out.everyGroupComplete = out.everyGroupComplete && complete;
  }
  for (double code : codes)
    for (std::size_t c = 0; c < cols; ++c) {
      bool seen = false;
      for (std::size_t r = 0; r < Z.size() && !seen; ++r)
        seen = r < G.size() && !G[r].empty() && G[r][0] == code && c < Z[r].size() && !isMissing(Z[r][c]);
      if (!seen) {
        out.everyColumnObserved = false;
        return out;
      }
    }
  return out;
}

// A cross-validation whose test block in some group has fewer than two rows
// gets no finite prediction error, and its fallback penalties 0 would look
// chosen: with a grid of several values every group needs 2K rows.
bool foldsTooLarge(const RunInputs& in, int K) {
  const bool crossValidates =
      in.lambda_W_grid.cols > 1 || in.lambda_C_grid.cols > 1 || in.lambda_B_grid.cols > 1;
  if (!crossValidates || K < 1) return false;
  std::map<double, std::int64_t> rowsOfGroup;
  for (const std::int64_t r : in.rowsKept) ++rowsOfGroup[in.hasGroups ? in.G.at(r, 0) : 1.0];
  for (const double g : in.groups)
    if (rowsOfGroup[g] < 2 * std::int64_t(K)) return true;
  return false;
}

// Whether a used indicator holds one value in every cell that the multilevel
// engine standardises: every row (moption 0), the complete rows (1) or the
// observed cells (2 and 3). Its standard deviation would be 0.
bool constantIndicator(const Model_DataBase& R) {
  const Rows Z = slotOf(R.run_input, 0).toRows();
  const int moption = slotOf(R.Estimation_data, EstimationSlot::moption).toInt();
  const double missing = slotOf(R.Estimation_data, EstimationSlot::missing_value).toDouble();
  auto isMissing = [&](double v) { return std::isnan(missing) ? std::isnan(v) : v == missing; };
  auto completeRow = [&](const std::vector<double>& row) {
    for (double v : row)
      if (isMissing(v)) return false;
    return true;
  };
  const std::size_t cols = Z.empty() ? 0 : Z.front().size();
  for (std::size_t c = 0; c < cols; ++c) {
    bool seen = false, varies = false;
    double first = 0;
    for (const auto& row : Z) {
      if (c >= row.size()) continue;
      if (moption == 1 && !completeRow(row)) continue;
      if (moption >= 2 && isMissing(row[c])) continue;
      if (!seen) { first = row[c]; seen = true; }
      else if (!(row[c] == first)) { varies = true; break; }
    }
    if (seen && !varies) return true;
  }
  return false;
}

}  // namespace

int crossValidationFolds(const Model_DataBase& R) {
  const double K = R.model_analysis_flag == AnalysisType::Interaction
                       ? std::trunc(slotOf(R.run_input_add1_reg, 1).toDouble())
                       : std::trunc(slotOf(R.run_input_add2, 3).toDouble());
  return K >= 1 && K < 1e9 ? int(K) : 0;
}

int ErrorPrinter(const Model_DataBase& R) {
  const int type = R.model_analysis_flag;
  auto code = [type](int condition) { return (type + 1) * 1000 + condition; };

  if (componentCount(R) == 0 && type != AnalysisType::Ravod) return code(Condition::NoComponent);
  if (!allLinked(R.Construct_data)) return code(Condition::ComponentWithoutIndicators);
  if (type == AnalysisType::SecondOrder && higherCount(R) == 0) return code(Condition::MissingSecondLevel);
  if (type == AnalysisType::Interaction && interactionCount(R) == 0) return code(Condition::MissingSecondLevel);
  if (type == AnalysisType::Ravod && factorCount(R) == 0) return code(Condition::MissingSecondLevel);
  if (type == AnalysisType::SecondOrder && !allLinked(R.Higher_Construct_data))
    return code(Condition::SecondLevelUnlinked);
  if (type == AnalysisType::Interaction)
    for (const Value& t : R.Interaction_data.asList())
      if (memberList(t).size() < 2) return code(Condition::SecondLevelUnlinked);
  if (type == AnalysisType::Ravod && !allLinked(R.Factor_data)) return code(Condition::SecondLevelUnlinked);
  if (type == AnalysisType::Regularized && slotOf(R.run_input_add2, 4).toInt() == 0)
    return code(Condition::NoRegularization);

  if (type != AnalysisType::Ravod && factorCount(R) > 0) return code(Condition::FactorsOutsideRavod);
  if (!isSafeModelName(slotOf(R.Estimation_data, EstimationSlot::ModelName).toText()))
    return code(Condition::UnsafeModelName);
  if (!gridsOk(R)) return code(Condition::BadPenaltyGrid);
  const GroupCheck groups = checkGroups(R);
  if (groups.groups >= std::size_t(MaxGroups)) return code(Condition::TooManyGroups);
  if (!groups.everyColumnObserved) return code(Condition::GroupWithoutObservations);
  if (effectiveMissingOption(R) == 1 && !groups.everyGroupComplete)
    return code(Condition::NoCompleteRows);
  if (type == AnalysisType::Multilevel && constantIndicator(R)) return code(Condition::ConstantIndicator);
  try {
    const RunInputs in = buildRunInputs(R);
    const bool mayStore = slotOf(R.Estimation_data, EstimationSlot::ModelComparison).toInt() == 1;
    if (in.gridsTooLong || largestArray(in, mayStore) > MaxEngineArray) return code(Condition::ArraysTooLarge);
    // The interaction engine cross-validates only a penalised path grid.
    const bool crossValidated =
        type == AnalysisType::Regularized ||
        (type == AnalysisType::Interaction && slotOf(R.run_input_add1_reg, 2).toInt() != 0);
    if (crossValidated && foldsTooLarge(in, crossValidationFolds(R))) return code(Condition::FoldsTooLarge);
  } catch (const RunPreparationError&) {
    // Not a specification error: the run's preparation reports it.
  }
  return 1;
}

QString validationSentence(int code, int folds) {
  switch (code) {
    case 2003: return "No second-order component is specified.";
    case 4003: return "No interaction term is specified.";
    case 7003: return "No common factor is specified.";
    case 2004: return "One or more second-order components are not linked to first-order components.";
    case 4004: return "One or more interaction terms are not properly defined.";
    case 7004: return "One or more common factors are not linked to indicators.";
    case 6005: return "Regularization option must be specified. ";
    default: break;
  }
  switch (code % 1000) {
    case Condition::NoComponent: return "No components are specified.";
    case Condition::ComponentWithoutIndicators: return "One or more components are not linked to indicators ";
    case Condition::FactorsOutsideRavod: return "Common factors can only be specified in the RAVOD analysis.";
    case Condition::UnsafeModelName:
      return "The model name must not contain \"/\", \"\\\" or control characters.";
    case Condition::BadPenaltyGrid:
      return "A penalty grid must not have negative values, a negative interval, nor an interval of 0 with a start below its end.";
    case Condition::TooManyGroups: return "The grouping variable must have fewer than 100 groups.";
    case Condition::GroupWithoutObservations:
      return "One or more groups have no observed value of an indicator.";
    case Condition::NoCompleteRows:
      return "The listwise deletion leaves no complete data row in one or more groups.";
    case Condition::ArraysTooLarge:
      return "The model is too large: an engine array would pass 2147483647 elements.";
    case Condition::FoldsTooLarge:
      return QString("Cross-validation with %1 folds needs at least %2 rows in every group.")
          .arg(folds)
          .arg(2 * std::int64_t(folds));
    case Condition::ConstantIndicator:
      return "An indicator has the same value in every row; a multilevel analysis cannot standardise it.";
    default: return QString();
  }
}

QString SetErrCode(int modelNumber, int code, int folds) {
  return "model number : " + QString::number(modelNumber) + "\nThe model is not properly specified.\n" +
         validationSentence(code, folds) + "\n";
}
