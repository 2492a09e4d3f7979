// The one stopping rule of every iterative loop in the engines: the ALS of
// the observed sample, of every bootstrap sample and of every cross-validation
// fold, the imputing variants and the lasso solver's sweeps.
//
// A loop has settled when its criterion moved by at most tol in either
// direction since the pass before. A rise larger than tol is no sign of
// convergence (the lasso step, for one, minimises a differently scaled
// criterion than the one the loop measures), so the loop goes on with the
// same steps. A NaN decrease or tolerance ends the loop without settling.
#pragma once

#include "velmora/runtime/run/stop_request.h"

namespace velmora::runtime {

// True when -tol <= decrease <= tol; NaN on either side is not settled.
inline bool iteration_settled(double decrease, double tol) {
  return -tol <= decrease && decrease <= tol;
}

// Whether another pass runs: the count (passes made so far) is at most
// itmax and the last decrease lies outside [-tol, tol]. NaN ends the loop.
inline bool keep_iterating(double iterations, double itmax, double decrease, double tol) {
  return iterations <= itmax && (decrease > tol || decrease < -tol);
}

// keep_iterating for the ALS pass loops, whose limit the user may set to
// 2^31 - 1 passes: a pass runs only while the call was not stopped either,
// so that a stop ends a fit within its pass. A stopped fit's results are
// never kept, so that its count and decrease say nothing.
inline bool keep_iterating_unless_stopped(double iterations, double itmax, double decrease, double tol) {
  return keep_iterating(iterations, itmax, decrease, tol) && !run_stop_requested();
}

// A loop converged when it was ended by the settled test within itmax
// passes; one ended by the limit or by a NaN did not.
inline bool iteration_converged(double iterations, double itmax, double decrease, double tol) {
  return iterations <= itmax && iteration_settled(decrease, tol);
}

}  // namespace velmora::runtime
