#pragma once
// Whether the current model is completely specified for its analysis type.
// ErrorPrinter returns a ValidationCode: 1 runnable, otherwise
// (analysis type + 1) * 1000 + the number of the first condition that holds.

#include "Model_DataBase.h"

#include <QString>

namespace Condition {
enum : int {
  NoComponent = 1, ComponentWithoutIndicators = 2, MissingSecondLevel = 3, SecondLevelUnlinked = 4,
  NoRegularization = 5, FactorsOutsideRavod = 6, UnsafeModelName = 7, BadPenaltyGrid = 8,
  TooManyGroups = 9, GroupWithoutObservations = 10, NoCompleteRows = 11,
  ArraysTooLarge = 12, FoldsTooLarge = 13, ConstantIndicator = 14
};
}

inline constexpr std::int64_t MaxEngineArray = 2147483647;
inline constexpr int MaxGroups = 100;  // the engines hold per-group tables of this many entries

// Reads the record after DataMaker (run_input holds Z and G).
int ErrorPrinter(const Model_DataBase& record);
// The sentence of a code, as the message's third line; `folds` is the K of
// the cross-validation that FoldsTooLarge names.
QString validationSentence(int code, int folds = 0);
// "model number : n", "The model is not properly specified." and the sentence, each ending a line.
QString SetErrCode(int modelNumber, int code, int folds = 0);
// K of a regularized run's cross-validation, as the engine truncates it.
int crossValidationFolds(const Model_DataBase& record);
