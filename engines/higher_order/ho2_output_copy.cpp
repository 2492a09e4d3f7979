#include "ho2_output_copy.h"

#include <velmora/runtime/run/output_copy.h>

#include "mg_output_copy.h"

namespace velmora::higher_order {

using runtime::copy_to_buffer;

void ho2_copy_outputs(const Ho2Records& rec, const Ho2OutputBuffers& out) {
  basic::mg_copy_ini_outputs(*rec.mg.ini, out.converged, out.ini);
  basic::mg_copy_table_outputs(*rec.mg.table, out.table);
  copy_to_buffer(rec.W2_table, out.table[12]);
  const basic::MgEtcRecord& e = *rec.mg.etc;
  basic::mg_copy_series_outputs(e, out.etc);
  const DynArrayF64* const rest[] = {e.MatW,         rec.MatW2,          e.MatC,
                                     e.MatB,         e.boot_samples,     e.boot_samples_raw,
                                     e.oob_samples,  e.oob_count,        e.oob_group_counts,
                                     e.boot_samples_z, e.oob_samples_z};
  for (int k = 0; k < 11; ++k) copy_to_buffer(rest[k], out.etc[6 + k]);
}

}  // namespace velmora::higher_order
