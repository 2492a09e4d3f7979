#include "ho2_output_copy.h"

#include <velmora/runtime/run/output_copy.h>

#include "mg_output_copy.h"

namespace velmora::higher_order {

using runtime::copy_to_buffer;

void ho2_copy_outputs(const Ho2Records& rec, const Ho2OutputBuffers& out) {
  basic::mg_copy_ini_outputs(*rec.mg.ini, out.converged, out.ini);
  basic::mg_copy_table_outputs(*rec.mg.table, out.table);
  copy_to_buffer(rec.W2_table, out.table[api::vorn_ho2_table::second_order_weights]);
  const basic::MgEtcRecord& e = *rec.mg.etc;
  basic::mg_copy_series_outputs(e, out.etc);
  namespace etc = api::vorn_ho2_etc;
  const struct {
    int element;
    const DynArrayF64* values;
  } rest[] = {{api::etc::weight_replicates, e.MatW},
              {etc::second_order_weight_replicates, rec.MatW2},
              {etc::loading_replicates, e.MatC},
              {etc::path_replicates, e.MatB},
              {etc::drawn_samples, e.boot_samples},
              {etc::drawn_samples_raw, e.boot_samples_raw},
              {etc::oob_samples, e.oob_samples},
              {etc::oob_count, e.oob_count},
              {etc::oob_group_counts, e.oob_group_counts},
              {etc::drawn_samples_z, e.boot_samples_z},
              {etc::oob_samples_z, e.oob_samples_z}};
  for (const auto& f : rest) copy_to_buffer(f.values, out.etc[f.element]);
}

}  // namespace velmora::higher_order
