#include "reg_sample_stages.h"

#include <velmora/runtime/stats/reductions.h>

#include "mg_table_setup.h"

namespace velmora::regularized {

RegRecords::RegRecords() {
  basic::MgRecords v = view();
  basic::mg_create_record_arrays(&v);
}

RegRecords::~RegRecords() {
  basic::MgRecords v = view();
  basic::mg_free_record_arrays(&v);
}

void reg_pack3(double x, double y, double z, double* out) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}


}  // namespace velmora::regularized
