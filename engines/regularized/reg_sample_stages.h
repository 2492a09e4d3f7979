// The stages of the regularized run driver that engine_interaction links
// too: the imputed cells on the data scale, the sample variance of columns,
// and the set-up of the bootstrap summary record.
// Samples are per-group z-scores with the population deviation, in the
// group block layout (group g in columns (g-1)J+1..gJ).
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_sample_scratch.h"
#include "reg_records.h"

namespace velmora::regularized {

using runtime::DynArrayF64;

// out[0..2] = x, y, z.
void reg_pack3(double x, double y, double z, double* out);

}  // namespace velmora::regularized
