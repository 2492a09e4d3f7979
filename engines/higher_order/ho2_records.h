// The three result records of one vorn_mg_ho2 call: engine_basic's records,
// whose weight fields hold the first-order weights, with the second-order
// weights beside them: the observed estimates [I_P1 | W2] per group, their
// bootstrap table and their replicates.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_records.h"

namespace velmora::higher_order {

using runtime::DynArrayF64;

struct Ho2Records {
  basic::MgRecords mg;
  DynArrayF64* W2 = nullptr;        // INI: [P1*C, NP*C]
  DynArrayF64* W2_table = nullptr;  // Table: [nW2*C, 7]
  DynArrayF64* MatW2 = nullptr;     // Etc: [nW2*C, R]
};

// Allocates the records with every array field still null.
void ho2_alloc_records(Ho2Records* r);
// Creates every array field empty (two dimensions, as engine_basic's).
void ho2_create_record_arrays(Ho2Records* r);
// Releases every array field and the records; safe on partly built records.
void ho2_free_records(Ho2Records* r);

// engine_basic's table set-up with the second-order weight table w2 beside
// the first-order one (rows x 7).
void ho2_init_table_record(const double* fit, const double* fit_s, const double* fit_m,
                           const double* afit, const double* gfi, const double* srmr,
                           const double* ope, const DynArrayF64* htmt, const DynArrayF64* w1,
                           const DynArrayF64* w2, const DynArrayF64* c, const DynArrayF64* b,
                           const DynArrayF64* corf, Ho2Records* records);

}  // namespace velmora::higher_order
