/*
 * Copies the finished result records into the caller's buffers, one output list after another.
 * Each part prints its start line before it copies, so the console shows INI, Table, Etc in that
 * order. Fields shared with other engines go through the runtime's copy_shared functions, and the
 * rest are placed here by named element. Engines with a different list layout either call the
 * parts themselves or pass through the VIF variant, which rearranges the pointers and then runs
 * the same full copy.
 */
#include "mg_output_copy.h"

#include <cstdio>

#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/shared_output_copy.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>

namespace velmora::basic {

namespace table = api::table;
namespace etc = api::etc;
using runtime::copy_to_buffer;
using runtime::copy_values_to_buffer;

void mg_copy_ini_outputs(const MgIniRecord& s, int32_t* converged, double* const* ini) {
  std::printf("INI start\n");
  if (converged != nullptr) {
    *converged = s.converged ? 1 : 0;
    // Element 0 holds the overall flag and the sample flags start at element 1, so the buffer
    // needs room for both. A null converged skips the two together.
    runtime::write_sample_flags(s.sample_states, converged + 1);
  }
  runtime::copy_shared_ini(s, s.R2M, ini);
  copy_to_buffer(s.VIFm, ini[api::vorn_mg_ini::vif_measurement]);
  copy_to_buffer(s.VIFs, ini[api::vorn_mg_ini::vif_structural]);
}

void mg_copy_table_outputs(const MgTableRecord& t, double* const* table) {
  std::printf("Table start\n");
  runtime::copy_shared_table(t, table);
  // The parameter hides the namespace alias of the same name, but a name before :: is looked up
  // only among namespaces and types, so table::gfi still finds the alias.
  copy_values_to_buffer(t.GFI, 4, table[table::gfi]);
  copy_values_to_buffer(t.SRMR, 4, table[table::srmr]);
}

void mg_copy_series_outputs(const MgEtcRecord& e, double* const* etc) {
  std::printf("Etc start\n");
  runtime::copy_shared_series(e, etc);
}

void mg_copy_replicate_outputs(const MgEtcRecord& e, double* const* etc, int loadings_at) {
  // If loadings_at lies two past the shared place, shift is 2 and every field in the list lands
  // two elements later, keeping its distance from the others. The weight replicates above are not
  // shifted.
  copy_to_buffer(e.MatW, etc[etc::weight_replicates]);
  // Each field at its shared place, moved on with the loading replicates.
  const int shift = loadings_at - etc::loading_replicates;
  const struct {
    int element;
    const DynArrayF64* values;
  } rest[] = {{etc::loading_replicates, e.MatC},
              {etc::path_replicates, e.MatB},
              {etc::drawn_samples, e.boot_samples},
              {etc::drawn_samples_raw, e.boot_samples_raw},
              {etc::oob_samples, e.oob_samples},
              {etc::oob_count, e.oob_count},
              {etc::oob_group_counts, e.oob_group_counts},
              {etc::drawn_samples_z, e.boot_samples_z},
              {etc::oob_samples_z, e.oob_samples_z},
              {etc::sample_draws, e.sample_draws}};
  for (const auto& f : rest) copy_to_buffer(f.values, etc[f.element + shift]);
}

void mg_copy_outputs(const MgRecords& rec, const MgOutputBuffers& out) {
  mg_copy_ini_outputs(*rec.ini, out.converged, out.ini);
  mg_copy_table_outputs(*rec.table, out.table);
  mg_copy_series_outputs(*rec.etc, out.etc);
  mg_copy_replicate_outputs(*rec.etc, out.etc, etc::loading_replicates);
}

void mg_copy_outputs_vif_at(const MgRecords& rec, int32_t* converged, double* const* ini, int vif_at,
                            double* const* table, double* const* etc) {
  MgOutputBuffers out;
  out.converged = converged;
  // Only pointers are gathered here; the values move in the final call. The VIF pair is set
  // separately because the caller's list may hold other fields at the usual places: vif_at=9 takes
  // ini[9] and ini[10].
  for (int k = api::ini::iterations; k < api::ini::shared_count; ++k) out.ini[k] = ini[k];
  out.ini[api::vorn_mg_ini::vif_measurement] = ini[vif_at];
  out.ini[api::vorn_mg_ini::vif_structural] = ini[vif_at + 1];
  for (int k = 0; k < VORN_MG_TABLE_OUTPUTS; ++k) out.table[k] = table[k];
  for (int k = 0; k < VORN_MG_ETC_OUTPUTS; ++k) out.etc[k] = etc[k];
  mg_copy_outputs(rec, out);
}

}  // namespace velmora::basic
