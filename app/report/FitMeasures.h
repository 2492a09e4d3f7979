#pragma once
// The model fit measures, listed once: the report's table, the result file's
// rows and the model comparison's choices all read this list.

#include "Value.h"

#include <vector>

struct FitMeasure {
  const char* name;
  int element;  // its TableOutputs element
  int cell;     // the cell of that element that holds the estimate (a fit row's first)
  int series;   // its EtcOutputs series, -1 where the comparison does not offer it
  bool predictionError;  // one of OPE, OPEs, OPEm: empty where the run has none
  bool (*shownFor)(int type);  // whether an analysis type shows it
};

// In the order the report and the result file show them.
const std::vector<FitMeasure>& fitMeasureList();

// The estimate a run's TableOutputs hold for the measure; NaN when absent.
double fitEstimate(const Value& table, const FitMeasure& measure);
