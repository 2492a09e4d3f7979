// The draw of one bootstrap sample: rows drawn within their own group from
// the engine's stream, group 1 first, the out-of-bag rows in ascending
// order, and both sets standardised over all of their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <velmora/runtime/bootstrap/whole_oob_products.h>
#include <velmora/runtime/run/engine_state.h>

#include "ml_bootstrap_draw.h"
#include "ml_standardize.h"

namespace velmora::multilevel {
namespace {

using runtime::elem;

// Rows numbered 1..N in column 1 and 10 times that in column 2; groups of
// the given sizes one after the other.
struct Groups {
  ArrayHolder<double> data, ranges;
  explicit Groups(const std::vector<int>& sizes) {
    int N = 0;
    for (int n : sizes) N += n;
    runtime::resize_2d(data.get(), N, 2);
    for (int i = 0; i < N; ++i) {
      data->data[i] = i + 1;
      data->data[N + i] = 10.0 * (i + 1) + (i % 3);
    }
    const int C = int(sizes.size());
    runtime::resize_2d(ranges.get(), C, 2);
    for (int g = 0, first = 1; g < C; first += sizes[size_t(g)], ++g) {
      ranges->data[g] = first;
      ranges->data[C + g] = first + sizes[size_t(g)] - 1;
    }
  }
};

void expect_unit_columns(const DynArrayF64* z) {
  const int64_t m = runtime::rows(z);
  for (int64_t j = 0; j < runtime::cols(z); ++j) {
    double sum = 0, squares = 0;
    for (int64_t i = 0; i < m; ++i) {
      sum += z->data[j * m + i];
      squares += z->data[j * m + i] * z->data[j * m + i];
    }
    EXPECT_NEAR(sum, 0, 1e-12);
    EXPECT_NEAR(squares, 1, 1e-12);
  }
}

TEST(BootstrapDraw, FirstSampleOfAFreshStream) {
  runtime::initialize_engine();  // the stream of a freshly loaded engine
  Groups g({10});
  MlDrawScratch scratch;
  MlDrawnSample s;
  ml_draw_bootstrap_sample(g.data, g.ranges, 1, scratch, s);
  const double first[4] = {9, 10, 2, 10};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.drawn->data[i], first[i]);
  std::set<double> hit(s.drawn->data, s.drawn->data + 10);
  ASSERT_EQ(s.oob_count, 10 - double(hit.size()));
  EXPECT_EQ(s.oob_group_counts[0], s.oob_count);
  for (int k = 0; k < int(s.oob_count); ++k) {
    const double row = s.oob->data[k];
    EXPECT_EQ(hit.count(row), 0u);
    if (k > 0) EXPECT_GT(row, s.oob->data[k - 1]);
    EXPECT_EQ(elem(s.oob.get(), k + 1, 2), g.data->data[10 + int(row) - 1]);
  }
  expect_unit_columns(s.z);
  expect_unit_columns(s.oob_z);
}

TEST(BootstrapDraw, GroupsKeepTheirRowsAndTakeNUniformsInOrder) {
  runtime::initialize_engine();
  const std::vector<int> sizes = {6, 1, 5};
  Groups g(sizes);
  MlDrawScratch scratch;
  MlDrawnSample s;
  ml_draw_bootstrap_sample(g.data, g.ranges, 3, scratch, s);
  runtime::initialize_engine();
  ArrayHolder<double> u(1);
  runtime::uniform_column(12, u);
  EXPECT_EQ(s.group_count, 3);
  double total = 0;
  for (int c = 0, first = 0, k = 0; c < 3; first += sizes[size_t(c)], ++c)
    for (int i = 0; i < sizes[size_t(c)]; ++i, ++k) {
      const double want = first + std::ceil(u->data[k] * sizes[size_t(c)]);
      EXPECT_EQ(s.drawn->data[first + i], want) << c << " " << i;
    }
  EXPECT_EQ(s.oob_group_counts[1], 0);  // a one-row group draws its row
  for (int c = 0; c < 3; ++c) total += s.oob_group_counts[c];
  EXPECT_EQ(total, s.oob_count);
  EXPECT_EQ(runtime::rows(s.oob.get()), int64_t(s.oob_count));
  // The next sample continues the stream.
  runtime::uniform_column(12, u);
  const double next_first = std::ceil(u->data[0] * 6);
  runtime::initialize_engine();
  runtime::uniform_column(12, u);
  ml_draw_bootstrap_sample(g.data, g.ranges, 3, scratch, s);
  EXPECT_EQ(s.drawn->data[0], next_first);
}

TEST(BootstrapDraw, NoOutOfBagRowLeavesAnEmptyBlock) {
  if (!runtime::engine_state().initialized) runtime::initialize_engine();
  Groups g({1, 1, 1});
  MlDrawScratch scratch;
  MlDrawnSample s;
  ml_draw_bootstrap_sample(g.data, g.ranges, 3, scratch, s);
  EXPECT_EQ(s.oob_count, 0);
  EXPECT_EQ(runtime::rows(s.oob.get()), 0);
  EXPECT_EQ(runtime::cols(s.oob.get()), 2);
  EXPECT_EQ(runtime::rows(s.oob_z.get()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.drawn->data[i], i + 1);
}

// Uniforms taken ahead on one thread give the draw the stream would give,
// and a draw from them reads nothing more from the stream.
TEST(BootstrapDraw, TakenUniformsDrawWhatTheStreamDraws) {
  Groups g({6, 1, 5});
  runtime::initialize_engine();
  MlDrawScratch scratch;
  MlDrawnSample direct, later;
  ml_draw_bootstrap_sample(g.data, g.ranges, 3, scratch, direct);
  runtime::initialize_engine();
  ArrayHolder<double> next(1), after(1);
  runtime::RandomState taken;
  ml_take_draw_uniforms(g.ranges, 3, 12, &taken);
  runtime::uniform_column(1, next);
  runtime::initialize_engine();
  ml_take_draw_uniforms(g.ranges, 3, 12, &taken);
  ml_draw_bootstrap_sample(g.data, g.ranges, 3, scratch, later, &taken);
  runtime::uniform_column(1, after);
  EXPECT_EQ(after->data[0], next->data[0]);
  for (int64_t e = 0; e < 24; ++e) EXPECT_EQ(later.drawn->data[e], direct.drawn->data[e]) << e;
  EXPECT_EQ(later.oob_count, direct.oob_count);
  for (int64_t e = 0; e < runtime::element_count(direct.oob_z.get()); ++e)
    EXPECT_EQ(later.oob_z->data[e], direct.oob_z->data[e]) << e;
}

// A worker that stores nothing keeps no data-scale copies: its draws, into
// room reserved up front, give every standardised row and count that the
// draws keeping both give, bit for bit, sample after sample.
TEST(BootstrapDraw, WithoutTheDataScaleTheStandardisedRowsAreTheSame) {
  const std::vector<std::vector<int>> layouts = {{10}, {6, 1, 5}, {1, 1, 1}, {2, 9, 4, 3}};
  for (const std::vector<int>& sizes : layouts) {
    Groups g(sizes);
    const int32_t C = int32_t(sizes.size());
    const int64_t N = runtime::rows(g.data.get());
    MlDrawScratch both_scratch, lean_scratch;
    MlDrawnSample both, lean;
    lean.data_scale = false;
    ml_reserve_draw(N, 2, lean_scratch, lean);
    runtime::initialize_engine();
    for (int b = 0; b < 3; ++b) {
      ml_draw_bootstrap_sample(g.data, g.ranges, C, both_scratch, both);
      const std::vector<double> z(both.z->data, both.z->data + runtime::element_count(both.z.get()));
      const std::vector<double> oob_z(both.oob_z->data,
                                      both.oob_z->data + runtime::element_count(both.oob_z.get()));
      const double oob_count = both.oob_count;
      // The same sample again from the same place in the stream.
      runtime::initialize_engine();
      for (int k = 0; k < b; ++k) {
        ArrayHolder<double> u(1);
        runtime::uniform_column(double(N), u);
      }
      ml_draw_bootstrap_sample(g.data, g.ranges, C, lean_scratch, lean);
      ASSERT_EQ(runtime::element_count(lean.z.get()), int64_t(z.size())) << C << " " << b;
      ASSERT_EQ(runtime::element_count(lean.oob_z.get()), int64_t(oob_z.size())) << C << " " << b;
      EXPECT_EQ(std::memcmp(lean.z->data, z.data(), z.size() * sizeof(double)), 0) << C << " " << b;
      if (!oob_z.empty())
        EXPECT_EQ(std::memcmp(lean.oob_z->data, oob_z.data(), oob_z.size() * sizeof(double)), 0) << C << " " << b;
      EXPECT_EQ(lean.oob_count, oob_count);
      for (int32_t c = 0; c < C; ++c) EXPECT_EQ(lean.oob_group_counts[c], both.oob_group_counts[c]);
      EXPECT_EQ(runtime::element_count(lean.drawn.get()), 0);
      EXPECT_EQ(runtime::element_count(lean.oob.get()), 0);
      // The reserved room held every sample: nothing grew.
      EXPECT_GE(lean.oob_z->allocated_size, N * 2);
      // Back to where the first draws left the stream for the next sample.
      runtime::initialize_engine();
      for (int k = 0; k <= b; ++k) {
        ArrayHolder<double> u(1);
        runtime::uniform_column(double(N), u);
      }
    }
  }
}

// Rows `list` of column j standardised to unit length in long double.
std::vector<long double> reference_column(const DynArrayF64* data, const int32_t* list, int64_t count, int64_t j) {
  const int64_t N = runtime::rows(data);
  long double sum = 0, squares = 0;
  for (int64_t i = 0; i < count; ++i) sum += data->data[j * N + list[i]];
  const long double mean = sum / count;
  for (int64_t i = 0; i < count; ++i) {
    const long double d = data->data[j * N + list[i]] - mean;
    squares += d * d;
  }
  std::vector<long double> z(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) z[static_cast<size_t>(i)] = (data->data[j * N + list[i]] - mean) / std::sqrt(squares);
  return z;
}

// The counts form standardises the drawn and the out-of-bag rows as the
// gathered form does, and no less accurately against long double, on data
// near 0 and far from it (the centre keeps the sums small); a column
// constant over the drawn rows is NaN in both, and a value that is not
// finite takes the gathered form itself.
TEST(BootstrapDraw, TheCountsFormStandardisesAsTheGatheredRowsDo) {
  struct Case {
    const char* name;
    double offset;
    bool constant_column, infinite_value;
  };
  const Case cases[] = {{"near 0", 0.0, false, false},
                        {"near 1e6", 1e6, false, false},
                        {"a constant column", 0.0, true, false},
                        {"an infinite value", 0.0, false, true}};
  for (const Case& c : cases) {
    Groups g({40, 7, 25});
    const int64_t N = runtime::rows(g.data.get());
    for (int64_t i = 0; i < N; ++i) {
      g.data->data[i] = std::sin(double(i)) + c.offset;
      g.data->data[N + i] = c.constant_column ? 4.25 : std::cos(3.0 * double(i)) * 2 + c.offset;
    }
    if (c.infinite_value) g.data->data[N + 3] = HUGE_VAL;
    runtime::initialize_engine();
    MlDrawScratch scratch;
    MlDrawnSample s;
    ml_draw_bootstrap_sample(g.data, g.ranges, 3, scratch, s);
    const int64_t M = int64_t(s.oob_count);
    ArrayHolder<double> raw, z, oob_raw, oob_z;
    ml_gather_standardized(g.data, scratch.drawn_rows->data, N, raw, z);
    ml_gather_standardized(g.data, scratch.oob_rows->data, M, oob_raw, oob_z);
    struct Set {
      const DynArrayF64 *counts, *gathered;
      const int32_t* rows;
      int64_t count;
    };
    const Set sets[] = {{s.z, z, scratch.drawn_rows->data, N}, {s.oob_z, oob_z, scratch.oob_rows->data, M}};
    for (const Set& set : sets) {
      ASSERT_EQ(runtime::element_count(set.counts), set.count * 2) << c.name;
      double counts_error = 0, gathered_error = 0;
      for (int64_t j = 0; j < 2; ++j) {
        const std::vector<long double> want = reference_column(g.data, set.rows, set.count, j);
        for (int64_t i = 0; i < set.count; ++i) {
          const double v = set.counts->data[j * set.count + i], w = set.gathered->data[j * set.count + i];
          if (std::isnan(w) || c.infinite_value) {
            EXPECT_EQ(std::isnan(v), std::isnan(w)) << c.name << " " << j << " " << i;
            if (!std::isnan(w)) EXPECT_EQ(v, w) << c.name << " " << j << " " << i;
            continue;
          }
          counts_error = std::max(counts_error, double(std::fabs(v - want[size_t(i)])));
          gathered_error = std::max(gathered_error, double(std::fabs(w - want[size_t(i)])));
        }
      }
      EXPECT_LE(counts_error, 1e-14) << c.name;
      EXPECT_LE(counts_error, std::max(gathered_error, 1e-15)) << c.name << " gathered " << gathered_error;
    }
  }
}

// value(j, i) of M rows and J columns standardised over all M rows in long
// double: each column's deviations from its mean over their length.
template <class Value>
std::vector<long double> standardized_in_long_double(int64_t M, int64_t J, const Value& value) {
  std::vector<long double> z(size_t(M * J));
  for (int64_t j = 0; j < J; ++j) {
    long double sum = 0, squares = 0;
    for (int64_t i = 0; i < M; ++i) sum += value(j, i);
    const long double mean = sum / M;
    for (int64_t i = 0; i < M; ++i) squares += (value(j, i) - mean) * (value(j, i) - mean);
    for (int64_t i = 0; i < M; ++i) z[size_t(j * M + i)] = (value(j, i) - mean) / std::sqrt(squares);
  }
  return z;
}

struct ProductErrors {
  double product = 0, row = 0, sum = 0;
};

// A products form against the long double rows z (M rows, column-major),
// group k the sizes[k] rows after those before it: the largest error of its
// cross products, of the same products summed over the rows form's rows
// rows_z, and of its column sums. Each group's size is checked, and each
// cross product against its transpose.
ProductErrors group_product_errors(const runtime::WholeSampleProducts& got, const std::vector<int64_t>& sizes,
                                   const std::vector<long double>& z, const double* rows_z, int64_t M, int64_t J) {
  ProductErrors e;
  int64_t first = 0;
  for (size_t k = 0; k < sizes.size(); first += sizes[k], ++k) {
    const int64_t n = sizes[k];
    EXPECT_EQ(got.size[k], n);
    for (int64_t a = 0; a < J; ++a) {
      long double want_sum = 0;
      for (int64_t i = first; i < first + n; ++i) want_sum += z[size_t(a * M + i)];
      e.sum = std::max(e.sum, double(std::fabs(got.sums[k * size_t(J) + size_t(a)] - want_sum)));
      for (int64_t d = 0; d < J; ++d) {
        long double want = 0;
        double from_rows = 0;
        for (int64_t i = first; i < first + n; ++i) {
          want += z[size_t(a * M + i)] * z[size_t(d * M + i)];
          from_rows += rows_z[a * M + i] * rows_z[d * M + i];
        }
        const double product = got.cross[k * size_t(J * J) + size_t(d * J + a)];
        e.product = std::max(e.product, double(std::fabs(product - want)));
        e.row = std::max(e.row, double(std::fabs(from_rows - want)));
        EXPECT_EQ(product, got.cross[k * size_t(J * J) + size_t(a * J + d)]);  // symmetric
      }
    }
  }
  return e;
}

// The out-of-bag products of `products` against the same rows (those the
// rows form `rows` standardised) in long double, each value less the
// offset first; as accurate as the rows form's own products.
void expect_oob_products(const DynArrayF64* data, double offset, const MlDrawScratch& scratch,
                         const MlDrawnSample& products, const MlDrawnSample& rows) {
  const int64_t N = runtime::rows(data), J = runtime::cols(data), M = int64_t(scratch.out_of_bag.size());
  const int32_t C = products.group_count;
  ASSERT_EQ(products.oob_products.size.size(), size_t(C));
  ASSERT_EQ(runtime::rows(rows.oob_z.get()), M);
  auto value = [&](int64_t j, int64_t i) { return (long double)(data->data[j * N + scratch.out_of_bag[size_t(i)]] - offset); };
  const std::vector<long double> x = standardized_in_long_double(M, J, value);
  std::vector<int64_t> sizes;
  for (int32_t k = 0; k < C; ++k) sizes.push_back(int64_t(products.oob_group_counts[k]));
  const ProductErrors e = group_product_errors(products.oob_products, sizes, x, rows.oob_z->data, M, J);
  EXPECT_LE(e.product, 1e-14);
  // Within a few roundings of the rows' own products.
  EXPECT_LE(e.product, std::max(4 * e.row, 1e-15)) << "rows " << e.row;
  EXPECT_LE(e.sum, 1e-14);
}

// A sample drawn in its products form gives every group's Z_g'Z_g and
// column sums of Z_g, the rows standardised over the whole sample, as the
// same draw's rows give them, and no less accurately against long double,
// on data near 0 and far from it; groups of one and of several rows, one
// group alone. The out-of-bag rows are given the same way: each group's
// products and column sums of the rows standardised over all out-of-bag
// rows, against long double, and the rows formed from them after all are
// the rows form's within rounding. A value that is not finite leaves the
// products unformed and the rows gathered.
TEST(BootstrapDraw, TheProductsFormGivesTheGroupsCrossProductsOfTheDrawnRows) {
  struct Case {
    const char* name;
    std::vector<int> sizes;
    double offset;
    bool infinite_value;
  };
  const Case cases[] = {{"three groups near 0", {40, 7, 25}, 0.0, false},
                        {"three groups near 1e6", {40, 7, 25}, 1e6, false},
                        {"one group near 1e6", {72}, 1e6, false},
                        {"a group of one row", {30, 1, 12}, 0.0, false},
                        {"an infinite value", {40, 7, 25}, 0.0, true}};
  for (const Case& c : cases) {
    Groups g(c.sizes);
    const int32_t C = int32_t(c.sizes.size());
    const int64_t N = runtime::rows(g.data.get()), J = 2;
    for (int64_t i = 0; i < N; ++i) {
      // Group means apart from the whole sample's, so that no group is centred.
      const double shift = 0.5 * double(i * C / N);
      g.data->data[i] = std::sin(double(i)) + shift + c.offset;
      g.data->data[N + i] = std::cos(3.0 * double(i)) * 2 - shift + c.offset;
    }
    if (c.infinite_value) g.data->data[N + 3] = HUGE_VAL;
    for (int b = 0; b < 2; ++b) {
      SCOPED_TRACE(std::string(c.name) + " sample " + std::to_string(b));
      MlDrawScratch row_scratch, product_scratch;
      MlDrawnSample rows, products;
      rows.data_scale = products.data_scale = false;
      products.products_wanted = true;
      runtime::initialize_engine();
      for (int k = 0; k < b; ++k) ml_draw_bootstrap_sample(g.data, g.ranges, C, row_scratch, rows);
      ml_draw_bootstrap_sample(g.data, g.ranges, C, row_scratch, rows);
      runtime::initialize_engine();
      for (int k = 0; k <= b; ++k) ml_draw_bootstrap_sample(g.data, g.ranges, C, product_scratch, products);
      ASSERT_FALSE(rows.products_formed);
      ASSERT_FALSE(rows.oob_products_formed);
      EXPECT_EQ(products.oob_products_formed, !c.infinite_value);
      if (products.oob_products_formed) {
        expect_oob_products(g.data, c.offset, product_scratch, products, rows);
        runtime::form_whole_oob_rows(J, product_scratch, products);
      }
      ASSERT_EQ(runtime::element_count(products.oob_z.get()), runtime::element_count(rows.oob_z.get()));
      for (int64_t e = 0; e < runtime::element_count(rows.oob_z.get()); ++e)
        EXPECT_NEAR(products.oob_z->data[e], rows.oob_z->data[e], 1e-14) << e;
      if (c.infinite_value) {
        EXPECT_FALSE(products.products_formed);
        ASSERT_EQ(runtime::element_count(products.z.get()), N * J);
        EXPECT_EQ(std::memcmp(products.z->data, rows.z->data, size_t(N * J) * sizeof(double)), 0);
        continue;
      }
      ASSERT_TRUE(products.products_formed);
      ASSERT_EQ(products.products.size.size(), size_t(C));
      // The drawn rows standardised over all N of them, in long double, each
      // value less the offset first (exact: they lie within a factor 2 of it),
      // so that the reference's own mean keeps its digits.
      const int32_t* drawn = product_scratch.drawn_rows->data;
      auto value = [&](int64_t j, int64_t i) { return (long double)(g.data->data[j * N + drawn[i]] - c.offset); };
      const std::vector<long double> z = standardized_in_long_double(N, J, value);
      const std::vector<int64_t> sizes(c.sizes.begin(), c.sizes.end());
      const ProductErrors e = group_product_errors(products.products, sizes, z, rows.z->data, N, J);
      EXPECT_LE(e.product, 1e-14);
      EXPECT_LE(e.product, std::max(e.row, 2e-16)) << "rows " << e.row;
      EXPECT_LE(e.sum, 1e-14);
    }
  }
}

}  // namespace
}  // namespace velmora::multilevel
