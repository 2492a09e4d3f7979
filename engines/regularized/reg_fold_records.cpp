/*
 * Cuts the rows into consecutive test blocks and manages the storage of the fold records: creating
 * empty fields, releasing them, and filling every record with copies of six template arrays.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "reg_stages.h"

namespace velmora::regularized {

using runtime::ArrayHolder;

// Bounds are 1-based and inclusive. With n = 10 and K = 3 the blocks are 1..3, 4..6 and 7..10;
// when n < K some blocks are empty, with first > last.
CvTestBlock reg_test_block(int32_t k, double n, double K) {
  return {std::floor(double(k) * n / K) + 1.0, std::floor(double(k + 1) * n / K)};
}

// Grows the vector when needed but never shrinks it; records outside the range keep their fields.
void reg_init_fold_records(CvFoldRecords* folds, int32_t from, int32_t to) {
  if (from >= to) return;
  if (int64_t(folds->size()) < to) folds->resize(size_t(to));
  for (int32_t k = std::max(from, 0); k < to; ++k)
    for (auto& field : (*folds)[size_t(k)].fields) field = ArrayHolder<double>(2);
}

void reg_free_fold_record(CvFoldRecord* record) {
  // The local takes over the array and releases it at the end of each pass; the record itself
  // stays in the vector.
  for (auto& field : record->fields) ArrayHolder<double> gone(std::move(field));
}

void reg_free_fold_records(CvFoldRecords** folds) {
  if (*folds == nullptr) return;
  for (auto& record : **folds) reg_free_fold_record(&record);
  delete *folds;
  *folds = nullptr;
}

void reg_replicate_fold_record(const DynArrayF64* t1, const DynArrayF64* t2, const DynArrayF64* t3,
                               const DynArrayF64* t4, const DynArrayF64* t5, const DynArrayF64* t6,
                               const DynArrayF64* size_source, CvFoldRecords* folds) {
  // The first extent gives the number of folds, a negative one counting as 0.
  const int32_t K = size_source->num_dimensions > 0 ? std::max(size_source->size[0], 0) : 1;
  const int32_t old = int32_t(folds->size());
  for (int32_t k = K; k < old; ++k) reg_free_fold_record(&(*folds)[size_t(k)]);
  folds->resize(size_t(K));
  // Only records added by the resize need fresh fields; when old >= K this returns at once.
  reg_init_fold_records(folds, old, K);
  const DynArrayF64* templates[6] = {t1, t2, t3, t4, t5, t6};
  for (auto& record : *folds) {
    for (int f = 0; f < 6; ++f) {
      DynArrayF64* field = record.fields[f].get();
      runtime::resize_like(field, templates[f]);
      const int64_t n = runtime::element_count(templates[f]);
      if (n > 0) std::memcpy(field->data, templates[f]->data, sizeof(double) * size_t(n));
    }
  }
}

}  // namespace velmora::regularized
