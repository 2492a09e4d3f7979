/*
 * Moves the finished INI, table and etc records of a run into the buffers the caller supplied, and
 * prints the sizes of selected arrays. Each list is copied in two steps: a shared runtime routine
 * takes the fields it knows from the record, then a local table pairs the remaining arrays with
 * their positions in the output list. Clearing the group-wise buffers has to come before the copy,
 * which reads the pointers as it finds them.
 */
#include "ml_output_copy.h"

#include <cstdio>

#include <velmora/runtime/run/output_copy.h>
#include <velmora/runtime/run/shared_output_copy.h>
#include <velmora/runtime/bootstrap/sample_convergence.h>
#include <velmora/runtime/arrays/scalar.h>

namespace velmora::multilevel {

using runtime::print_dims;

using runtime::copy_to_buffer;
using runtime::copy_values_to_buffer;
namespace etc = api::etc;
namespace ml_ini = api::vorn_multilevel_ini;
namespace ml_table = api::vorn_multilevel_table;
namespace ml_etc = api::vorn_multilevel_etc;

namespace {
// One row of a copy table: the position in the caller's output list and the array that goes there.
// The pointer is borrowed from the record, so a row must not outlive it.
struct Field {
  int element;
  const DynArrayF64* values;
};
}  // namespace

void ml_skip_group_wise_outputs(MlOutputBuffers* out) {
  // The VIF arrays belong here although only their first slice is filled: they are allocated with
  // one slice per group, so their size follows the group count too.
  for (int e : {ml_ini::group_paths, ml_ini::group_loadings, ml_ini::vif_measurement, ml_ini::vif_structural})
    out->ini[e] = nullptr;
  for (int e : {ml_table::group_paths, ml_table::group_loadings}) out->table[e] = nullptr;
  // The casts give the list one element type, which a braced list in a range-for needs when
  // constants come from two namespaces.
  for (int e :
       {int(etc::oob_group_counts), int(ml_etc::group_path_replicates), int(ml_etc::group_loading_replicates)})
    out->etc[e] = nullptr;
}

void ml_print_sizes(const MlRecords& rec) {
  const MlIniRecord& s = rec.ini;
  print_dims("R2m", s.R2m.get());
  print_dims("Z imp", s.Z_imp.get());
  print_dims("cor cor", s.corr_corres.get());
  print_dims("cor zr", s.corZr.get());
  print_dims("mls", s.mls.get());
  print_dims("mvls", s.mvls.get());
  print_dims("var c", s.var_c.get());
  print_dims("vifm", s.vifm.get());
  std::printf("\n");
  // The labels mls and mvls recur between the sections, so a reader of the dump tells them apart
  // by the blank lines and the section order.
  const MlTableRecord& t = rec.table;
  print_dims("W", t.W.get());
  print_dims("C", t.C.get());
  print_dims("mls", t.mls.get());
  print_dims("mvls", t.mvls.get());
  std::printf("\n");
  const MlEtcRecord& e = rec.etc;
  print_dims("MATw", e.MATw.get());
  print_dims("MATload", e.MATload.get());
  print_dims("z0_ib_norm", e.z0_ib_norm.get());
  print_dims("mls", e.mls.get());
}

void ml_copy_outputs(const MlRecords& rec, const MlOutputBuffers& out) {
  const MlIniRecord& s = rec.ini;
  std::printf("INI start\n");
  if (out.converged != nullptr) {
    *out.converged = s.converged ? 1 : 0;
    // Element 0 holds the observed sample's flag as 1 or 0, and the bootstrap samples' flags start
    // at element 1.
    runtime::write_sample_flags(s.sample_states, out.converged + 1);
  }
  runtime::copy_shared_ini(s, s.R2m, out.ini);
  // Record names and output names differ, so this pairing is what fixes the meaning of each
  // buffer: mls goes out as the group loadings, var_b as the path variance matrix.
  const Field ini_fields[] = {{ml_ini::group_paths, s.group_paths},
                              {ml_ini::group_loadings, s.mls},
                              {ml_ini::path_variances, s.group_paths_var},
                              {ml_ini::loading_variances, s.mvls},
                              {ml_ini::path_variance_matrix, s.var_b},
                              {ml_ini::loading_variance_matrix, s.var_c},
                              {ml_ini::vif_measurement, s.vifm},
                              {ml_ini::vif_structural, s.VIFs}};
  // No buffer length is passed, so each buffer must have room for its array's full element count.
  for (const Field& f : ini_fields) copy_to_buffer(f.values, out.ini[f.element]);

  const MlTableRecord& t = rec.table;
  std::printf("Table start\n");
  runtime::copy_shared_table(t, out.table);
  const Field tables[] = {{ml_table::group_paths, t.group_paths},
                          {ml_table::group_loadings, t.mls},
                          {ml_table::between_paths, t.group_paths_var},
                          {ml_table::between_loadings, t.mvls}};
  for (const Field& f : tables) copy_to_buffer(f.values, out.table[f.element]);

  // The group-wise replicates follow the stored samples.
  const MlEtcRecord& e = rec.etc;
  std::printf("Etc start\n");
  runtime::copy_shared_series(e, out.etc);
  // Here mls holds the replicates of the group loadings, unlike the fields of that name in the
  // other two records.
  const Field etc_fields[] = {{etc::weight_replicates, e.MATw},
                              {etc::loading_replicates, e.MATload},
                              {etc::path_replicates, e.MatB},
                              {etc::drawn_samples, e.z0_ib_norm},
                              {etc::drawn_samples_raw, e.boot_samples_raw},
                              {etc::oob_samples, e.oob_samples},
                              {etc::oob_count, e.oob_count},
                              {etc::oob_group_counts, e.oob_group_counts},
                              {etc::drawn_samples_z, e.boot_samples_z},
                              {etc::oob_samples_z, e.oob_samples_z},
                              {ml_etc::group_path_replicates, e.group_paths_series},
                              {ml_etc::group_loading_replicates, e.mls},
                              {ml_etc::sample_draws, e.sample_draws}};
  for (const Field& f : etc_fields) copy_to_buffer(f.values, out.etc[f.element]);
}

}  // namespace velmora::multilevel
