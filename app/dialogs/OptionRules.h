#pragma once
// What the estimation-options and regularization dialogs accept and write.

#include "Control_DataBase.h"
#include "KeyMap.h"
#include "Model_DataBase.h"
#include "PenaltyGrids.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Missing-data choices offered for an AnalysisType (the index is the stored value).
QStringList missingDataItems(int analysisType);

// A string of the digits 0 to 9 only, once blanks around it are removed.
bool isDigitString(const QString& text);
// The check after a change of one of the four text fields of the estimation options.
bool estimationFieldsAdmissible(const QString& changed, const QString& iterations, const QString& bootstrap);
// A tolerance ends a run only when it is a positive finite number that a
// criterion computed in double precision can meet.
bool toleranceAdmissible(const QString& tolerance);
// Why a tolerance is not admissible, in the words shown beside the greyed
// buttons; empty when it is.
QString toleranceProblem(const QString& tolerance);
// What to change when the check after a change fails (empty when it passes),
// shown beside the greyed buttons.
QString estimationFieldsProblem(const QString& changed, const QString& iterations, const QString& bootstrap,
                                bool changedIsTolerance);

using WorkingOptions = KeyMap<Value>;
// A copy of every model's stored options.
WorkingOptions workingOptions(const Control_DataBase& store);
// The AnalysisType of a model: the record's for the current one, else the store's.
int analysisTypeOf(const Model_DataBase& R, const Control_DataBase& S, int key);
// Apply: every model keeps its working options, all share the shown model's missing code,
// and the record takes the current model's stored options. Models deleted meanwhile are skipped.
void applyOptions(Model_DataBase& R, Control_DataBase& S, const WorkingOptions& working, int shownKey);
// What Apply all gives every model: the shown model's working options (the ones the user
// edits) but the model's own name as the window holds it, with the missing-data option
// reset where the model's type does not offer it.
WorkingOptions optionsForAll(const Model_DataBase& R, const Control_DataBase& S, const WorkingOptions& working,
                             int shownKey);
// The positions (0-based) of the models, other than the shown one, whose options typed in
// the window and not applied `applied` would replace.
std::vector<int> typedOptionsReplaced(const Control_DataBase& S, const WorkingOptions& working,
                                      const WorkingOptions& applied, int shownKey);
// The question before Apply all replaces them; empty when nothing typed is lost.
QString replaceTypedOptionsQuestion(const std::vector<int>& positions, int shownPosition);
// Apply all: every model takes `optionsForAll`, and the record the current model's.
void applyOptionsToAll(Model_DataBase& R, Control_DataBase& S, const WorkingOptions& working, int shownKey);

// A penalty grid [min, interval, max] and K as typed; nothing is admissible unless all read.
struct PenaltyGrid {
  QString min, interval, max;
};
bool isAdmissibleGrid(const PenaltyGrid& g, GridRule rule = GridRule::Regularized);
// K: a whole number from 2 up to `largest` (0: not known; see FoldBound.h).
bool isAdmissibleFolds(const QString& k, std::int64_t largest = 0);

// What the Regularization dialog sends to a run, as typed.
struct RegularizationEntry {
  std::vector<PenaltyGrid> grids;  // one per grid row
  GridRule rule = GridRule::Regularized;
  bool gridsStored = true;         // Model_reg_B stores [0, 0, 0] without a penalty
  bool penalised = false;          // a penalty type is chosen
  QString k;
  std::int64_t smallestGroupRows = 0;  // of the model's data; 0: not known
};
// The line under K: the range the rows of the smallest group allow (empty
// while they are not known).
QString foldRangeLine(std::int64_t smallestGroupRows);
// Why OK cannot store the entry, in the words shown beside it; empty when it can.
// The grids follow the rule the run's validation uses, so what OK stores runs.
QString regularizationProblem(const RegularizationEntry& e);
Value gridValue(const PenaltyGrid& g);
// lnorm from the two boxes: 2 ridge, 1 lasso, 0 none.
int lnormOf(bool ridge, bool lasso);
