// The single definition of every engine entry point's argument list and of
// the output buffer shapes. Engines and Main both compile against it, so a
// mismatch between the two sides is a compile error.
#pragma once

#if __has_include("velmora/api/vorn_mg.h")
#include "velmora/api/vorn_mg.h"
#endif
#if __has_include("velmora/api/effects.h")
#include "velmora/api/effects.h"
#endif
