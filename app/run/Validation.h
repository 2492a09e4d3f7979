#pragma once
// Whether the current model is completely specified for its analysis type.
// ErrorPrinter returns a ValidationCode: 1 runnable, otherwise
// (analysis type + 1) * 1000 + the number of the first condition that holds.

#include "AppConstants.h"  // the group limit
#include "Model_DataBase.h"
#include "RunInputs.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace Condition {
enum : int {
  NoComponent = 1, ComponentWithoutIndicators = 2, MissingSecondLevel = 3, SecondLevelUnlinked = 4,
  NoRegularization = 5, FactorsOutsideRavod = 6, UnsafeModelName = 7, BadPenaltyGrid = 8,
  TooManyGroups = 9, GroupWithoutObservations = 10, NoCompleteRows = 11,
  ArraysTooLarge = 12, FoldsTooLarge = 13, ConstantIndicator = 14,
  // Causes that the engines would otherwise report as a failure to converge,
  // or as a run that converges to numbers without meaning.
  MultilevelWithoutGroups = 15, GroupTooSmall = 16, ConstantWithinGroup = 17,
  SecondOrderMembers = 18, CanonicalSecondOrderWithoutPaths = 19, TooFewRows = 20,
  InteractionWithGroups = 21, InteractionMembers = 22, NonFiniteData = 23,
  EmptyPenaltyGrid = 24, TooManyFits = 25, BadFoldCount = 26, ConstantComponent = 27, SameSecondOrderMembers = 28,
  EstimationOption = 29, GridTooLong = 30, NonWholeCode = 31
};
}

inline constexpr std::int64_t MaxEngineArray = std::numeric_limits<std::int32_t>::max();
// Rows a second-order model needs: with fewer the two-level fit is undetermined.
inline constexpr int SecondOrderMinRows = 4;

// A refusal with the sentence that says what to change; code 1 and no sentence
// for a runnable model.
struct Refusal {
  int code = 1;
  QString sentence;
};

// Reads the record after DataMaker (run_input holds the patterns; the data
// are read from the record's table in place).
Refusal validateModel(const Model_DataBase& record);
// The same, handing on the engine inputs it builds to measure the engine's
// arrays: `inputs` holds them for a runnable model whose inputs could be
// built, and is empty otherwise. The run takes them from here, never
// building them a second time.
Refusal validateModel(const Model_DataBase& record, std::optional<RunInputs>& inputs);
int ErrorPrinter(const Model_DataBase& record);
// The sentence of a code, as the message's third line; `folds` is the K of
// the cross-validation that FoldsTooLarge names. Codes whose sentence names a
// group, a column or a grid get a general sentence here; validateModel gives
// the full one.
QString validationSentence(int code, std::int64_t folds = 0);
// "Model n is not properly specified." and the sentence, each ending a line.
QString SetErrCode(int modelNumber, int code, std::int64_t folds = 0);
QString SetErrCode(int modelNumber, const Refusal& refusal);
// Whether the model's run chooses its penalties by cross-validation (a
// penalty over grids of more than one point), and over how many points.
bool crossValidates(const Model_DataBase& record);
double gridPoints(const Model_DataBase& record);
// K of a regularized run's cross-validation, as the engine truncates it; 0
// for a K that is not a number or below 1. Never wraps: a K past the rows of
// any data set stays past them.
std::int64_t crossValidationFolds(const Model_DataBase& record);
