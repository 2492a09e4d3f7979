// What every engine's interface header starts from: the fixed-width
// integers of the argument lists and the mark of an exported entry point.
#pragma once

#include <stdint.h>

#ifndef VELMORA_ENGINE_EXPORT
#define VELMORA_ENGINE_EXPORT __attribute__((visibility("default")))
#endif
