#pragma once
// The drawn model turned into the pattern and data matrices of an engine call.
// DataMaker keeps them in the record (run_input, W_data and the per-type
// extras) so that they always match the drawing.

#include "AnalysisType.h"
#include "Model_DataBase.h"
#include "PathType.h"

void DataMaker(Model_DataBase& record);
