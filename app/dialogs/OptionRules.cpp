/*
 * Checks the texts typed into the estimation and regularization fields, and moves option lists
 * between a working set, the store and the current record. The functions named Problem return a
 * message for the user, or an empty string when they find nothing to report. workingOptions copies
 * the store's options by model key; applyOptions writes such a set back, while applyOptionsToAll
 * spreads the shown model's options over the others. optionsForAll works out that spread without
 * writing, so typedOptionsReplaced can compare it with what was typed and supply the models for
 * the question to the user.
 */
#include "OptionRules.h"

#include "AnalysisType.h"
#include "EstimationRules.h"
#include "FoldBound.h"
#include "Helpers.h"
#include "NameRules.h"

#include <cmath>
#include <limits>

namespace {
double numberOf(const QString& text) { return text.trimmed().toDouble(); }
}  // namespace

// Shorter lists are cut from the end, so an item has the same position for every analysis type.
QStringList missingDataItems(int analysisType) {
  QStringList items{"No Missing", "Listwise Deletion", "Mean Substitution", "Least Squares Imputation"};
  if (analysisType == AnalysisType::Nonlinear) return items.mid(0, 2);
  if (analysisType == AnalysisType::Regularized || analysisType == AnalysisType::Ravod) return items.mid(0, 3);
  return items;
}

