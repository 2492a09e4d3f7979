// The observed sample of a vorn_mg_ho2 run (b = 0): its estimation data,
// the two-level ALS, its fit and every observed-sample result of the INI
// record, with the estimates that head the bootstrap tables.
#pragma once

#include "ho2_inputs.h"
#include "ho2_records.h"
#include "ho2_run_state.h"

namespace velmora::higher_order {

// Estimates the observed sample from the set-up's starts; returns whether
// it converged (the loop draws no bootstrap sample otherwise).
bool ho2_observed_sample(const Ho2Inputs& in, Ho2Records& rec, Ho2Run& run);

// The parts, in the order ho2_observed_sample runs them.
// ini_W holds the start until the observed sample replaces it.
void ho2_estimate_observed(const Ho2Inputs& in, Ho2Run& run, DynArrayF64* ini_W);
void ho2_fit_sample(Ho2Run& run);
void ho2_store_observed_results(const Ho2Inputs& in, Ho2Records& rec, Ho2Run& run);

}  // namespace velmora::higher_order
