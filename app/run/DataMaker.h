#pragma once
// The drawn model turned into the pattern matrices of an engine call.
// DataMaker keeps them in the record (run_input, W_data and the per-type
// extras) so that they always match the drawing. The data stay in the
// record's table: runData and runGroups read the rows a call takes from it,
// and the run copies them once, into the call's Z and G (RunInputs.h).

#include "AnalysisType.h"
#include "Model_DataBase.h"
#include "PathType.h"

#include "data_matrix.h"

#include <vector>

void DataMaker(Model_DataBase& record);

// The used columns of the model's rows (Basic_data's row count, within the table), sharing the table.
DataColumns runData(const Model_DataBase& record);
// The grouping column's code of each of those rows; 1 for every row without one.
std::vector<double> runGroups(const Model_DataBase& record);
