#pragma once
// Penalty grids [start, interval, end]: how the run walks them, and which
// grids the Regularization dialogs and the validation of a run accept. Both
// ask the same questions here, so a grid that OK takes is one that Run takes.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The interaction rule sends the unrounded start alone for interval 0; the
// regularized rule the rounded start, or nothing when it lies above the end.
enum class GridRule { Interaction, Regularized };

double roundDecimals(double x, int decimals);  // halves to even

// The most values a run forms of one grid, searched or not.
inline constexpr std::int64_t MaxPenaltyGridValues = 1 << 24;

// Every value rounded to 5 decimals when it is formed. Empty optional when the
// grid would hold more than `limit` values or its step cannot move a value;
// a grid too long is refused before any value is formed.
std::optional<std::vector<double>> penaltyGrid(double start, double step, double end, GridRule rule,
                                               std::int64_t limit = MaxPenaltyGridValues);

// The number of values of a grid, as the walk makes them, counted in closed
// form: exact up to 2^40 values, where no run comes; infinite for a step that
// stops moving the value. Where the interval lies within rounding of a half
// fifth decimal (0.000015), the walk moves by one unit or the next as each
// sum rounds, and only walking tells: exact up to `exactUpTo` values, past
// them a count of more. A dialog asks this at every key.
double penaltyGridLength(double start, double step, double end, GridRule rule,
                         std::int64_t exactUpTo = 1 << 18);

// A count of grid values or fits as the messages show it: "1,000,005", and
// "more than 1,000,000,000,000,000" for anything beyond.
QString fitCountText(double n);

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
// Why a grid without a fault is still one that a run cannot form (its length
// past MaxPenaltyGridValues), in the words that end both the dialog's and the
// run's sentence; empty when it can.
QString penaltyGridLengthProblem(double start, double step, double end, GridRule rule);

// The fits a cross-validation of this many grid points and folds runs, and the
// most a run is allowed: beyond it a run cannot be stopped in a useful time.
inline constexpr double MaxCrossValidationFits = 100000;
inline double crossValidationFits(double gridPoints, double folds) { return gridPoints * folds; }
