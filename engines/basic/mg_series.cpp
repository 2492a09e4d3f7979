/*
 * Picks a sample's estimates out of its matrices by parameter position and writes them, with its
 * fit values and HTMT ratios, into the run's series. There are two routes: mg_sample_values
 * gathers a pass into an MgSampleValues without touching the run's series, and
 * mg_store_sample_values later writes that to row b; mg_store_sample_series and
 * mg_store_htmt_replicates write row run.b straight from the run's current arrays. Both routes
 * share the same position and HTMT code, so a column means the same parameter in either.
 */
#include "mg_series.h"

#include <cmath>

#include <velmora/runtime.h>

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

// Entry at 1-based column-major position pos of an m-row matrix whose
// element (r, c) is value(r, c).
template <class Value>
double at_position(int32_t pos, int32_t m, Value value) {
  // With m = 3, position 5 gives r = 4 % 3 + 1 = 2 and c = 4 / 3 + 1 = 2.
  const int32_t r = (pos - 1) % m + 1, c = (pos - 1) / m + 1;
  return value(r, c);
}

}  // namespace

void mg_parameter_values(int32_t J, int32_t P, const DynArrayI32* pw, const DynArrayI32* pc,
                         const DynArrayI32* pb, const DynArrayI32* pp, const DynArrayF64* W,
                         const DynArrayF64* A, const DynArrayF64* FtF, DynArrayF64* weights,
                         DynArrayF64* loadings, DynArrayF64* paths, DynArrayF64* correlations) {
  resize_1d(weights, element_count(pw));
  for (int64_t k = 0, k_end = element_count(pw); k < k_end; ++k) weights->data[k] = W->data[pw->data[k] - 1];
  resize_1d(loadings, element_count(pc));
  // A holds the loadings transposed, so element (r, c) is read at A(c, r): with J = 4, position 7
  // is (3, 2) and comes from A(2, 3).
  for (int64_t k = 0, k_end = element_count(pc); k < k_end; ++k)
    loadings->data[k] = at_position(pc->data[k], J, [&](int32_t r, int32_t c) { return elem(A, c, r); });
  resize_1d(paths, element_count(pb));
  // Paths lie after the J loading columns of A. P is used only here, as the row count that splits
  // a path position, so it must be the one the positions were numbered with.
  for (int64_t k = 0, k_end = element_count(pb); k < k_end; ++k)
    paths->data[k] = at_position(pb->data[k], P, [&](int32_t r, int32_t c) { return elem(A, c, J + r); });
  resize_1d(correlations, element_count(pp));
  for (int64_t k = 0, k_end = element_count(pp); k < k_end; ++k) correlations->data[k] = FtF->data[pp->data[k] - 1];
}

void mg_parameter_values(const MgRunState& run, const DynArrayF64* W, const DynArrayF64* A,
                         const DynArrayF64* FtF, DynArrayF64* weights, DynArrayF64* loadings,
                         DynArrayF64* paths, DynArrayF64* correlations) {
  mg_parameter_values(run.J, run.NP > 0 ? run.NP : run.P, run.pos_W, run.pos_C, run.pos_B, run.pos_CORF,
                      W, A, FtF, weights, loadings, paths, correlations);
}

namespace {

// The Z_g'Z_g of the fit measures when they were summed for this very pass.
const DynArrayF64* summed_cross_products(const MgRunState& run) {
  const MgFitScratch& fit = run.scratch.fit;
  // The work arrays outlive a pass, so the stored pass number tells whether the sums belong to
  // this sample; a null result makes the HTMT step work from the rows instead.
  return fit.cross_products_pass == run.b ? fit.cross_products.get() : nullptr;
}

}  // namespace

void mg_store_replicate_row(DynArrayF64* replicates, int32_t b, const DynArrayF64* values) {
  // Columns beyond the shorter of the two are not written and keep what they held.
  const int64_t n = std::min<int64_t>(cols(replicates), element_count(values));
  for (int64_t k = 1; k <= n; ++k) elem(replicates, b, k) = values->data[k - 1];
}

void mg_store_htmt_row(const DynArrayF64* ratios, const std::vector<int32_t>& counts, int32_t b,
                       int32_t NC, DynArrayF64* HTMT_replicates) {
  // Groups keep a fixed stride of NC columns even when one gave fewer ratios: with NC = 3, ratio 2
  // of the second group goes to column 5, and places past a group's count are left untouched.
  for (size_t g = 0; g < counts.size(); ++g)
    for (int32_t k = 1; k <= counts[g]; ++k)
      elem(HTMT_replicates, b, int64_t(g) * NC + k) = ratios->data[int64_t(g) * NC + k - 1];
}

