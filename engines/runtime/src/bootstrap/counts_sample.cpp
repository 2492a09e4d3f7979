#include "velmora/runtime/bootstrap/counts_sample.h"

#include <algorithm>
#include <cmath>

#include "velmora/runtime/bootstrap/draw_counts.h"
#include "velmora/runtime/bootstrap/own_centre.h"
#include "velmora/runtime/linalg/cholesky.h"
#include "velmora/runtime/linalg/product_nonzero.h"

namespace velmora::runtime {

namespace {

// Group g's J x J block of the JC x J products, factorised on a copy.
bool block_factorises(const DynArrayF64* products, int64_t g, int64_t J, DynArrayF64* work) {
  resize_2d(work, J, J);
  const int64_t ld = rows(products);
  for (int64_t c = 0; c < J; ++c)
    for (int64_t r = 0; r < J; ++r) work->data[c * J + r] = products->data[c * ld + g * J + r];
  return cholesky_upper(work) == 0;
}

double* cell(DynArrayF64* a, int64_t r0, int64_t c0) { return a->data + c0 * rows(a) + r0; }

// An output can take group g's rows r0 .. r0 + n - 1 in its block.
bool fits(const DynArrayF64* a, int64_t r0, int64_t n, int64_t c0, int64_t J) {
  return a != nullptr && r0 + n <= rows(a) && c0 + J <= cols(a);
}

// n rows of J columns (leading dimensions ld_z, ld_u): each value of z
// divided by `root`, a real division as the gathered form made it.
void unit_from_z(const double* z, int64_t ld_z, int64_t n, int64_t J, double root, double* u, int64_t ld_u) {
  for (int64_t j = 0; j < J; ++j)
    for (int64_t i = 0; i < n; ++i) u[j * ld_u + i] = z[j * ld_z + i] / root;
}

}  // namespace

void group_column_means(const double* data, int64_t N, int64_t J, int32_t groups, const int64_t* first,
                        const int64_t* size, double* centre) {
  for (int32_t g = 0; g < groups; ++g)
    for (int64_t j = 0; j < J; ++j) {
      const double* column = data + j * N + first[g];
      double s = 0.0;
      for (int64_t r = 0; r < size[g]; ++r) s += column[r];
      centre[g * J + j] = size[g] > 0 ? s / double(size[g]) : 0.0;
    }
}

bool form_counts_sample(const SampleSource& src, DrawnSample& s) {
  const int64_t J = src.J, C = src.groups;
  s.counts_form = s.products_formed = s.oob_products_formed = false;
  s.group_count = src.groups;
  s.group_first.assign(src.first, src.first + C);
  s.group_size.assign(src.size, src.size + C);
  int64_t rows_end = 0;
  for (int64_t g = 0; g < C; ++g) rows_end = std::max(rows_end, src.first[g] + src.size[g]);
  s.counts.resize(size_t(rows_end));
  // Room for every row in either list at once: no sample grows them again.
  s.distinct_rows.clear();
  s.out_of_bag_rows.clear();
  s.distinct_rows.reserve(size_t(rows_end));
  s.out_of_bag_rows.reserve(size_t(rows_end));
  for (std::vector<int64_t>* v : {&s.distinct_first, &s.distinct_count, &s.oob_first, &s.oob_count})
    v->assign(size_t(C), 0);
  for (std::vector<double>* v : {&s.sums, &s.squares, &s.offsets, &s.unit_coefficients, &s.z_coefficients,
                                 &s.oob_sums, &s.oob_squares, &s.oob_offsets, &s.oob_unit_coefficients,
                                 &s.oob_z_coefficients, &s.centre, &s.oob_centre})
    v->assign(size_t(J * C), 0.0);
  s.scale.assign(size_t(J * C), 1.0);
  s.oob_scale.assign(size_t(J * C), 1.0);
  s.oob_group_counts.assign(size_t(C), 0.0);
  s.oob_total = 0.0;
  if (s.products_wanted) resize_2d(s.products.get(), J * C, J);
  s.raw_products.resize(size_t(J * J));
  if (s.oob_products_wanted) {
    resize_2d(s.oob_products.get(), J * C, J);
    s.oob_column_sums.assign(size_t(J * C), 0.0);
    s.oob_raw_products.resize(size_t(J * J));
  }
  double* oob_raw = s.oob_products_wanted ? s.oob_raw_products.data() : nullptr;
  bool factorise = s.products_wanted;
  for (int64_t g = 0; g < C; ++g) {
    const int64_t n = src.size[g];
    if (n < 1) return false;
    const int64_t d0 = int64_t(s.distinct_rows.size()), o0 = int64_t(s.out_of_bag_rows.size());
    if (!count_group_draws(src.positions + src.position_first[g], n, n, int32_t(src.first[g]),
                           s.counts.data() + src.first[g], s.distinct_rows, s.out_of_bag_rows))
      return false;
    const int64_t nd = int64_t(s.distinct_rows.size()) - d0, no = int64_t(s.out_of_bag_rows.size()) - o0;
    s.distinct_first[size_t(g)] = d0;
    s.distinct_count[size_t(g)] = nd;
    s.oob_first[size_t(g)] = o0;
    s.oob_count[size_t(g)] = no;
    s.oob_group_counts[size_t(g)] = double(no);
    s.oob_total = s.oob_total + double(no);
    const int64_t at = g * J;
    double* raw = s.products_wanted ? s.raw_products.data() : nullptr;
    // Counts are indexed by data row, as the listed rows are. Each set is
    // summed about a centre near its own mean (the drawn rows' and the
    // out-of-bag rows' means differ most where an extreme value falls in
    // one of them).
    const int64_t part_first = 0;
    MomentParts drawn;
    drawn.by_rows = src.by_rows;
    drawn.J = J;
    drawn.rows = s.distinct_rows.data() + d0;
    drawn.first = &part_first;
    drawn.count = &nd;
    drawn.counts = s.counts.data();
    drawn.n = double(n);
    // Both sets' first pass in one sweep over the group's rows, each row
    // read once; own_centre_moments reads a set again only where it lost
    // digits.
    split_centred_moments(src.by_rows, J, s.distinct_rows.data() + d0, nd, s.out_of_bag_rows.data() + o0, no,
                          s.counts.data(), src.centre + at, &s.sums[size_t(at)],
                          &s.squares[size_t(at)], raw, &s.oob_sums[size_t(at)], &s.oob_squares[size_t(at)],
                          no > 0 ? oob_raw : nullptr, s.work);
    drawn.summed = true;
    if (!own_centre_moments(drawn, src.centre + at, s.about, &s.sums[size_t(at)], &s.squares[size_t(at)], raw,
                            &s.sums[size_t(at)], &s.squares[size_t(at)], s.work))
      return false;
    std::copy(s.about.centre.begin(), s.about.centre.end(), s.centre.begin() + at);
    std::copy(s.about.scale.begin(), s.about.scale.end(), s.scale.begin() + at);
    MomentParts left = drawn;
    left.rows = s.out_of_bag_rows.data() + o0;
    left.count = &no;
    left.counts = nullptr;
    left.n = double(no);
    if (no > 0) {
      if (!own_centre_moments(left, src.centre + at, s.about, &s.oob_sums[size_t(at)], &s.oob_squares[size_t(at)],
                              oob_raw, &s.oob_sums[size_t(at)], &s.oob_squares[size_t(at)], s.work))
        return false;
      std::copy(s.about.centre.begin(), s.about.centre.end(), s.oob_centre.begin() + at);
      std::copy(s.about.scale.begin(), s.about.scale.end(), s.oob_scale.begin() + at);
    } else {
      std::copy(src.centre + at, src.centre + at + J, s.oob_centre.begin() + at);
      if (oob_raw != nullptr)
        for (int64_t k = 0; k < J; ++k) std::fill_n(s.oob_products->data + k * J * C + at, J, 0.0);
    }
    const double size = double(n);
    sample_scaling(&s.sums[size_t(at)], &s.squares[size_t(at)], J, size, std::sqrt(size), &s.offsets[size_t(at)],
                   &s.unit_coefficients[size_t(at)]);
    sample_scaling(&s.sums[size_t(at)], &s.squares[size_t(at)], J, size, 1.0, &s.offsets[size_t(at)],
                   &s.z_coefficients[size_t(at)]);
    if (raw != nullptr) {
      double* block = s.products->data + at;
      const std::vector<double>& scale =
          s.products_kind == SampleProducts::z ? s.z_coefficients : s.unit_coefficients;
      standardized_products(raw, &s.sums[size_t(at)], &s.offsets[size_t(at)], &scale[size_t(at)], J, block, J * C);
      factorise = factorise && block_factorises(s.products, g, J, s.factor_check);
    }
    // The rows are scaled in the data's unit (the products above in that
    // of the sums).
    unscaled_scaling(&s.scale[size_t(at)], J, &s.offsets[size_t(at)], &s.unit_coefficients[size_t(at)]);
    unscaled_scaling(&s.scale[size_t(at)], J, nullptr, &s.z_coefficients[size_t(at)]);
    if (no > 0) {
      const double oob = double(no);
      sample_scaling(&s.oob_sums[size_t(at)], &s.oob_squares[size_t(at)], J, oob, std::sqrt(oob),
                     &s.oob_offsets[size_t(at)], &s.oob_unit_coefficients[size_t(at)]);
      sample_scaling(&s.oob_sums[size_t(at)], &s.oob_squares[size_t(at)], J, oob, 1.0, &s.oob_offsets[size_t(at)],
                     &s.oob_z_coefficients[size_t(at)]);
      if (oob_raw != nullptr) {
        // In the unit of the sums, before the coefficients go to the data's.
        const std::vector<double>& scale =
            s.oob_products_kind == SampleProducts::z ? s.oob_z_coefficients : s.oob_unit_coefficients;
        part_standardized_products(oob_raw, &s.oob_sums[size_t(at)], oob, &s.oob_offsets[size_t(at)],
                                   &scale[size_t(at)], J, s.oob_products->data + at, J * C,
                                   &s.oob_column_sums[size_t(at)]);
      }
      unscaled_scaling(&s.oob_scale[size_t(at)], J, &s.oob_offsets[size_t(at)], &s.oob_unit_coefficients[size_t(at)]);
      unscaled_scaling(&s.oob_scale[size_t(at)], J, nullptr, &s.oob_z_coefficients[size_t(at)]);
    }
  }
  s.counts_form = true;
  s.products_formed = factorise;
  s.oob_products_formed = oob_raw != nullptr && all_finite(s.oob_products->data, J * C * J) &&
                          all_finite(s.oob_column_sums.data(), J * C);
  return true;
}

void sample_standardized_products(DrawnSample& s, SampleProducts kind, double* out, int64_t ldo) {
  const int64_t J = int64_t(s.sums.size()) / std::max<int64_t>(s.group_count, 1);
  const double n = double(s.group_size.empty() ? 0 : s.group_size[0]);
  s.scaling_work.resize(size_t(2 * J));
  double *offsets = s.scaling_work.data(), *coefficients = offsets + J;
  // The offsets and coefficients of the scaled sums, as the draw formed
  // its products with them.
  sample_scaling(s.sums.data(), s.squares.data(), J, n, kind == SampleProducts::z ? 1.0 : std::sqrt(n), offsets,
                 coefficients);
  standardized_products(s.raw_products.data(), s.sums.data(), offsets, coefficients, J, out, ldo);
}

void write_counts_rows(const SampleSource& src, DrawnSample& s) {
  const int64_t J = src.J;
  for (int64_t g = 0; g < src.groups; ++g) {
    const int64_t at = g * J, r0 = src.first[g], n = src.size[g];
    const int32_t* drawn = src.positions + src.position_first[g];
    const int64_t shift = r0 - 1;  // 1-based positions of the group to 0-based data rows
    const double* centre = &s.centre[size_t(at)];
    const double* offsets = &s.offsets[size_t(at)];
    // The products stand in for the rows of their kind.
    const bool replaced = s.products_formed;
    DynArrayF64* unit = replaced && s.products_kind == SampleProducts::unit_length ? nullptr : s.drawn.unit_length;
    DynArrayF64* z = replaced && s.products_kind == SampleProducts::z ? nullptr : s.drawn.z;
    const bool z_rows = fits(z, r0, n, at, J);
    if (z_rows)
      scaled_rows(src.by_rows, J, J, drawn, shift, n, centre, offsets, &s.z_coefficients[size_t(at)],
                  cell(z, r0, at), rows(z));
    if (fits(unit, r0, n, at, J)) {
      if (z_rows)
        // Beside its z-scores the unit-length copy is their quotient by one
        // number, as the stored samples keep it: a project file writes it as
        // that number and makes it again exactly.
        unit_from_z(cell(z, r0, at), rows(z), n, J, std::sqrt(double(n)), cell(unit, r0, at), rows(unit));
      else
        scaled_rows(src.by_rows, J, J, drawn, shift, n, centre, offsets, &s.unit_coefficients[size_t(at)],
                    cell(unit, r0, at), rows(unit));
    }
    if (fits(s.data_scale, r0, n, at, J))
      copied_rows(src.by_rows, J, J, drawn, shift, n, cell(s.data_scale, r0, at), rows(s.data_scale));
    const int64_t o0 = s.oob_first[size_t(g)], no = s.oob_count[size_t(g)];
    const int32_t* left = s.out_of_bag_rows.data() + o0;
    const double* oob_offsets = &s.oob_offsets[size_t(at)];
    const double* oob_centre = &s.oob_centre[size_t(at)];
    const bool oob_z_rows = fits(s.out_of_bag.z, o0, no, at, J);
    if (oob_z_rows)
      scaled_rows(src.by_rows, J, J, left, 0, no, oob_centre, oob_offsets, &s.oob_z_coefficients[size_t(at)],
                  cell(s.out_of_bag.z, o0, at), rows(s.out_of_bag.z));
    if (fits(s.out_of_bag.unit_length, o0, no, at, J)) {
      if (oob_z_rows)
        unit_from_z(cell(s.out_of_bag.z, o0, at), rows(s.out_of_bag.z), no, J, std::sqrt(double(no)),
                    cell(s.out_of_bag.unit_length, o0, at), rows(s.out_of_bag.unit_length));
      else
        scaled_rows(src.by_rows, J, J, left, 0, no, oob_centre, oob_offsets, &s.oob_unit_coefficients[size_t(at)],
                    cell(s.out_of_bag.unit_length, o0, at), rows(s.out_of_bag.unit_length));
    }
  }
}

}  // namespace velmora::runtime
