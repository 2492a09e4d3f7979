// The numeric runtime every engine library links: array records, engine
// state, scalar helpers, builders, reductions, sorting and linear algebra.
#pragma once

#include "velmora/runtime/dyn_array.h"
#include "velmora/runtime/engine_state.h"
#include "velmora/runtime/scalar.h"
