#pragma once
// The most folds K a cross-validation can have. Every test block needs two
// rows of every group to give a prediction error, so K is at most half the
// rows of the smallest group, rounded down. The Regularization dialog, the
// validation of a run and the check of a stored run at open all ask here.

#include "Value.h"
#include "data_matrix.h"

#include <QString>

#include <cstdint>
#include <map>

// Half the rows of the smallest group, rounded down; 0 without a group.
std::int64_t largestFoldCount(const std::map<double, std::int64_t>& rowsPerGroup);
std::int64_t smallestGroupRows(const std::map<double, std::int64_t>& rowsPerGroup);  // 0 without a group

// The rows of each group code in data rows that hold every column; one group
// of every row for groupColumn -1. A NaN code (no value) is a group of its own.
std::map<double, std::int64_t> rowsPerGroup(const DataMatrix& data, int groupColumn);

// "from 2 to 10, half the rows of the smallest group": the dialog's and the
// README's words for the range of K.
QString foldRangeText(std::int64_t largest);
