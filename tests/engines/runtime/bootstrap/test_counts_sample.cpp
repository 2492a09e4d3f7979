// The counts form of a bootstrap sample: its draw counts and row lists, its
// standardised cross-products against a long-double computation of the same
// drawn rows (no less accurate than the gathered z-scores, on data near 0
// and near 1e6), the rows formed from it, its fallbacks, and its bits at
// every vector width.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/counts_sample.h>
#include <velmora/runtime/bootstrap/draw_counts.h>
#include <velmora/runtime/bootstrap/own_centre.h>
#include <velmora/runtime/linalg/simd_width.h>

using namespace velmora::runtime;

namespace {

struct DrawCase {
  std::vector<int32_t> positions;
  int64_t rows;
  std::vector<int32_t> counts, distinct, out_of_bag;  // rows offset by 10
};

TEST(DrawCounts, CountsAndRowListsOfOneGroup) {
  const std::vector<DrawCase> cases = {
      {{2, 2, 4, 1}, 4, {1, 2, 0, 1}, {10, 11, 13}, {12}},
      {{3, 3, 3}, 3, {0, 0, 3}, {12}, {10, 11}},
      {{1}, 1, {1}, {10}, {}},
      {{}, 0, {}, {}, {}},
  };
  for (const DrawCase& c : cases) {
    std::vector<int32_t> counts(size_t(c.rows), -1);
    // Lists that held a longer group before: the new rows follow what they hold.
    RowList distinct = {7, 8, 9, 1, 2}, oob = {3};
    distinct.resize(1);
    ASSERT_TRUE(count_group_draws(c.positions.data(), int64_t(c.positions.size()), c.rows, 10, counts.data(),
                                  distinct, oob));
    EXPECT_EQ(counts, c.counts);
    std::vector<int32_t> d = {7}, o = {3};
    d.insert(d.end(), c.distinct.begin(), c.distinct.end());
    o.insert(o.end(), c.out_of_bag.begin(), c.out_of_bag.end());
    EXPECT_EQ(std::vector<int32_t>(distinct.begin(), distinct.end()), d);
    EXPECT_EQ(std::vector<int32_t>(oob.begin(), oob.end()), o);
  }
  for (int32_t bad : {0, 5, -1}) {
    std::vector<int32_t> positions = {1, bad, 2, 3}, counts(4);
    RowList distinct, oob;
    EXPECT_FALSE(count_group_draws(positions.data(), 4, 4, 0, counts.data(), distinct, oob)) << bad;
  }
}

// N x J column-major data around `level`, its transpose, the group's
// centre, and N positions drawn with replacement.
struct Sample {
  int64_t N, J;
  std::vector<double> data, by_rows, centre;
  std::vector<int32_t> positions;
  Sample(int64_t n, int64_t j, double level, unsigned seed) : N(n), J(j) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    data.resize(size_t(N * J));
    for (int64_t r = 0; r < N; ++r) {
      const double common = noise(rng);
      for (int64_t c = 0; c < J; ++c) data[size_t(c * N + r)] = level + 0.6 * common + noise(rng) * (1.0 + 0.1 * c);
    }
    by_rows.resize(data.size());
    for (int64_t r = 0; r < N; ++r)
      for (int64_t c = 0; c < J; ++c) by_rows[size_t(r * J + c)] = data[size_t(c * N + r)];
    centre.resize(size_t(J));
    const int64_t first = 0;
    group_column_means(data.data(), N, J, 1, &first, &N, centre.data());
    std::uniform_int_distribution<int32_t> pick(1, int32_t(N));
    positions.resize(size_t(N));
    for (int32_t& p : positions) p = pick(rng);
  }
  SampleSource source() const {
    SampleSource s;
    s.by_rows = by_rows.data();
    s.J = J;
    s.groups = 1;
    s.first = &kFirst;
    s.size = &N;
    s.positions = positions.data();
    s.position_first = &kFirst;
    s.centre = centre.data();
    return s;
  }
  static constexpr int64_t kFirst = 0;
};

