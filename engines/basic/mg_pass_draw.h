// The draw of one bootstrap pass, for every engine whose run state extends
// engine_basic's: sample pass.b from the run's grouped data into the pass's
// arrays and, with stored samples, into page b of the stored samples (each
// sample its own page, so workers never meet).
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/bootstrap/sample_slices.h>

#include "mg_bootstrap_draw.h"
#include "mg_records.h"

namespace velmora::basic {

// The data-scale copy is drawn when the estimation wants it
// (`data_scale_wanted`, the nonmetric fits) or the samples are stored; the
// z-scores only with the stored samples. `Pass` has MgRunState's fields of
// the same names.
template <class Pass>
void mg_draw_pass_sample(const runtime::DynArrayF64* grouped_data, bool data_scale_wanted, MgEtcRecord& etc,
                         Pass& pass) {
  const bool keep = pass.store_samples;
  runtime::DynArrayF64* data_scale = keep || data_scale_wanted ? pass.data_scale.get() : nullptr;
  mg_draw_bootstrap_sample(grouped_data, pass.row_ranges->data, pass.row_ranges->size, double(pass.J),
                           pass.group_sizes, double(pass.C), double(pass.N), pass.est_data, data_scale,
                           pass.oob_rows, &pass.oob_n, pass.oob_group_n, &pass.oob_group_n_count,
                           keep ? pass.sample_z.get() : nullptr, keep ? pass.oob_z.get() : nullptr,
                           &pass.scratch.draw);
  if (!keep) return;
  const int32_t b = pass.b;
  runtime::write_slice(pass.est_data, b, etc.boot_samples);
  runtime::write_slice(pass.data_scale, b, etc.boot_samples_raw);
  runtime::write_slice(pass.oob_rows, b, etc.oob_samples);
  runtime::elem(etc.oob_count, b, 1) = pass.oob_n;
  for (int32_t g = 1; g <= pass.C && g <= pass.oob_group_n_count; ++g)
    runtime::elem(etc.oob_group_counts, g, b) = pass.oob_group_n[g - 1];
  runtime::write_slice(pass.sample_z, b, etc.boot_samples_z);
  runtime::write_slice(pass.oob_z, b, etc.oob_samples_z);
}

}  // namespace velmora::basic
