/*
 * Hands the finished records to the caller's buffers, INI first, then tables, then series and
 * replicates, with engine_basic's copies doing the shared fields.
 */
#include "ho2_output_copy.h"

#include <velmora/runtime/run/output_copy.h>

#include "mg_output_copy.h"

namespace velmora::higher_order {

using runtime::copy_to_buffer;

// mg_copy_replicate_outputs moves the shared order on as one block.
static_assert(api::vorn_ho2_etc::sample_draws - api::vorn_ho2_etc::loading_replicates ==
              api::etc::sample_draws - api::etc::loading_replicates);

void ho2_copy_outputs(const Ho2Records& rec, const Ho2OutputBuffers& out) {
  basic::mg_copy_ini_outputs(*rec.mg.ini, out.converged, out.ini);
  basic::mg_copy_table_outputs(*rec.mg.table, out.table);
  copy_to_buffer(rec.W2_table, out.table[api::vorn_ho2_table::second_order_weights]);
  basic::mg_copy_series_outputs(*rec.mg.etc, out.etc);
  copy_to_buffer(rec.MatW2, out.etc[api::vorn_ho2_etc::second_order_weight_replicates]);
  // The replicates start at this engine's own index, past the second-order slot; the assertion
  // above keeps the block equally long in both lists.
  basic::mg_copy_replicate_outputs(*rec.mg.etc, out.etc, api::vorn_ho2_etc::loading_replicates);
}

}  // namespace velmora::higher_order