// The drawn rows' standardised Z'Z in long double: z-scores with the
// population deviation, over sqrt(N).
std::vector<long double> reference_products(const Sample& s) {
  const int64_t N = s.N, J = s.J;
  std::vector<long double> z(size_t(N * J)), out(size_t(J * J), 0.0L);
  for (int64_t c = 0; c < J; ++c) {
    long double sum = 0.0L, ss = 0.0L;
    for (int32_t p : s.positions) sum += s.data[size_t(c * N + p - 1)];
    const long double mean = sum / N;
    for (int32_t p : s.positions) {
      const long double d = s.data[size_t(c * N + p - 1)] - mean;
      ss += d * d;
    }
    const long double scale = std::sqrt(ss / N) * std::sqrt((long double)N);
    for (int64_t i = 0; i < N; ++i) z[size_t(c * N + i)] = (s.data[size_t(c * N + s.positions[size_t(i)] - 1)] - mean) / scale;
  }
  for (int64_t a = 0; a < J; ++a)
    for (int64_t b = 0; b < J; ++b) {
      long double t = 0.0L;
      for (int64_t i = 0; i < N; ++i) t += z[size_t(a * N + i)] * z[size_t(b * N + i)];
      out[size_t(b * J + a)] = t;
    }
  return out;
}

// The gathered form: the drawn rows copied, their z-scores, divided by
// sqrt(N), and Z'Z.
void gathered_products(const Sample& s, DynArrayF64* out) {
  ArrayHolder<double> rows, z;
  resize_2d(rows.get(), s.N, s.J);
  for (int64_t c = 0; c < s.J; ++c)
    for (int64_t i = 0; i < s.N; ++i)
      rows->data[c * s.N + i] = s.data[size_t(c * s.N + s.positions[size_t(i)] - 1)];
  zscore_columns(rows, z);
  const double root = std::sqrt(double(s.N));
  for (int64_t k = 0; k < element_count(z.get()); ++k) z->data[k] /= root;
  matmul_tn(z, z, out);
}

double largest_error(const double* v, int64_t ld, const std::vector<long double>& ref, int64_t J) {
  double worst = 0.0;
  for (int64_t b = 0; b < J; ++b)
    for (int64_t a = 0; a < J; ++a)
      worst = std::max(worst, double(std::fabs((long double)v[b * ld + a] - ref[size_t(b * J + a)])));
  return worst;
}

struct AccuracyCase {
  int64_t N;
  double level;
};

TEST(CountsSample, ProductsNoLessAccurateThanGatheredZScores) {
  for (const AccuracyCase c : {AccuracyCase{3000, 0.0}, {3000, 1e6}, {30000, 0.0}, {30000, 1e6}}) {
    const Sample s(c.N, 20, c.level, 7u + unsigned(c.N));
    DrawnSample d;
    d.products_wanted = true;
    ASSERT_TRUE(form_counts_sample(s.source(), d));
    ASSERT_TRUE(d.products_formed);
    const std::vector<long double> ref = reference_products(s);
    ArrayHolder<double> gathered;
    gathered_products(s, gathered);
    const double counts_error = largest_error(d.products->data, rows(d.products.get()), ref, s.J);
    const double gathered_error = largest_error(gathered->data, s.J, ref, s.J);
    std::printf("N = %lld, data near %g: largest error gathered %.2g, counts %.2g\n", (long long)c.N, c.level,
                gathered_error, counts_error);
    EXPECT_LE(counts_error, gathered_error) << "N " << c.N << " level " << c.level;
    EXPECT_LT(counts_error, 1e-13);
  }
}

// Products of the z-scores are N times those of the unit-length columns,
// and stand in for the drawn z-scores alone: those are left as they were,
// the unit-length rows asked beside them are formed.
TEST(CountsSample, ZScoreProductsReplaceTheDrawnZScores) {
  const Sample s(400, 5, 1e6, 9u);
  const std::vector<long double> ref = reference_products(s);
  ArrayHolder<double> unit, z;
  resize_zeroed(unit.get(), s.N, s.J);
  resize_2d(z.get(), s.N, s.J);
  for (int64_t k = 0; k < element_count(z.get()); ++k) z->data[k] = 7.5;
  DrawnSample d;
  d.drawn = {unit.get(), z.get()};
  d.products_wanted = true;
  d.products_kind = SampleProducts::z;
  ASSERT_TRUE(form_counts_sample(s.source(), d));
  ASSERT_TRUE(d.products_formed);
  for (int64_t k = 0; k < s.J * s.J; ++k)
    EXPECT_NEAR(d.products->data[k] / double(s.N), double(ref[size_t(k)]), 1e-13) << k;
  write_counts_rows(s.source(), d);
  for (int64_t k = 0; k < element_count(z.get()); ++k) ASSERT_EQ(z->data[k], 7.5) << k;
  long double ss = 0;
  for (int64_t i = 0; i < s.N; ++i) ss += (long double)unit->data[i] * unit->data[i];
  EXPECT_NEAR(double(ss), 1.0, 1e-12);
}

