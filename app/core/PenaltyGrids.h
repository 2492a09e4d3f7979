#pragma once
// Penalty grids [start, interval, end]: how the run walks them, and which
// grids the Regularization dialogs and the validation of a run accept. Both
// ask the same questions here, so a grid that OK takes is one that Run takes.

#include <cstdint>
#include <optional>
#include <vector>

// The interaction rule sends the unrounded start alone for interval 0; the
// regularized rule the rounded start, or nothing when it lies above the end.
enum class GridRule { Interaction, Regularized };

double roundDecimals(double x, int decimals);  // halves to even

// Every value rounded to 5 decimals when it is formed. Empty optional when the
// grid would hold more than `limit` values or its step cannot move a value.
std::optional<std::vector<double>> penaltyGrid(double start, double step, double end, GridRule rule,
                                               std::int64_t limit = 1 << 24);

// The number of values of a grid, as the walk makes them: exact while it
// holds at most `exactUpTo` values, else counted on in the steps the walk
// moves by (the interval rounded to 5 decimals); infinite for a step too
// small to move a value. A dialog asks this at every key: past 2^18 values a
// grid is far beyond the fits any run may do.
double penaltyGridLength(double start, double step, double end, GridRule rule,
                         std::int64_t exactUpTo = 1 << 18);

// Why a grid cannot be run, first fault first.
enum class GridFault {
  None,
  NotFinite,         // a field that is not a finite number
  NegativeStart,     // a negative penalty turns the ridge system indefinite and the lasso around
  NegativeInterval,  // never reaches the end
  NoValue,           // the grid walks to no value: start (rounded) above the end, and for
                     // the interaction rule a positive interval
  StepTooSmall       // a positive interval below the fifth decimal never moves the value
};
GridFault penaltyGridFault(double start, double step, double end, GridRule rule);

// The fits a cross-validation of this many grid points and folds runs, and the
// most a run is allowed: beyond it a run cannot be stopped in a useful time.
inline constexpr double MaxCrossValidationFits = 100000;
inline double crossValidationFits(double gridPoints, double folds) { return gridPoints * folds; }
