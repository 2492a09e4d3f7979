// The numeric runtime every engine library links: array records, engine
// state, scalar helpers, builders, reductions, sorting and linear algebra.
#pragma once

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/run/engine_state.h"
#include "velmora/runtime/arrays/scalar.h"
#include "velmora/runtime/arrays/builders.h"
#include "velmora/runtime/linalg/products.h"
#include "velmora/runtime/linalg/lu.h"
#include "velmora/runtime/linalg/qr.h"
#include "velmora/runtime/linalg/cholesky.h"
#include "velmora/runtime/linalg/svd.h"
#include "velmora/runtime/linalg/pinv.h"
#include "velmora/runtime/stats/lasso.h"
#include "velmora/runtime/run/stop_rule.h"
#include "velmora/runtime/model/free_params.h"
#include "velmora/runtime/stats/vif.h"
#include "velmora/runtime/stats/htmt.h"
#include "velmora/runtime/stats/convex_weights.h"
#include "velmora/runtime/stats/tie_blocks.h"
#include "velmora/runtime/arrays/sorting.h"
#include "velmora/runtime/stats/reductions.h"