TEST(CountsSample, RowsFormedFromTheCountsAreTheDrawnRowsZScores) {
  const Sample s(500, 6, 1e6, 3u);
  ArrayHolder<double> unit, z, raw, oob_unit;
  DrawnSample d;
  const int64_t N = s.N, J = s.J;
  resize_zeroed(unit.get(), N, J);
  resize_zeroed(z.get(), N, J);
  resize_zeroed(raw.get(), N, J);
  d.drawn = {unit.get(), z.get()};
  d.data_scale = raw.get();
  ASSERT_TRUE(form_counts_sample(s.source(), d));
  resize_zeroed(oob_unit.get(), int64_t(d.oob_total), J);
  d.out_of_bag.unit_length = oob_unit.get();
  write_counts_rows(s.source(), d);
  int64_t drawn_total = 0;
  for (int32_t c : d.counts) drawn_total += c;
  EXPECT_EQ(drawn_total, N);
  EXPECT_EQ(int64_t(d.distinct_rows.size() + d.out_of_bag_rows.size()), N);
  for (int64_t c = 0; c < J; ++c) {
    long double sum = 0, ss = 0, unit_ss = 0, oob_ss = 0;
    for (int64_t i = 0; i < N; ++i) sum += z->data[c * N + i];
    for (int64_t i = 0; i < N; ++i) {
      ss += (long double)z->data[c * N + i] * z->data[c * N + i];
      unit_ss += (long double)unit->data[c * N + i] * unit->data[c * N + i];
      EXPECT_EQ(raw->data[c * N + i], s.data[size_t(c * N + s.positions[size_t(i)] - 1)]);
    }
    for (int64_t i = 0; i < rows(oob_unit.get()); ++i)
      oob_ss += (long double)oob_unit->data[c * rows(oob_unit.get()) + i] * oob_unit->data[c * rows(oob_unit.get()) + i];
    EXPECT_NEAR(double(sum), 0.0, 1e-9);
    EXPECT_NEAR(double(ss), double(N), 1e-9);
    EXPECT_NEAR(double(unit_ss), 1.0, 1e-12);
    EXPECT_NEAR(double(oob_ss), 1.0, 1e-12);
  }
}

TEST(CountsSample, TakesNoCountsFormWhereItCannotHold) {
  Sample s(200, 4, 0.0, 5u);
  DrawnSample d;
  d.products_wanted = true;
  // A constant column gives products that do not factorise: the rows are
  // formed after all.
  Sample flat = s;
  for (int64_t r = 0; r < flat.N; ++r) flat.by_rows[size_t(r * flat.J + 2)] = 4.0;
  flat.centre[2] = 4.0;
  ASSERT_TRUE(form_counts_sample(flat.source(), d));
  EXPECT_FALSE(d.products_formed);
  // Sums that overflow, or a position outside its group: no counts form.
  Sample huge = s;
  for (double& v : huge.by_rows) v *= 1e300;
  EXPECT_FALSE(form_counts_sample(huge.source(), d));
  EXPECT_FALSE(d.counts_form);
  Sample outside = s;
  outside.positions[17] = int32_t(outside.N) + 1;
  EXPECT_FALSE(form_counts_sample(outside.source(), d));
}

TEST(CountsSample, EveryWidthGivesTheSameBits) {
  const SimdWidth was = simd_width();
  const Sample s(3000, 20, 1e6, 11u);
  std::vector<double> first;
  for (SimdWidth w : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
    if (int(w) > int(simd_width_available())) continue;
    set_simd_width(w);
    DrawnSample d;
    d.products_wanted = true;
    ASSERT_TRUE(form_counts_sample(s.source(), d));
    std::vector<double> bits(d.products->data, d.products->data + element_count(d.products.get()));
    bits.insert(bits.end(), d.unit_coefficients.begin(), d.unit_coefficients.end());
    bits.insert(bits.end(), d.oob_z_coefficients.begin(), d.oob_z_coefficients.end());
    if (first.empty()) first = bits;
    else EXPECT_EQ(0, std::memcmp(first.data(), bits.data(), bits.size() * sizeof(double))) << simd_width_name(w);
  }
  set_simd_width(was);
}

}  // namespace