bool isDigitString(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  for (const QChar c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {
// The field takes digits only: a sign, a fraction or an exponent is no count.
QString iterationsFieldProblem(const QString& iterations) {
  // Text that is not all digits is passed on as NaN, so "1e3" is not taken for 1000.
  return iterationCountProblem(isDigitString(iterations) ? numberOf(iterations) : std::nan(""));
}
QString bootstrapFieldProblem(const QString& bootstrap) {
  return bootstrapCountProblem(isDigitString(bootstrap) ? numberOf(bootstrap) : std::nan(""));
}
}  // namespace

bool estimationFieldsAdmissible(const QString& changed, const QString& iterations, const QString& bootstrap) {
  if (!IsNum(changed)) return false;
  return iterationsFieldProblem(iterations).isEmpty() && bootstrapFieldProblem(bootstrap).isEmpty();
}

QString estimationFieldsProblem(const QString& changed, const QString& iterations, const QString& bootstrap,
                                bool changedIsTolerance) {
  // The first problem found is the one shown, so a bad iteration count hides a bad bootstrap count
  // until it is corrected.
  if (const QString why = iterationsFieldProblem(iterations); !why.isEmpty()) return why;
  if (const QString why = bootstrapFieldProblem(bootstrap); !why.isEmpty()) return why;
  if (changedIsTolerance) {
    const QString why = toleranceProblem(changed);
    if (!why.isEmpty()) return why;
  }
  // Reached with a non-number only when the changed field is not the tolerance, as
  // toleranceProblem has already dealt with that case.
  if (!IsNum(changed)) return "Each field must hold a number.";
  return {};
}

bool toleranceAdmissible(const QString& tolerance) { return toleranceProblem(tolerance).isEmpty(); }

QString toleranceProblem(const QString& tolerance) {
  if (!IsNum(tolerance)) return "Tolerance: a positive number.";
  return toleranceValueProblem(numberOf(tolerance));
}

WorkingOptions workingOptions(const Control_DataBase& store) {
  WorkingOptions out;
  for (const auto& [key, options] : store.control_Estimation_data) out.insert(key, options);
  return out;
}

int analysisTypeOf(const Model_DataBase& R, const Control_DataBase& S, int key) {
  // For the current model the record holds the analysis type in use; the store is asked for the
  // others, with 0 when it has no flag.
  if (key == S.ReturnKey(R.control_state)) return R.model_analysis_flag;
  return S.control_analysis_flag.value(key, 0);
}

void applyOptions(Model_DataBase& R, Control_DataBase& S, const WorkingOptions& working, int shownKey) {
  // Slot 4 is common to all models: the shown model's value is read here and written to every
  // stored list below, after the insertions, which would otherwise bring back differing values.
  const Value shownCode = working.value(shownKey, Model_DataBase::defaultEstimationData())[4];
  // Keys without a position in the store are skipped, so options are not inserted for a model it
  // does not list.
  for (const auto& [key, options] : working)
    if (S.ReturnIdx(key) >= 0) S.control_Estimation_data.insert(key, options);
  for (auto& entry : S.control_Estimation_data) entry.second[4] = shownCode;
  const int current = S.ReturnKey(R.control_state);
  // The record carries its own copy of the current model's options, which has to follow the store.
  if (S.control_Estimation_data.contains(current)) R.Estimation_data = S.control_Estimation_data.at(current);
}

WorkingOptions optionsForAll(const Model_DataBase& R, const Control_DataBase& S, const WorkingOptions& working,
                             int shownKey) {
  WorkingOptions out;
  // Without options for the shown model there is nothing to spread; the empty result makes
  // applyOptionsToAll return without a change.
  if (!working.contains(shownKey)) return out;
  const Value& source = working.at(shownKey);
  for (const int key : S.ReturnAllKey()) {
    Value options = source;
    // A name is the user's label of one model, not an option: copying it would
    // leave every model with one name. Each keeps the name it has in the window.
    const Value own = working.contains(key) ? working.at(key) : S.control_Estimation_data.value(key, source);
    options[EstimationSlot::ModelName] = own[EstimationSlot::ModelName];
    // The type is that of the receiving model, since a missing data choice valid for the shown
    // model may not be open to this one.
    const int type = analysisTypeOf(R, S, key);
    const int m = options[EstimationSlot::moption].toInt();
    if ((m == 3 && (type == AnalysisType::Regularized || type == AnalysisType::Ravod)) ||
        (m >= 1 && m <= 3 && type == AnalysisType::Nonlinear))
      options[EstimationSlot::moption] = 0;
    out.insert(key, options);
  }
  return out;
}

// Finds the models whose typed changes would be lost. A slot counts when the typed value differs
// both from the stored one, so it was edited, and from the one about to be applied. With 100
// stored and 200 typed, applying 500 loses the edit, while applying 200 does not. The name slot is
// left out because optionsForAll keeps each model's own name.
std::vector<int> typedOptionsReplaced(const Control_DataBase& S, const WorkingOptions& working,
                                      const WorkingOptions& applied, int shownKey) {
  std::vector<int> positions;
  for (const auto& [key, typed] : working) {
    if (key == shownKey || !applied.contains(key) || !S.control_Estimation_data.contains(key)) continue;
    const Value& stored = S.control_Estimation_data.at(key);
    const Value& next = applied.at(key);
    bool lost = false;
    for (std::size_t slot = 0; slot < typed.size() && !lost; ++slot) {
      const int s = int(slot);
      lost = s != EstimationSlot::ModelName && slot < stored.size() && slot < next.size() && typed[s] != stored[s] &&
             typed[s] != next[s];
    }
    if (lost) positions.push_back(S.ReturnIdx(key));
  }
  return positions;
}

QString replaceTypedOptionsQuestion(const std::vector<int>& positions, int shownPosition) {
  if (positions.empty()) return {};
  QStringList numbers;
  // Positions count from 0 and the user sees them from 1: positions 0, 2 and 4 read "models 1, 3
  // and 5".
  for (const int p : positions) numbers << QString::number(p + 1);
  const QString models = numbers.size() == 1 ? "model " + numbers[0]
                                             : "models " + numbers.mid(0, numbers.size() - 1).join(", ") + " and " +
                                                   numbers.last();
  return QString("Apply all gives every model the options of model %1. The options typed for %2 are then replaced. "
                 "Apply all?")
      .arg(shownPosition + 1)
      .arg(models);
}

void applyOptionsToAll(Model_DataBase& R, Control_DataBase& S, const WorkingOptions& working, int shownKey) {
  const WorkingOptions all = optionsForAll(R, S, working, shownKey);
  if (all.isEmpty()) return;
  for (const auto& [key, options] : all) S.control_Estimation_data.insert(key, options);
  const int current = S.ReturnKey(R.control_state);
  if (S.control_Estimation_data.contains(current)) R.Estimation_data = S.control_Estimation_data.at(current);
}

namespace {
bool gridNumbers(const PenaltyGrid& g, double& lo, double& step, double& hi) {
  if (!IsNum(g.min) || !IsNum(g.interval) || !IsNum(g.max)) return false;
  lo = numberOf(g.min);
  step = numberOf(g.interval);
  hi = numberOf(g.max);
  // A number too large for a double turns into infinity, which must not reach the grid
  // calculations.
  return std::isfinite(lo) && std::isfinite(step) && std::isfinite(hi);
}

}  // namespace

bool isAdmissibleGrid(const PenaltyGrid& g, GridRule rule) {
  double lo, step, hi;
  // The three numbers are unset until gridNumbers succeeds, so it has to stand first in the
  // condition.
  return gridNumbers(g, lo, step, hi) && penaltyGridFault(lo, step, hi, rule) == GridFault::None;
}

bool isAdmissibleFolds(const QString& k, std::int64_t largest) {
  if (!isDigitString(k)) return false;
  const double n = numberOf(k);
  // A largest of 0 or less means that no upper bound is known. The int limit applies in either
  // case; with largest 4, K = 5 is refused.
  return n >= 2 && n <= std::numeric_limits<int>::max() && (largest <= 0 || n <= double(largest));
}

QString foldRangeLine(std::int64_t smallestGroupRows) {
  if (smallestGroupRows <= 0) return {};
  if (smallestGroupRows < 4)
    return QString("The smallest group has %1 rows, too few to cross-validate").arg(smallestGroupRows);
  // Halving the rows leaves at least two for each fold: 10 rows allow K up to 5, and 7 rows up to
  // 3.
  return "K " + foldRangeText(smallestGroupRows / 2);
}

// Checks run from the cheapest to those that need the whole entry: K alone, then each grid, then
// the rows and the number of fits. Later steps rely on earlier ones, as the grid length is
// computed from numbers already found valid.
QString regularizationProblem(const RegularizationEntry& e) {
  if (!isAdmissibleFolds(e.k)) return QString("K: a whole number of at least 2.");
  if (!e.gridsStored) return {};
  double points = 1;
  for (const PenaltyGrid& g : e.grids) {
    double lo, step, hi;
    if (!gridNumbers(g, lo, step, hi)) return "Min, Interval and Max must be numbers.";
    switch (penaltyGridFault(lo, step, hi, e.rule)) {
      case GridFault::None: break;
      case GridFault::NotFinite: return "Min, Interval and Max must be numbers.";
      case GridFault::NegativeStart: return "A penalty cannot be negative: Min must be 0 or more.";
      case GridFault::NegativeInterval: return "Interval must be 0 or more.";
      case GridFault::StepTooSmall: return "Interval: 0, or at least 0.00001.";
      case GridFault::NoValue: return "Min lies above Max: the grid holds no value.";
    }
    // With a penalised run the length is not reported here; it enters points and so counts towards
    // the limit on fits below.
    if (const QString why = penaltyGridLengthProblem(lo, step, hi, e.rule); !why.isEmpty() && !e.penalised)
      return "The grid " + why;
    // Grids are crossed, so their lengths multiply: 10 and 20 values give 200 points. The floor of
    // 1 keeps a grid from bringing the product to zero.
    points *= std::max(1.0, penaltyGridLength(lo, step, hi, e.rule));
  }
  // A single point leaves no penalty to choose between, so no cross-validation is needed and the
  // row and fit limits do not apply.
  if (!e.penalised || points <= 1) return {};
  // Only a cross-validation needs the rows of its folds.
  const std::int64_t largest = e.smallestGroupRows / 2;
  if (e.smallestGroupRows > 0 && largest < 2)
    return QString("The smallest group has %1 rows; a cross-validation needs at least 4.").arg(e.smallestGroupRows);
  // K was checked against its lower bound at the start; here the rows set the upper one, and a row
  // count of 0 or less skips this test.
  if (e.smallestGroupRows > 0 && !isAdmissibleFolds(e.k, largest))
    return "K: a whole number " + foldRangeText(largest) + ".";
  const double fits = crossValidationFits(points, numberOf(e.k));
  if (fits > MaxCrossValidationFits)
    return QString("%1 grid values x K = %2 fits; a run can do %3.")
        .arg(fitCountText(points), fitCountText(fits), fitCountText(MaxCrossValidationFits));
  return {};
}

// Stored in the order min, interval, max. Text that is not a number would become 0, so the grid
// should be checked before it is stored.
Value gridValue(const PenaltyGrid& g) {
  return Value::list({numberOf(g.min), numberOf(g.interval), numberOf(g.max)});
}

// Ridge wins if both flags are set; with neither the result is 0.
int lnormOf(bool ridge, bool lasso) { return ridge ? 2 : lasso ? 1 : 0; }
