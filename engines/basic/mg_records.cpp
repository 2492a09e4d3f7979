/*
 * Creates and releases the arrays behind one call's three result records. Each record type has a
 * visitor that names its array fields with their dimension counts, and creation and release are
 * the same visit made with a different function. The records must be allocated before their arrays
 * are created, since creation dereferences all three record pointers, while both release functions
 * skip a null record.
 */
#include "mg_records.h"

namespace velmora::basic {

using runtime::create_array_f64;
using runtime::free_array;

namespace {

// Every array field of each record with its number of dimensions, so that
// creation and release cannot miss one.
template <class F>
void for_each_ini_array(MgIniRecord* r, F&& f) {
  f(&r->W, 2); f(&r->C, 2); f(&r->B, 2);
  f(&r->R2M, 2); f(&r->AVE, 2); f(&r->Alpha, 2); f(&r->rho, 2); f(&r->Dimension, 2);
  f(&r->FLC, 2); f(&r->VIFm, 3); f(&r->R2_s, 2); f(&r->fsquared, 2); f(&r->VIFs, 3);
  f(&r->HTMT, 2); f(&r->Matrix_HTMT, 2); f(&r->Z_imp, 2); f(&r->LV_score_std, 2);
  f(&r->LV_score_cvx, 2); f(&r->LV_MEAN_cvx, 2); f(&r->LV_VAR_cvx, 2);
  f(&r->latentcorr, 2); f(&r->corr_corres, 2); f(&r->corZr, 2);
}

template <class F>
void for_each_table_array(MgTableRecord* r, F&& f) {
  f(&r->HTMT, 2); f(&r->W, 2); f(&r->C, 2); f(&r->B, 2); f(&r->CORF, 2);
}

template <class F>
void for_each_etc_array(MgEtcRecord* r, F&& f) {
  f(&r->FIT_series, 1); f(&r->FITm_series, 1); f(&r->FITs_series, 1);
  f(&r->OPE_series, 1); f(&r->OPEs_series, 1); f(&r->OPEm_series, 1);
  f(&r->MatW, 2); f(&r->MatC, 2); f(&r->MatB, 2);
  f(&r->boot_samples, 3); f(&r->boot_samples_raw, 3); f(&r->oob_samples, 3);
  f(&r->oob_count, 2); f(&r->oob_group_counts, 2);
  f(&r->boot_samples_z, 3); f(&r->oob_samples_z, 3);
  f(&r->sample_draws, 2);
}

// A field that already holds an array keeps it with its contents, so a repeated creation fills
// only the null fields.
void create_one(DynArrayF64** a, int32_t dims) {
  if (*a == nullptr) create_array_f64(a, dims);
}
// The dimension count is ignored; it is accepted so that the visitors can call both functions
// alike.
void free_one(DynArrayF64** a, int32_t) { free_array(a); }

}  // namespace

void mg_alloc_records(MgRecords* r) {
  r->ini = new MgIniRecord();
  r->table = new MgTableRecord();
  r->etc = new MgEtcRecord();
}

void mg_create_record_arrays(MgRecords* r) {
  for_each_ini_array(r->ini, create_one);
  for_each_table_array(r->table, create_one);
  for_each_etc_array(r->etc, create_one);
}

void mg_free_record_arrays(MgRecords* r) {
  if (r->ini != nullptr) for_each_ini_array(r->ini, free_one);
  if (r->table != nullptr) for_each_table_array(r->table, free_one);
  if (r->etc != nullptr) for_each_etc_array(r->etc, free_one);
}

void mg_free_records(MgRecords* r) {
  if (r->ini != nullptr) {
    // The arrays go before the record, which holds the only pointers to them that this function
    // can reach. Nulling the record pointer afterwards makes a second call do nothing.
    for_each_ini_array(r->ini, free_one);
    delete r->ini;
    r->ini = nullptr;
  }
  if (r->table != nullptr) {
    for_each_table_array(r->table, free_one);
    delete r->table;
    r->table = nullptr;
  }
  if (r->etc != nullptr) {
    for_each_etc_array(r->etc, free_one);
    delete r->etc;
    r->etc = nullptr;
  }
}

}  // namespace velmora::basic
