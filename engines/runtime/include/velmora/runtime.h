// The numeric runtime every engine library links: array records, engine
// state, scalar helpers, builders, reductions, sorting and linear algebra.
#pragma once

#include "velmora/runtime/dyn_array.h"
#include "velmora/runtime/engine_state.h"
#include "velmora/runtime/scalar.h"
#include "velmora/runtime/builders.h"
#include "velmora/runtime/products.h"
#include "velmora/runtime/lu.h"
#include "velmora/runtime/qr.h"
#include "velmora/runtime/cholesky.h"
#include "velmora/runtime/svd.h"
#include "velmora/runtime/pinv.h"
#include "velmora/runtime/lasso.h"
#include "velmora/runtime/stop_rule.h"
#include "velmora/runtime/free_params.h"
#include "velmora/runtime/vif.h"
#include "velmora/runtime/htmt.h"
#include "velmora/runtime/convex_weights.h"
#include "velmora/runtime/tie_blocks.h"
#include "velmora/runtime/sorting.h"
#include "velmora/runtime/reductions.h"
