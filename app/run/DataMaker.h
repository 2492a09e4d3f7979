#pragma once
// The drawn model turned into the pattern and data matrices of an engine call.
// DataMaker keeps them in the record (run_input, W_data and the per-type
// extras) so that they always match the drawing.

#include "AnalysisType.h"
#include "Model_DataBase.h"

void DataMaker(Model_DataBase& record);

// PathType codes of a path record.
namespace PathType {
enum : int {
  ComponentToComponent = 0, HigherToHigher = 1, FactorToFactor = 2, InteractionToInteraction = 3,
  ComponentToHigher = 12, HigherToComponent = 21, ComponentToFactor = 13, FactorToComponent = 31,
  ComponentToInteraction = 14, InteractionToComponent = 41
};
}