namespace velmora_outliers {

// Scores near 4.5 (301 rows, 6 columns); `cell` puts one value of column 2
// at that magnitude, `tiny` scales column 4 by it instead.
struct Outlier {
  const char* name;
  double cell, tiny;
};

Sample scores_with(const Outlier& o, unsigned seed) {
  Sample s(301, 6, 4.5, seed);
  auto put = [&s](int64_t r, int64_t c, double v) {
    s.data[size_t(c * s.N + r)] = v;
    s.by_rows[size_t(r * s.J + c)] = v;
  };
  if (o.cell != 0.0) put(17, 2, o.cell);
  if (o.tiny != 0.0)
    for (int64_t r = 0; r < s.N; ++r) put(r, 4, s.data[size_t(4 * s.N + r)] * o.tiny);
  const int64_t first = 0;
  group_column_means(s.data.data(), s.N, s.J, 1, &first, &s.N, s.centre.data());
  return s;
}

// Mean and population deviation of column c over the listed rows (data
// rows, 0-based), each weighted, in long double.
void long_moments(const Sample& s, int64_t c, const std::vector<int32_t>& rows, const std::vector<int32_t>* w,
                  long double* mean, long double* sd) {
  long double n = 0, sum = 0, ss = 0;
  for (int32_t r : rows) {
    const long double k = w != nullptr ? (*w)[size_t(r)] : 1;
    n += k;
    sum += k * s.data[size_t(c * s.N + r)];
  }
  *mean = sum / n;
  for (int32_t r : rows) {
    const long double k = w != nullptr ? (*w)[size_t(r)] : 1, d = s.data[size_t(c * s.N + r)] - *mean;
    ss += k * d * d;
  }
  *sd = std::sqrt(ss / n);
}

double relative(long double got, long double want) {
  return double(std::fabs(got - want) / std::fabs(want));
}

}  // namespace velmora_outliers

// A sample that leaves out an extreme value (or takes it twice) has a mean
// many of its own deviations from the observed sample's: its sums are taken
// about a centre of its own, so that every deviation and standardised
// product of the drawn rows, and every deviation and z-score of the
// out-of-bag rows, keeps its digits against long double.
TEST(CountsSample, OutliersKeepTheDigitsOfEverySet) {
  using namespace velmora_outliers;
  const Outlier cases[] = {{"a cell at 1e4", 1e4, 0},     {"a cell at 1e8", 1e8, 0},
                           {"a cell at 1e10", 1e10, 0},   {"a cell at 1e150", 1e150, 0},
                           {"a column at 1e-160", 0, 1e-160}, {"no outlier", 0, 0}};
  for (const Outlier& o : cases) {
    SCOPED_TRACE(o.name);
    double worst_sd = 0, worst_product = 0, worst_z = 0;
    int with = 0, without = 0;
    for (unsigned b = 0; b < 24; ++b) {
      Sample s = scores_with(o, 40u + b);
      DrawnSample d;
      d.products_wanted = true;
      d.oob_products_wanted = true;
      ArrayHolder<double> z, oob_z;
      resize_zeroed(z.get(), s.N, s.J);
      d.drawn.z = z.get();
      ASSERT_TRUE(form_counts_sample(s.source(), d));
      ASSERT_TRUE(d.products_formed);
      resize_zeroed(oob_z.get(), int64_t(d.oob_total), s.J);
      d.out_of_bag.z = oob_z.get();
      write_counts_rows(s.source(), d);
      (d.counts[17] > 0 ? with : without) += 1;
      const std::vector<long double> ref = reference_products(s);
      worst_product = std::max(worst_product, largest_error(d.products->data, rows(d.products.get()), ref, s.J));
      std::vector<int32_t> drawn;
      for (int32_t p : s.positions) drawn.push_back(p - 1);
      const int64_t no = int64_t(d.out_of_bag_rows.size());
      const std::vector<int32_t> oob_list(d.out_of_bag_rows.begin(), d.out_of_bag_rows.end());
      for (int64_t c = 0; c < s.J; ++c) {
        long double mean, sd;
        long_moments(s, c, drawn, nullptr, &mean, &sd);
        worst_sd = std::max(worst_sd, relative(1.0L / d.z_coefficients[size_t(c)], sd));
        for (int64_t i = 0; i < s.N; ++i) {
          const long double want = (s.data[size_t(c * s.N + drawn[size_t(i)])] - mean) / sd;
          worst_z = std::max(worst_z, double(std::fabs(z->data[c * s.N + i] - want) / (1 + std::fabs(want))));
        }
        if (no < 2) continue;
        long_moments(s, c, oob_list, nullptr, &mean, &sd);
        worst_sd = std::max(worst_sd, relative(1.0L / d.oob_z_coefficients[size_t(c)], sd));
        for (int64_t i = 0; i < no; ++i) {
          const long double want = (s.data[size_t(c * s.N + d.out_of_bag_rows[size_t(i)])] - mean) / sd;
          worst_z = std::max(worst_z, double(std::fabs(oob_z->data[c * no + i] - want) / (1 + std::fabs(want))));
        }
      }
      // The out-of-bag rows' unit-length products, summed in the drawn
      // rows' sweep, against their rows in long double.
      if (no < 2) continue;
      ASSERT_TRUE(d.oob_products_formed);
      std::vector<long double> unit(size_t(no * s.J));
      for (int64_t c = 0; c < s.J; ++c) {
        long double mean, sd;
        long_moments(s, c, oob_list, nullptr, &mean, &sd);
        for (int64_t i = 0; i < no; ++i)
          unit[size_t(c * no + i)] =
              (s.data[size_t(c * s.N + d.out_of_bag_rows[size_t(i)])] - mean) / (sd * std::sqrt((long double)no));
      }
      for (int64_t a = 0; a < s.J; ++a)
        for (int64_t c = 0; c < s.J; ++c) {
          long double want = 0;
          for (int64_t i = 0; i < no; ++i) want += unit[size_t(a * no + i)] * unit[size_t(c * no + i)];
          const double got = d.oob_products->data[c * rows(d.oob_products.get()) + a];
          worst_product = std::max(worst_product, double(std::fabs(got - want)));
        }
    }
    std::printf("%s: samples with the cell %d, without %d; largest relative error of a deviation %.2g, "
                "of a standardised product %.2g, of a z-score %.2g\n",
                o.name, with, without, worst_sd, worst_product, worst_z);
    EXPECT_LE(worst_sd, 1e-12);
    EXPECT_LE(worst_product, 1e-12);
    EXPECT_LE(worst_z, 1e-12);
    if (o.cell != 0) EXPECT_GT(with * without, 0);
  }
}

