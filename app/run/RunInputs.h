#pragma once
// Everything one engine call receives, derived from the model record after
// DataMaker: the matrices of the type, the scalars, the texts, and the counts
// that size the output buffers.

#include "Model_DataBase.h"
#include "PenaltyGrids.h"
#include "RunMatrix.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

// A preparation step that cannot go on (a sign-fixing indicator no longer
// used, a missing field): the run ends with the unexpected-error window.
struct RunPreparationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The penalty grid of a [start, interval, end] triple of the record (PenaltyGrids.h).
std::optional<std::vector<double>> penaltyGrid(const Value& triple, GridRule rule,
                                               std::int64_t limit = 1 << 24);

// The distinct group codes in ascending order.
std::vector<double> list_cnt(const RunMatrix& G);
// 0-based rows of Z without a missing cell, as the engines' listwise deletion keeps them.
std::vector<std::int64_t> keptRows(const RunMatrix& Z, double missingValue);

// The missing-data option the engine of the record's type runs with: the
// engines of "Basic VORN", "Nonlinear VORN" and "2nd-order Components" take
// mean substitution and least-squares imputation (2 and 3) as listwise
// deletion (1) when some indicator is nominal or ordinal.
double effectiveMissingOption(const Model_DataBase& record);

struct RunCounts {
  std::int64_t N = 0;      // data rows
  std::int64_t Nrow = 0;   // rows of the row-shaped outputs (kept rows after listwise deletion)
  std::int64_t J0 = 0, J = 0, P = 0, P1 = 0, F = 0, H = 0, I = 0, C = 1;
  std::int64_t nbt = 0, PD = 1, CANC = 1, CANB = 1, LIE = 0;
  std::int64_t nl = 1, nW = 1, nCg = 1, nB = 1;
};

struct RunInputs {
  int type = 0;
  RunMatrix Z, G, W, C, B, Loadtype, Vartype, loc_scale;
  RunMatrix W2, L2, hi_loc_scale;              // type 1 (B is then the extended one)
  RunMatrix IA;                                // type 3 (B is then the extended one)
  RunMatrix lambda_W_grid, lambda_C_grid, lambda_B_grid;
  RunMatrix construct_kind;                    // type 6
  bool hasGroups = false;                      // G goes with {0, 1} without
  double nbt = 0, itmax = 0, ceps = 0, moption = 0, missing_value = 0, ini_flag = 0;
  double lnorm = 0, nfold = 0;
  double progress_mode = 1.0;
  QString modelName;                           // as typed, possibly empty
  QStringList indicatorNames, constructNames;  // blanks already replaced
  std::vector<double> groups;                  // ascending group codes
  std::vector<std::int64_t> rowsKept;          // original 0-based rows behind the row-shaped outputs
  RunCounts counts;
  bool gridsTooLong = false;
};

// Throws RunPreparationError when the record cannot give a call.
RunInputs buildRunInputs(const Model_DataBase& record);

// The largest element count of any input or output array of the call.
std::int64_t largestArray(const RunInputs& in, bool storeSamples);