void mg_sample_values(MgRunState& pass, const DynArrayF64* W_pattern, MgSampleValues* v) {
  mg_copy_fit(pass, *v);
  mg_parameter_values(pass, pass.Wb, pass.Ab, pass.FtF, v->weights, v->loadings, v->paths,
                      v->correlations);
  // The fit measures must have run for this pass if their cross-products are to be used here.
  mg_htmt_ratios(pass.est_data, pass.row_ranges, pass.J, pass.C, pass.NC, W_pattern,
                 summed_cross_products(pass), pass.scratch.htmt_Zg, pass.scratch.htmt_table, v->htmt,
                 v->htmt_counts);
}

void mg_store_sample_values(const MgSampleValues& v, int32_t b, MgRunState& run) {
  mg_store_shared_values(v, b, run.NC, run);
  mg_store_replicate_row(run.W_replicates, b, v.weights);
}

void mg_store_sample_series(MgRunState& run) {
  mg_store_fit(run, run.b, run);
  ArrayHolder<double> w(1), l(1), p(1), c(1);
  mg_parameter_values(run, run.Wb, run.Ab, run.FtF, w, l, p, c);
  mg_store_replicate_row(run.W_replicates, run.b, w);
  mg_store_replicate_row(run.C_replicates, run.b, l);
  mg_store_replicate_row(run.B_replicates, run.b, p);
  mg_store_replicate_row(run.CORF_replicates, run.b, c);
}

void mg_htmt_ratios(const DynArrayF64* est_data, const DynArrayF64* row_ranges, int32_t J, int32_t C,
                    int32_t NC, const DynArrayF64* W_pattern, const DynArrayF64* cross_products,
                    DynArrayF64* Zg, DynArrayF64* table, DynArrayF64* ratios,
                    std::vector<int32_t>& counts) {
  // Sums of any other shape are ignored and the ratios are formed from the rows.
  const bool summed = cross_products != nullptr && rows(cross_products) == int64_t(J) * C &&
                      cols(cross_products) == J;
  resize_1d(ratios, int64_t(NC) * C);
  counts.assign(size_t(C), 0);
  for (int32_t g = 1; g <= C; ++g) {
    if (summed) {
      resize_2d(Zg, J, J);
      for (int32_t c = 1; c <= J; ++c)
        for (int32_t r = 1; r <= J; ++r) elem(Zg, r, c) = elem(cross_products, (g - 1) * J + r, c);
      htmt_table_of_cross_products(Zg, W_pattern, table);
    } else {
      const int32_t r1 = int32_t(elem(row_ranges, g, 1)), r2 = int32_t(elem(row_ranges, g, 2));
      // Both bounds are inclusive, so rows 101 to 250 give 150; a reversed range gives a block of
      // no rows.
      const int32_t ng = r2 >= r1 ? r2 - r1 + 1 : 0;
      resize_2d(Zg, ng, J);
      for (int32_t c = 1; c <= J; ++c)
        for (int32_t r = 1; r <= ng; ++r) elem(Zg, r, c) = elem(est_data, r1 + r - 1, (g - 1) * J + c);
      htmt_table(Zg, W_pattern, table);
    }
    // k stops one past the last ratio copied, hence the k - 1 below: with NC = 3 and a table of
    // two rows it ends at 3 and the count is 2. Places past the count are not filled here, so
    // readers need counts as well.
    int32_t k = 1;
    for (; k <= NC && k <= rows(table); ++k) ratios->data[int64_t(g - 1) * NC + k - 1] = elem(table, k, 3);
    counts[size_t(g - 1)] = k - 1;
  }
}

void mg_store_htmt_replicates(const DynArrayF64* est_data, const DynArrayF64* row_ranges, int32_t J,
                              int32_t C, int32_t NC, const DynArrayF64* W_pattern, int32_t b,
                              DynArrayF64* HTMT_replicates, DynArrayF64* Zg, DynArrayF64* table,
                              const DynArrayF64* cross_products) {
  ArrayHolder<double> ratios(1);
  std::vector<int32_t> counts;
  mg_htmt_ratios(est_data, row_ranges, J, C, NC, W_pattern, cross_products, Zg, table, ratios, counts);
  mg_store_htmt_row(ratios, counts, b, NC, HTMT_replicates);
}

void mg_store_htmt_replicates(MgRunState& run, const DynArrayF64* W_pattern) {
  mg_store_htmt_replicates(run.est_data, run.row_ranges, run.J, run.C, run.NC, W_pattern, run.b,
                           run.HTMT_replicates, run.scratch.htmt_Zg, run.scratch.htmt_table,
                           summed_cross_products(run));
}

}  // namespace velmora::basic