// Sets in parts that share one centre (a multilevel sample's groups): the
// whole set's sums settle on its own mean, and each part's products come
// out about that same centre.
TEST(OwnCentreMoments, PartsShareTheWholeSetsCentre) {
  Sample s = velmora_outliers::scores_with({"1e10", 1e10, 0}, 3u);
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < int32_t(s.N); ++r)
    if (r != 17) rows.push_back(r);
  const int64_t J = s.J, first[2] = {0, 100}, count[2] = {100, int64_t(rows.size()) - 100};
  MomentParts set;
  set.by_rows = s.by_rows.data();
  set.J = J;
  set.parts = 2;
  set.rows = rows.data();
  set.first = first;
  set.count = count;
  set.n = double(rows.size());
  std::vector<double> part_sums(size_t(2 * J)), part_squares(size_t(2 * J)), products(size_t(2 * J * J));
  std::vector<double> sums(s.centre.size()), squares(s.centre.size());
  MomentCentre about;
  CentredMomentsWork work;
  ASSERT_TRUE(own_centre_moments(set, s.centre.data(), about, part_sums.data(), part_squares.data(), products.data(),
                                 sums.data(), squares.data(), work));
  for (int64_t c = 0; c < J; ++c) {
    long double mean, sd;
    velmora_outliers::long_moments(s, c, rows, nullptr, &mean, &sd);
    // Within the three deviations the lost-digits test allows; the column
    // of the extreme value, 1e10 / 301 from the observed mean, about its own.
    EXPECT_LT(double(std::fabs(about.centre[size_t(c)] - mean) / sd), c == 2 ? 1e-12 : 3.0) << c;
    const double n = set.n, variance = (squares[size_t(c)] - sums[size_t(c)] * (sums[size_t(c)] / n)) / n;
    EXPECT_LE(velmora_outliers::relative(std::sqrt((long double)variance), sd), 1e-13) << c;
    // Part 1's own square about the shared centre, against long double.
    long double q = 0;
    for (int64_t i = first[1]; i < first[1] + count[1]; ++i) {
      const long double y = (long double)s.data[size_t(c * s.N + rows[size_t(i)])] - about.centre[size_t(c)];
      q += y * y;
    }
    EXPECT_LE(velmora_outliers::relative(part_squares[size_t(J + c)], q), 1e-13) << c;
    EXPECT_LE(velmora_outliers::relative(products[size_t(J * J + c * J + c)], q), 1e-13) << c;
  }
}
