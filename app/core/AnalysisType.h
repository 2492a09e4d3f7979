#pragma once
// Model types as the engines know them (Model_DataBase::model_analysis_flag,
// the report model's type).
namespace AnalysisType {
enum : int {
  Basic = 0, SecondOrder = 1, Nonlinear = 2, Interaction = 3, Multilevel = 4, Regularized = 5,
  Ravod = 6
};
}
