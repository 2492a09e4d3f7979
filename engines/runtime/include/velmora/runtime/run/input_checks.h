// Whether the inputs of one engine call can be estimated together. Every
// engine reads its patterns by the sizes of the data and of Loadtype, so a
// pattern of another size would be read past its end or give another model;
// a tolerance below 0 can never be met, so a loop on it would only stop at
// its iteration limit; a negative penalty rewards large estimates. A call
// that fails a check estimates nothing and writes nothing but its
// convergence flag 0, whichever engine it reaches.
#pragma once

#include <cstdint>
#include <string>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/run/engine_inputs.h"

namespace velmora::runtime {

// A 2-D record of r x c.
bool is_matrix(const DynArrayF64* a, int64_t r, int64_t c);
// n entries in one row; with n = 0 any empty record.
bool is_row(const DynArrayF64* a, int64_t n);
// Puts `text` into *why; false.
bool input_refused(std::string* why, const char* text);

// The steps of the check, for the engines whose inputs add to these.
// Z has a column and W one row per column of Z: N and J of Z, P columns of W.
bool data_and_weights_fit(const EngineInputs& in, int64_t* N, int64_t* J, int64_t* P, std::string* why);
// C is P x J.
bool loadings_fit(const EngineInputs& in, int64_t P, int64_t J, std::string* why);
// Loadtype and loc_scale hold one entry per component, in one row.
bool loadtype_fits(const EngineInputs& in, int64_t P, std::string* why);
bool sign_indicators_fit(const EngineInputs& in, int64_t P, std::string* why);
// G is one column of no row or N rows.
bool group_variable_fits(const EngineInputs& in, int64_t N, std::string* why);
// A tolerance that a loop can meet: a number of at least 0.
bool run_settings_fit(const EngineInputs& in, std::string* why);
// Every value of a penalty grid is a finite number of at least 0.
bool penalty_grid_fits(const DynArrayF64* grid, std::string* why);

// The whole check of an engine whose inputs are engine_basic's: with Z of
// N x J and W of J x P, C is P x J, B is P x P, Loadtype holds P entries in
// one row, Vartype J entries (when the engine has indicator types), G has no
// row or N rows, and the run settings fit. False with the reason in *why.
bool input_shapes_fit(const EngineInputs& in, bool with_vartype, std::string* why);

// The one line of a refused call, without its line end, and that line on
// standard output.
std::string input_refusal_line(const std::string& why);
void print_input_refusal(const std::string& why);

}  // namespace velmora::runtime
