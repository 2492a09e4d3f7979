// The single definition of every engine entry point's argument list and of
// the output buffer shapes. Engines and Main both compile against it, so a
// mismatch between the two sides is a compile error.
#pragma once

#include "velmora/api/vorn_mg.h"
#ifdef __cplusplus
#include "velmora/api/vorn_mg_shapes.h"
#endif
#include "velmora/api/effects.h"
#include "velmora/api/higher_order.h"
#include "velmora/api/regularized.h"
#include "velmora/api/interaction.h"
#include "velmora/api/multilevel.h"
#include "velmora/api/ravod.h"
#include "velmora/api/comparison.h"
