// The last step of vorn_mg that touches the result records: every field is
// copied element by element into the caller's buffer of the same position,
// over the field's own element count, unless it already lives there.
#pragma once

#include <cstdint>

#include <velmora/api/vorn_mg_shapes.h>

#include "mg_records.h"

namespace velmora::basic {

// The caller's 53 buffers in list order; IniOutputs element 0 is the one
// 32-bit integer, so ini[0] is unused.
struct MgOutputBuffers {
  int32_t* converged = nullptr;
  double* ini[VORN_MG_INI_OUTPUTS] = {};
  double* table[VORN_MG_TABLE_OUTPUTS] = {};
  double* etc[VORN_MG_ETC_OUTPUTS] = {};
};

// Prints "INI start", "Table start" and "Etc start" before the three lists.
void mg_copy_outputs(const MgRecords& rec, const MgOutputBuffers& out);

// The same copy for an engine whose IniOutputs put fields of its own
// between the shared elements and VIFm, VIFs: those two go to ini[vif_at]
// and ini[vif_at + 1]; Table and Etc as engine_basic's.
void mg_copy_outputs_vif_at(const MgRecords& rec, int32_t* converged, double* const* ini, int vif_at,
                            double* const* table, double* const* etc);

// The parts of that copy an engine with further fields shares: "INI start"
// and the IniOutputs up to the VIF arrays (converged as a 32-bit integer);
// "Table start", the fit rows, the prediction errors and the HTMT, weight,
// loading, path and correlation tables; "Etc start" and the six series.
// Each field goes to the place api/output_elements.h names for it.
void mg_copy_ini_outputs(const MgIniRecord& s, int32_t* converged, double* const* ini);
void mg_copy_table_outputs(const MgTableRecord& t, double* const* table);
void mg_copy_series_outputs(const MgEtcRecord& e, double* const* etc);

// The weight replicates at their shared place, then the loading and path
// replicates and the stored samples in the shared order from etc[loadings_at]
// on: an engine with fields of its own after the weight replicates names
// where the rest begins.
void mg_copy_replicate_outputs(const MgEtcRecord& e, double* const* etc, int loadings_at);

}  // namespace velmora::basic
