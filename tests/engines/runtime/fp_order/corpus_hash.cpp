// Runs the dense linear algebra and the shared statistics over a fixed
// corpus and prints one hash per routine and case. Linked once against the
// -O2 runtime and once against the -O0 one; the two outputs must be equal.
// Inputs are made from integer words only, so the program itself does no
// arithmetic that the optimiser could change.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "velmora/runtime.h"
#include "velmora/runtime/bootstrap/counts_sample.h"
#include "velmora/runtime/bootstrap/stored_sample_form.h"

using namespace velmora::runtime;

namespace {

// Folds values into one 64-bit state, one byte at a time. Each byte is xored in before the
// multiplication, so the result depends on the order of the add and mix calls as well as on the
// values.
class Hash {
 public:
  // Hashes the bit pattern, not the value, so a change in the last bit shows and -0.0 differs from
  // 0.0.
  void add(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    if (std::isnan(x)) b = 0x7ff8000000000000ull; // NaN payloads carry no result
    mix(b);
  }
  // The extents go in before the cells, so a 2 x 3 and a 3 x 2 array with the same storage give
  // different hashes.
  void add(const DynArrayF64* a) {
    for (int32_t d = 0; d < a->num_dimensions; ++d) mix(uint64_t(a->size[d]));
    const int64_t n = element_count(a);
    for (int64_t t = 0; t < n; ++t) add(a->data[t]);
  }
  void add(const DynArrayI32* a) {
    const int64_t n = element_count(a);
    // The cast through uint32_t stops sign extension: -1 is mixed as 0xffffffff, with the upper
    // four bytes zero. Unlike the double version, no extents are mixed here.
    for (int64_t t = 0; t < n; ++t) mix(uint64_t(uint32_t(a->data[t])));
  }
  void mix(uint64_t v) {
    // Bytes are taken by shifting, lowest first, so the hash does not depend on the byte order of
    // the machine.
    for (int k = 0; k < 8; ++k) h_ = (h_ ^ ((v >> (8 * k)) & 0xff)) * 0x100000001b3ull;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

void print(const std::string& name, const Hash& h) { std::printf("%s %016" PRIx64 "\n", name.c_str(), h.value()); }

// One generator feeds every routine, so each input depends on all the draws before it. Adding,
// removing or reordering a case changes the hashes of the cases that follow, and both builds must
// run the same sequence.
std::mt19937_64 words(20261215);

// 53-bit values in [-1, 1) from integer words alone.
double next_value() { return double(int64_t(words() >> 10) - (int64_t(1) << 53)) * 0x1p-53; }

ArrayHolder<double> matrix(int m, int n) {
  ArrayHolder<double> a;
  resize_2d(a.get(), m, n);
  for (int64_t t = 0; t < int64_t(m) * n; ++t) a->data[t] = next_value();
  return a;
}

// Rank r by repeating the first r columns with a sign change.
ArrayHolder<double> low_rank(int m, int n, int r) {
  // The whole matrix is drawn first, so the generator advances by m * n words whatever the rank.
  // The source column j % r is below r and is never overwritten: with r = 4, columns 5 and 9 both
  // become minus column 1.
  ArrayHolder<double> a = matrix(m, n);
  for (int j = r; j < n; ++j)
    for (int i = 0; i < m; ++i) a->data[i + int64_t(j) * m] = -a->data[i + int64_t(j % r) * m];
  return a;
}

ArrayHolder<double> vector_of(int n) {
  ArrayHolder<double> v(1);
  resize_1d(v.get(), n);
  for (int t = 0; t < n; ++t) v->data[t] = next_value();
  return v;
}

void products() {
  const int shapes[][3] = {{3, 5, 2}, {65, 30, 30}, {300, 30, 30}, {7, 257, 9}, {130, 3, 13}};
  for (const auto& s : shapes) {
    const std::string tag = std::to_string(s[0]) + "x" + std::to_string(s[1]) + "x" + std::to_string(s[2]);
    // With s = {m, k, n}, a is m x k and b is k x n, while at and bt have the transposed shapes.
    // The _tn and _nt calls on them therefore give m x n results too. The result p is reused, so
    // each call also has to reshape what the previous one left.
    ArrayHolder<double> a = matrix(s[0], s[1]), b = matrix(s[1], s[2]), at = matrix(s[1], s[0]),
                        bt = matrix(s[2], s[1]), p, y(1);
    Hash h;
    matmul(a, b, p);
    h.add(p.get());
    matmul_tn(at, b, p);
    h.add(p.get());
    // The same record is passed as both operands, which gives the symmetric n x n product.
    matmul_tn(b, b, p);
    h.add(p.get());
    matmul_nt(a, bt, p);
    h.add(p.get());
    matvec(a, b, y);
    h.add(y.get());
    print("products " + tag, h);
  }
}

// Runs each factorisation and the solvers built on it over square, tall, wide and rank-deficient
// matrices. Each block has its own Hash and its own printed line, so a difference between the two
// outputs names the group of routines and the shape.
void factorisations() {
  const int shapes[][3] = {{1, 1, 1}, {6, 6, 6}, {50, 50, 50}, {40, 12, 12}, {12, 40, 12}, {30, 30, 7}, {45, 20, 4}};
  for (const auto& s : shapes) {
    const std::string tag = std::to_string(s[0]) + "x" + std::to_string(s[1]) + " rank " + std::to_string(s[2]);
    ArrayHolder<double> a = s[2] < std::min(s[0], s[1]) ? low_rank(s[0], s[1], s[2]) : matrix(s[0], s[1]);
    ArrayHolder<double> rhs = matrix(s[0], 3), b = vector_of(s[0]);
    {
      Hash h;
      ArrayHolder<double> f;
      resize_2d(f.get(), s[0], s[1]);
      // The factorisation overwrites its argument, so it gets a copy; a itself is still needed by
      // the solves here and by the blocks below.
      std::memcpy(f->data, a->data, sizeof(double) * s[0] * s[1]);
      ArrayHolder<int32_t> ipiv;
      int32_t info = 0;
      lu_factor(s[0], s[1], f, s[0], ipiv, &info);
      h.add(f.get());
      h.add(ipiv.get());
      h.mix(uint64_t(info));
      // The solution replaces the right side in b, so b is no longer the drawn vector after this
      // call.
      solve_left(a, b);
      h.add(b.get());
      ArrayHolder<double> x;
      solve_left_multi(a, rhs, x);
      h.add(x.get());
      print("lu/solve " + tag, h);
    }
    {
      Hash h;
      ArrayHolder<double> f, tau(1), x;
      resize_2d(f.get(), s[0], s[1]);
      std::memcpy(f->data, a->data, sizeof(double) * s[0] * s[1]);
      ArrayHolder<int32_t> jpvt;
      qr_pivoted(f, tau, jpvt);
      h.add(f.get());
      h.add(tau.get());
      h.add(jpvt.get());
      // The rank is read from the factor that qr_pivoted left in f, so this has to follow that
      // call.
      h.mix(uint64_t(rank_from_r(f)));
      least_squares_qr(a, rhs, x);
      h.add(x.get());
      // Passing all the cells as one stretch from position 1 gives the norm of the whole matrix.
      h.add(scaled_norm2(s[0] * s[1], a, 1));
      print("qr/least squares " + tag, h);
    }
    {
      Hash h;
      ArrayHolder<double> u, sv(1), v, sd;
      svd_full(a, u, sv, v);
      h.add(u.get());
      h.add(sv.get());
      h.add(v.get());
      // The economy form writes into the same u, sv and v, so the full factors must already be in
      // the hash.
      svd_economy(a, u, sv, v);
      h.add(u.get());
      h.add(v.get());
      svd_checked(a, u, sd, v);
      h.add(sd.get());
      // Only the 12 x 40 shape fails this test and goes without a pseudo-inverse.
      if (s[0] >= s[1]) {
        pseudo_inverse(a, u);
        h.add(u.get());
      }
      print("svd/pinv " + tag, h);
    }
    {
      Hash h;
      ArrayHolder<double> g;
      matmul_tn(a, a, g);
      // For the wide and low-rank shapes this product is singular up to rounding, so whether and
      // where a pivot fails depends on the last bits. The returned code goes in first, then
      // whatever the call left in g, extents included.
      h.mix(uint64_t(cholesky_upper(g)));
      h.add(g.get());
      print("cholesky " + tag, h);
    }
  }
}

void scalars() {
  Hash h;
  for (int t = 0; t < 200; ++t) {
    double a = next_value() * 1e3, b = next_value(), c = 0, s = 0;
    // Every seventh pair has a zero first operand. The word has already been drawn, so the
    // sequence of inputs stays the same.
    if (t % 7 == 0) a = 0;
    h.add(safe_hypot(a, b));
    h.add(pseudo_inverse_scalar(b));
    // The rotation takes a and b by address, so the two kernels that need the drawn values come
    // before it.
    givens_rotation(&a, &b, &c, &s);
    h.add(a);
    h.add(b);
    h.add(c);
    h.add(s);
  }
  print("scalar kernels", h);
}

void statistics() {
  const int n = 40, j = 9, p = 3;
  ArrayHolder<double> z = matrix(n, j), w, flags, b;
  resize_2d(w.get(), j, p);
  resize_2d(flags.get(), 1, p);
  resize_2d(b.get(), p, p);
  // Column-major 9 x 3 weights: t % j is the row and t / j the column, so rows 0 to 2 load on
  // column 0, rows 3 to 5 on column 1 and rows 6 to 8 on column 2. The loaded weights lie between
  // 0.5 and 2.5, hence never zero, and only they draw a word.
  for (int t = 0; t < j * p; ++t) w->data[t] = (t % j) / 3 == t / j ? next_value() + 1.5 : 0.0;
  for (int t = 0; t < p; ++t) flags->data[t] = 0.0;
  // Sets cells 1 and 5 of the 3 x 3 array, which are (1, 0) and (2, 1) counted from zero: a chain
  // from the first column through the second to the third.
  for (int t = 0; t < p * p; ++t) b->data[t] = t % 4 == 1 ? 1.0 : 0.0;
  Hash h;
  ArrayHolder<double> out, table, mat, scores;
  vif_by_block(z, w, flags, j, p, out);
  h.add(out.get());
  ArrayHolder<double> f = matrix(n, p);
  vif_by_block(f, b, flags, p, p, out);
  h.add(out.get());
  htmt_table_and_matrix(z, w, table, mat);
  h.add(table.get());
  h.add(mat.get());
  convex_weights(z, w, scores);
  h.add(scores.get());
  print("vif/htmt/convex weights", h);

  Hash l;
  ArrayHolder<double> idx = vector_of(5), l1, l2, l3, l4;
  // The drawn values are replaced by 1, 3, 5, 7 and 9; the draws still advance the generator.
  for (int t = 0; t < 5; ++t) idx->data[t] = double(2 * t + 1);
  parameter_subscripts(idx, idx, idx, idx, 3, 4, 3, l1, l2, l3, l4);
  l.add(l1.get());
  l.add(l2.get());
  l.add(l3.get());
  l.add(l4.get());
  ArrayHolder<double> values = vector_of(12), order(1), sizes(1);
  // Gives 0, 1, 2, 3 repeated three times, so every value is tied with two others.
  for (int t = 0; t < 12; ++t) values->data[t] = double((t * 5) % 4);
  resize_1d(order.get(), 12);
  // Builds one-based positions in ascending order of value, ties in their original order: 1, 5, 9
  // for value 0, then 2, 6, 10 for value 1. The twelve slots are filled exactly because the values
  // are just 0 to 3.
  for (int t = 0, k = 0; t < 4; ++t)
    for (int u = 0; u < 12; ++u)
      if (values->data[u] == double(t)) order->data[k++] = double(u + 1);
  tie_block_sizes(values, order, 12, sizes);
  l.add(sizes.get());
  print("subscripts/ties", l);
}

} // namespace

// A drawn sample's counts form: positions from integer words, sums over
// more rows than one block, rows formed from it.
void counts_form() {
  const int64_t N = 700, J = 7, first = 0;
  ArrayHolder<double> Z = matrix(int(N), int(J)), by_rows, unit, z, oob;
  resize_2d(by_rows.get(), N, J);
  // Writes the cells row by row into the buffer, so by_rows is used only through its data pointer;
  // its own column-major extents do not describe this layout.
  for (int64_t r = 0; r < N; ++r)
    for (int64_t c = 0; c < J; ++c) by_rows->data[r * J + c] = Z->data[c * N + r];
  std::vector<double> centre(static_cast<size_t>(J));
  group_column_means(Z->data, N, J, 1, &first, &N, centre.data());
  std::vector<int32_t> positions(static_cast<size_t>(N));
  // One-based positions from 1 to N, drawn with replacement, so some rows may repeat while others
  // are left out of the bag.
  for (int32_t& p : positions) p = int32_t(words() % uint64_t(N)) + 1;
  // The source holds plain pointers into the locals above, including the single group's start and
  // size, so these must outlive both calls that read it.
  SampleSource src;
  src.by_rows = by_rows->data;
  src.J = J;
  src.groups = 1;
  src.first = &first;
  src.size = &N;
  src.positions = positions.data();
  src.position_first = &first;
  src.centre = centre.data();
  DrawnSample s;
  resize_2d(unit.get(), N, J);
  resize_2d(z.get(), N, J);
  s.drawn = {unit.get(), z.get()};
  s.products_wanted = true;
  Hash h;
  h.add(double(form_counts_sample(src, s)));
  // The out-of-bag count is read from s only after the sample has been formed, so this array
  // cannot be sized together with unit and z.
  resize_2d(oob.get(), int64_t(s.oob_total), J);
  s.out_of_bag.z = oob.get();
  s.products_formed = false;  // the rows too
  write_counts_rows(src, s);
  h.add(s.products.get());
  for (double v : s.unit_coefficients) h.add(v);
  h.add(unit.get());
  h.add(z.get());
  h.add(oob.get());
  print("counts form", h);
}

// The lasso's batches: dense blocks kept from call to call, blocks of
// stacked rows each nonzero on its own rows, and one- and two-column score
// records shared by several targets, as the penalized ALS hands them over.
void lasso_batches() {
  const int m = 24;
  std::vector<ArrayHolder<double>> xs;
  for (int n : {5, 5, 1, 2}) xs.push_back(matrix(m, n));
  // Rows 0 to 7 are nonzero only in column 0, rows 8 to 15 only in column 1 and rows 16 to 23 only
  // in column 2.
  ArrayHolder<double> stacked = matrix(m, 3);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < m; ++r)
      if (r / 8 != c) stacked->data[c * m + r] = 0.0;
  // The design each of the nine problems uses: 0 to 3 index xs and 4 means stacked. Problems 2 to
  // 4, 5 and 6, and 7 and 8 share a design, and exactly these get true in the last field below.
  const int of[] = {0, 1, 2, 2, 2, 3, 3, 4, 4};
  std::vector<ArrayHolder<double>> ys, bs;
  std::vector<LassoProblem> problems;
  for (int i = 0; i < 9; ++i) {
    ys.push_back(vector_of(m));
    for (int r = 0; r < m; ++r) ys.back()->data[r] = next_value();
    bs.emplace_back(1);
  }
  LassoWork work;
  Hash h;
  // The work record and the coefficient records live through all nine solves, so whatever state a
  // solve leaves there is present in the next one and its effect enters the hash.
  for (int call = 0; call < 3; ++call)
    for (double lambda : {0.0, 0.01, 0.1}) {
      // Rebuilt for each penalty, since lambda is stored in every problem. The record pointers
      // stay valid because xs, ys and bs no longer grow.
      problems.clear();
      for (int i = 0; i < 9; ++i)
        problems.push_back({ys[size_t(i)].get(), of[i] == 4 ? stacked.get() : xs[size_t(of[i])].get(), lambda,
                            bs[size_t(i)].get(), of[i] >= 2});
      solve_lassos(problems.data(), int32_t(problems.size()), &work);
      for (const ArrayHolder<double>& b : bs) h.add(b.get());
      h.mix(uint64_t(work.sweeps));
    }
  print("lasso batches", h);
}

// Stored samples formed from their draws, of both families and several
// groups: the pages a replay hands the engine.
void stored_samples() {
  const int64_t N = 48, J = 4;
  ArrayHolder<double> data = matrix(int(N), int(J));
  std::vector<double> codes = std::vector<double>(size_t(N));
  // Codes 1 to 3 in random order, so the rows of a group are generally not contiguous.
  for (int64_t n = 0; n < N; ++n) codes[size_t(n)] = double(1 + (words() % 3));
  for (const StoredSampleFamily family : {StoredSampleFamily::grouped_blocks, StoredSampleFamily::multilevel}) {
    StoredSampleData d;
    d.family = family;
    d.data = data->data;
    d.rows = N;
    d.cols = J;
    d.group_codes = codes.data();
    d.group_code_count = N;
    StoredSampleFrame frame(d);
    const StoredSamplePageShape shape = frame.page_shape();
    // The frame tells the page size, so it must exist before the buffers. They are reused by all
    // four samples.
    std::vector<std::vector<double>> pages(5, std::vector<double>(size_t(shape.rows * shape.cols)));
    std::vector<double> count(1), groups(size_t(shape.groups));
    Hash h;
    for (int sample = 0; sample < 4; ++sample) {
      // Each group contributes as many draws as it has rows, as one-based positions within that
      // group, laid end to end in the order of group_rows.
      std::vector<int32_t> draws;
      for (const auto& group : frame.group_rows())
        for (size_t k = 0; k < group.size(); ++k) draws.push_back(int32_t(1 + words() % group.size()));
      frame.form(draws.data(), int64_t(draws.size()),
                 {pages[0].data(), pages[1].data(), pages[2].data(), count.data(), groups.data(), pages[3].data(),
                  pages[4].data()});
      for (const auto& page : pages)
        for (double v : page) h.add(v);
      h.add(count[0]);
      for (double g : groups) h.add(g);
    }
    print(family == StoredSampleFamily::multilevel ? "stored samples, multilevel" : "stored samples", h);
  }
}

// The order of these calls is part of the corpus, because they all draw from the same generator.
int main() {
  products();
  counts_form();
  stored_samples();
  lasso_batches();
  factorisations();
  scalars();
  statistics();
  return 0;
}
