/*
 * Creates and frees the array fields of the three records through a temporary view of them.
 */
#include "lint_records.h"

namespace velmora::interaction {

LintRecords::LintRecords() {
  basic::MgRecords v = view();
  basic::mg_create_record_arrays(&v);
}

LintRecords::~LintRecords() {
  basic::MgRecords v = view();
  basic::mg_free_record_arrays(&v);
}

}  // namespace velmora::interaction
