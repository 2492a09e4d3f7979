// Whole calls with bootstrap samples, each made in a child process while
// this process never calls an engine, so that every child starts the
// engines' random streams afresh: stored
// and reused samples, the rows of the replicate matrices against their
// tables, the between-group deviations, and one group against engine_basic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <velmora/runtime/bootstrap/bootstrap_summaries.h>
#include <velmora/runtime/stats/htmt.h>

#include "../support/child_outputs.h"
#include "vorn_multilevel_library.h"

namespace velmora::multilevel {
namespace {

using basic::testing::MgStoredSamples;
using engine_testing::ini_in_child;
using engine_testing::outputs_of;
using testing::MgModel;
using testing::MlCall;
using testing::MlOptions;
using testing::make_model;

using Values = std::vector<std::vector<double>>;
constexpr int kTables = VORN_MULTILEVEL_TABLE_OUTPUTS;

MlCall quiet_run(const MgModel& m, const MlOptions& o, std::string* out = nullptr) {
  ::testing::internal::CaptureStdout();
  MlCall c = testing::run_vorn_multilevel(m, o);
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = text;
  EXPECT_TRUE(c.out.damaged().empty()) << c.out.damaged().front();
  return c;
}

Values outputs(MlCall& c) { return outputs_of(c.out, kTables, VORN_MULTILEVEL_ETC_OUTPUTS); }

// Stored samples flattened into one value list each, for the child's return.
Values flat(const MgStoredSamples& s) {
  return {s.boot, s.boot_raw, s.oob, s.oob_count, s.oob_group_counts};
}
MgStoredSamples unflat(const Values& v, size_t at, int32_t N, int32_t J, int32_t K, int32_t C) {
  MgStoredSamples s;
  s.boot = v[at]; s.boot_raw = v[at + 1]; s.oob = v[at + 2];
  s.oob_count = v[at + 3]; s.oob_group_counts = v[at + 4];
  for (int32_t* z : {s.boot_size, s.boot_raw_size, s.oob_size}) {
    z[0] = N; z[1] = J; z[2] = K;
  }
  s.count_size[0] = K; s.count_size[1] = 1;
  s.group_size[0] = C; s.group_size[1] = K;
  return s;
}

// Element (r, c) (1-based) of a column-major table of `n` rows.
double at(const std::vector<double>& t, int64_t n, int64_t r, int64_t c) {
  return t[size_t((c - 1) * n + (r - 1))];
}

double sample_std(const std::vector<double>& x) {
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
  double ss = 0;
  for (double v : x) ss += (v - mean) * (v - mean);
  return std::sqrt(ss / double(x.size() - 1));
}

// Row k of a replicate matrix (rows x B) holds the replicates of row k of
// its 7-column table: the table's SE is their standard deviation and its
// bounds are their order statistics.
void expect_rows_match(const std::vector<double>& table, const std::vector<double>& reps,
                       int64_t n, int64_t B, const char* what) {
  ASSERT_EQ(int64_t(table.size()), 7 * n) << what;
  ASSERT_EQ(int64_t(reps.size()), n * B) << what;
  const int32_t lo = runtime::lower_position(0.025, int32_t(B)),
                hi = runtime::upper_position(0.025, int32_t(B));
  EXPECT_GT(at(table, n, 1, 5), 0) << what;  // the samples ran
  for (int64_t k = 1; k <= n; ++k) {
    std::vector<double> row(static_cast<size_t>(B));
    for (int64_t b = 1; b <= B; ++b) row[size_t(b - 1)] = at(reps, n, k, b);
    EXPECT_NEAR(at(table, n, k, 5), sample_std(row), 1e-12) << what << " row " << k;
    std::sort(row.begin(), row.end());
    EXPECT_EQ(at(table, n, k, 6), row[size_t(lo - 1)]) << what << " row " << k;
    EXPECT_EQ(at(table, n, k, 7), row[size_t(hi - 1)]) << what << " row " << k;
  }
}

TEST(MultilevelBootstrap, PercentileRanks) {
  const int32_t cases[][3] = {{10, 1, 10}, {20, 1, 20}, {60, 2, 59}, {100, 3, 98}, {1000, 25, 975}};
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::lower_position(0.025, c[0]), c[1]) << c[0];
    EXPECT_EQ(runtime::upper_position(0.025, c[0]), c[2]) << c[0];
  }
  const int32_t htmt[][3] = {{2, 10, 90}, {3, 3, 97}, {4, 2, 98}, {5, 1, 99}};
  for (const auto& c : htmt) {
    const double a = 0.1 / (c[0] * (c[0] - 1) * 0.5);
    EXPECT_EQ(runtime::lower_position(a, 100), c[1]) << c[0];
    EXPECT_EQ(runtime::upper_position(a, 100), c[2]) << c[0];
  }
}

// A store run, then in a fresh process a run reusing its samples followed by
// a second store run: the reuse gives the same series and tables, and the
// second store run draws the first run's samples, so the reuse took no
// random number.
TEST(MultilevelBootstrap, StoredSamplesReusedGiveTheSameRunAndTakeNoRandomNumber) {
  const MgModel m = make_model(90, 6, 2, 3);
  const int32_t N = m.N, J = m.J, K = 20, C = 3;
  MlOptions store;
  store.nbt = K;
  store.store = true;
  store.ceps = 1e-10;
  const Values first = ini_in_child([&] {
    MlCall c = quiet_run(m, store);
    Values v = outputs(c);
    for (auto& s : flat(testing::stored_samples(c))) v.push_back(s);
    return v;
  });
  ASSERT_EQ(first.size(), size_t(kTables + VORN_MULTILEVEL_ETC_OUTPUTS + 5));
  const MgStoredSamples stored = unflat(first, kTables + VORN_MULTILEVEL_ETC_OUTPUTS, N, J, K, C);
  const Values second = ini_in_child([&] {
    MlOptions reuse = store;
    reuse.store = false;
    reuse.stored = &stored;
    MlCall r = quiet_run(m, reuse);
    Values v = outputs(r);
    MlCall again = quiet_run(m, store);
    for (auto& s : flat(testing::stored_samples(again))) v.push_back(s);
    return v;
  });
  ASSERT_EQ(second.size(), first.size());
  // Tables 0-15 and the replicate series; the reuse run stores nothing, and
  // its series are shared as with storing.
  for (int e = 0; e < kTables; ++e) EXPECT_EQ(second[size_t(e)], first[size_t(e)]) << "table " << e;
  for (int e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17})
    EXPECT_EQ(second[size_t(kTables + e)], first[size_t(kTables + e)]) << "etc " << e;
  for (size_t s = 0; s < 5; ++s)
    EXPECT_EQ(second[kTables + VORN_MULTILEVEL_ETC_OUTPUTS + s],
              first[kTables + VORN_MULTILEVEL_ETC_OUTPUTS + s]) << "stored " << s;
  // The samples differ from one another.
  EXPECT_NE(first[kTables + 6][0], first[kTables + 6][1]);
}

// The samples' results do not depend on how many threads run them.
TEST(MultilevelBootstrap, OneThreadAndFourGiveTheSameRun) {
  const MgModel m = make_model(90, 6, 2, 3);
  MlOptions o;
  o.nbt = 30;
  o.store = true;
  auto run_on = [&](const char* threads) {
    return ini_in_child([&] {
      ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
      MlCall c = quiet_run(m, o);
      return outputs(c);
    });
  };
  const Values one = run_on("1"), four = run_on("4");
  ASSERT_EQ(one.size(), size_t(kTables + VORN_MULTILEVEL_ETC_OUTPUTS));
  EXPECT_EQ(one, four);
}

// Drawing, storing or reusing, a run gives the same results on 1, 2, 4
// and 8 threads, and after another run in the same process: a worker's
// rows live in blocks that are not cleared between samples or runs, so a
// value read before it was written would show here.
TEST(MultilevelBootstrap, EveryThreadCountAndAnEarlierRunGiveTheSameRun) {
  const MgModel m = make_model(90, 6, 2, 3), other = make_model(150, 6, 2, 2);
  const int32_t K = 24;
  MlOptions drawn;
  drawn.nbt = K;
  MlOptions store = drawn;
  store.store = true;
  const Values first = ini_in_child([&] {
    ::setenv("VELMORA_ENGINE_THREADS", "1", 1);
    MlCall c = quiet_run(m, store);
    return flat(testing::stored_samples(c));
  });
  ASSERT_EQ(first.size(), 5u);
  const MgStoredSamples stored = unflat(first, 0, m.N, m.J, K, 3);
  MlOptions reuse = drawn;
  reuse.stored = &stored;
  MlOptions other_run = drawn;
  other_run.nbt = 15;
  struct Mode {
    const char* name;
    const MlOptions* options;
  };
  for (const Mode& mode : {Mode{"drawn", &drawn}, Mode{"store", &store}, Mode{"reuse", &reuse}}) {
    auto run_on = [&](const char* threads, bool after_another) {
      return ini_in_child([&] {
        ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
        if (after_another) quiet_run(other, other_run);
        MlCall c = quiet_run(m, *mode.options);
        return outputs(c);
      });
    };
    const Values one = run_on("1", false);
    ASSERT_EQ(one.size(), size_t(kTables + VORN_MULTILEVEL_ETC_OUTPUTS)) << mode.name;
    for (const char* threads : {"2", "4", "8"}) EXPECT_EQ(run_on(threads, false), one) << mode.name << " " << threads;
    // The earlier run draws from the stream: only a reuse run, which draws
    // nothing, gives its results after it.
    if (mode.options == &reuse)
      for (const char* threads : {"1", "8"}) EXPECT_EQ(run_on(threads, true), one) << mode.name << " " << threads;
  }
}

// A sample that is not stored takes its out-of-bag errors from its groups'
// products, a stored one from its rows: on the same draws the errors'
// means over the samples agree to rounding, in one group and in three, and
// with one cell at 1e10, whose samples that leave it out sum their
// out-of-bag rows far from the observed mean.
TEST(MultilevelBootstrap, OutOfBagErrorsFromTheProductsAreThoseOfTheRows) {
  for (auto [C, outlier] : {std::pair{1, 0.0}, std::pair{3, 0.0}, std::pair{3, 1e10}}) {
    SCOPED_TRACE(std::to_string(C) + " groups, outlier " + std::to_string(outlier));
    MgModel m = make_model(120, 6, 2, C);
    if (outlier != 0) m.Z[size_t(2 * m.N + 17)] = outlier;
    MlOptions drawn;
    drawn.nbt = 12;
    drawn.ceps = 1e-12;
    MlOptions store = drawn;
    store.store = true;
    auto errors_table = [&](const MlOptions& o) {
      return ini_in_child([&] {
        MlCall c = quiet_run(m, o);
        return Values{outputs(c)[size_t(api::table::prediction_errors)]};
      });
    };
    const Values from_products = errors_table(drawn), from_rows = errors_table(store);
    ASSERT_EQ(from_products.size(), 1u);
    ASSERT_EQ(from_rows.size(), 1u);
    const std::vector<double>&got = from_products[0], &want = from_rows[0];
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(want.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_GT(want[k], 0) << k;
      EXPECT_NEAR(got[k], want[k], 1e-10 * want[k]) << k;
    }
  }
}

// Stored samples of another shape are not read: the run draws fresh samples,
// those of a run given none, and says so.
TEST(MultilevelBootstrap, StoredSamplesOfAnotherShapeAreDrawnAfresh) {
  const MgModel m = make_model(60, 6, 2, 3);
  const int32_t K = 12;
  MlOptions fresh;
  fresh.nbt = K;
  const Values drawn = ini_in_child([&] {
    MlCall c = quiet_run(m, fresh);
    return outputs(c);
  });
  std::string said;
  const Values redrawn = ini_in_child([&] {
    MgStoredSamples wrong;
    const int32_t N = m.N + 1, J = m.J, C = 3;
    wrong.boot.assign(size_t(N) * J * K, 0.5);
    wrong.boot_raw = wrong.oob = wrong.boot;
    wrong.oob_count.assign(size_t(K), 1);
    wrong.oob_group_counts.assign(size_t(C) * K, 0);
    for (int32_t* z : {wrong.boot_size, wrong.boot_raw_size, wrong.oob_size}) {
      z[0] = N; z[1] = J; z[2] = K;
    }
    wrong.count_size[0] = K; wrong.count_size[1] = 1;
    wrong.group_size[0] = C; wrong.group_size[1] = K;
    MlOptions o = fresh;
    o.store = false;
    o.stored = &wrong;
    std::string out;
    MlCall c = quiet_run(m, o, &out);
    Values v = outputs(c);
    v.push_back({out.find("Stored bootstrap samples do not fit this model: drawing new samples.\n") !=
                         std::string::npos
                     ? 1.0
                     : 0.0});
    return v;
  });
  ASSERT_EQ(redrawn.size(), drawn.size() + 1);
  EXPECT_EQ(redrawn.back()[0], 1.0);
  for (int e = 0; e < kTables; ++e) EXPECT_EQ(redrawn[size_t(e)], drawn[size_t(e)]) << "table " << e;
  for (int e : {6, 7, 8, 16, 17})
    EXPECT_EQ(redrawn[size_t(kTables + e)], drawn[size_t(kTables + e)]) << "etc " << e;
}

// Component 1 measured by x1, x3, x5 and component 2 by x2, x4, x6, in
// three equal groups, with three components so that there are two paths.
MgModel interleaved() {
  MgModel m = make_model(120, 6, 3, 3);
  std::fill(m.W.begin(), m.W.end(), 0);
  std::fill(m.C.begin(), m.C.end(), 0);
  const int P = 3;
  const int of[6] = {0, 1, 0, 1, 2, 2};
  for (int j = 0; j < 6; ++j) {
    m.W[size_t(of[j]) * 6 + j] = 99;
    m.C[size_t(j) * P + of[j]] = 99;
  }
  m.C[size_t(4) * P + 0] = 99;  // x5 loads on component 1 too
  return m;
}

TEST(MultilevelBootstrap, ReplicateRowsFollowTheirTablesWithInterleavedIndicators) {
  const MgModel m = interleaved();
  const int64_t B = 20, C = 3;
  MlOptions o;
  o.nbt = B;
  o.store = true;
  const Values v = ini_in_child([&] {
    MlCall c = quiet_run(m, o);
    Values out = outputs(c);
    out.emplace_back(c.out.ini(26), c.out.ini(26) + c.out.ini_count(26));
    out.push_back({double(*c.out.converged())});
    return out;
  });
  ASSERT_EQ(v.size(), size_t(kTables + VORN_MULTILEVEL_ETC_OUTPUTS + 2));
  ASSERT_EQ(v.back()[0], 1);
  auto table = [&](int e) { return v[size_t(e)]; };
  auto etc = [&](int e) { return v[size_t(kTables + e)]; };
  const api::VornMultilevelCounts counts = testing::multilevel_counts(m, o);
  const int64_t L = counts.CANC, Bn = counts.PD;
  ASSERT_EQ(L, 7);
  ASSERT_EQ(Bn, 2);
  expect_rows_match(table(9), etc(7), L, B, "C / MATload");
  expect_rows_match(table(10), etc(8), Bn, B, "B / MatB");
  expect_rows_match(table(12), etc(16), Bn * C, B, "group_paths / group_paths_series");
  expect_rows_match(table(13), etc(17), L * C, B, "mls / mls");
  expect_rows_match(table(8), etc(6), 6, B, "W / MATw");

  // Row k of the HTMT table: the ratios of pair k in every stored sample.
  {
    const int64_t N = m.N, J = m.J, NC = 3;
    runtime::ArrayHolder<double> z, pattern, ratios;
    runtime::resize_2d(pattern.get(), J, 3);
    std::copy(m.W.begin(), m.W.end(), pattern->data);
    const std::vector<double> samples = etc(9), htmt = table(7);
    ASSERT_EQ(int64_t(samples.size()), N * J * B);
    std::vector<std::vector<double>> by_pair(NC);
    for (int64_t b = 0; b < B; ++b) {
      runtime::resize_2d(z.get(), N, J);
      std::copy(samples.begin() + b * N * J, samples.begin() + (b + 1) * N * J, z->data);
      runtime::htmt_table(z, pattern, ratios);
      for (int64_t k = 0; k < NC; ++k) by_pair[size_t(k)].push_back(ratios->data[2 * NC + k]);
    }
    for (int64_t k = 1; k <= NC; ++k) {
      std::vector<double>& r = by_pair[size_t(k - 1)];
      EXPECT_NEAR(at(htmt, NC, k, 4), sample_std(r), 1e-10) << k;
      std::sort(r.begin(), r.end());
      EXPECT_NEAR(at(htmt, NC, k, 5), r[0], 1e-10) << k;    // rank 1 of 20
      EXPECT_NEAR(at(htmt, NC, k, 6), r[18], 1e-10) << k;   // rank 19 of 20
    }
  }
  // The loading table runs indicator by indicator: x1..x6 with x5 twice.
  const std::vector<double> Ct = table(9);
  const double indicator[7] = {1, 2, 3, 4, 5, 5, 6}, component[7] = {1, 2, 1, 2, 1, 3, 3};
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(at(Ct, L, k, 1), 0);
    EXPECT_EQ(at(Ct, L, k, 2), component[k - 1]) << k;
    EXPECT_EQ(at(Ct, L, k, 3), indicator[k - 1]) << k;
  }
  // Every group-wise row holds its own label's value: with equal groups the
  // average of a loading is the mean of its group values, and the
  // between-group deviation is theirs, with its SE from the group-wise
  // replicates.
  const std::vector<double> mls = table(13), sd = table(15), reps = etc(17);
  const std::vector<double>& var = v[v.size() - 2];
  for (int k = 1; k <= L; ++k) {
    std::vector<double> values;
    for (int r = 1; r <= L * C; ++r)
      if (at(mls, L * C, r, 2) == at(Ct, L, k, 2) && at(mls, L * C, r, 3) == at(Ct, L, k, 3))
        values.push_back(at(mls, L * C, r, 4));
    ASSERT_EQ(values.size(), size_t(C)) << k;
    const double mean = (values[0] + values[1] + values[2]) / 3;
    EXPECT_NEAR(at(Ct, L, k, 4), mean, 1e-12) << k;
    double pop = 0;
    for (double v : values) pop += (v - mean) * (v - mean);
    EXPECT_EQ(at(sd, L, k, 2), at(Ct, L, k, 2));
    EXPECT_EQ(at(sd, L, k, 3), at(Ct, L, k, 3));
    EXPECT_NEAR(at(sd, L, k, 4), std::sqrt(pop / 3), 1e-12) << k;
    EXPECT_NEAR(var[size_t(k - 1)], pop / 3, 1e-12) << k;
    // Replicate b of the deviation: from the group values of sample b.
    std::vector<double> sd_reps;
    for (int64_t b = 1; b <= B; ++b) {
      std::vector<double> g;
      for (int r = 1; r <= L * C; ++r)
        if (at(mls, L * C, r, 2) == at(Ct, L, k, 2) && at(mls, L * C, r, 3) == at(Ct, L, k, 3))
          g.push_back(at(reps, L * C, r, b));
      const double mg = (g[0] + g[1] + g[2]) / 3;
      double s = 0;
      for (double v : g) s += (v - mg) * (v - mg);
      sd_reps.push_back(std::sqrt(s / 3));
    }
    EXPECT_NEAR(at(sd, L, k, 5), sample_std(sd_reps), 1e-10) << k;
    std::sort(sd_reps.begin(), sd_reps.end());
    EXPECT_NEAR(at(sd, L, k, 6), sd_reps.front(), 1e-10) << k;  // rank 1 of 20
    EXPECT_NEAR(at(sd, L, k, 7), sd_reps.back(), 1e-10) << k;   // rank 20 of 20
  }
}

// No sample runs; the summaries run over the zero series all the same, so
// the tables keep the observed estimates with SE and bounds 0.
TEST(MultilevelBootstrap, NonConvergedObservedSampleLeavesEverySeriesZero) {
  MlOptions o;
  o.nbt = 20;
  o.itmax = 1;
  o.ceps = 1e-14;
  o.store = true;
  const Values v = ini_in_child([&] {
    MlCall c = quiet_run(make_model(60, 6, 2, 3), o);
    Values out = outputs(c);
    out.push_back({double(*c.out.converged())});
    return out;
  });
  ASSERT_EQ(v.size(), size_t(kTables + VORN_MULTILEVEL_ETC_OUTPUTS + 1));
  ASSERT_EQ(v.back()[0], 0);
  for (int e : {0, 1, 2, 3}) {
    EXPECT_NE(v[size_t(e)][0], 0) << "fit row " << e;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(v[size_t(e)][size_t(k)], 0) << "fit row " << e;
  }
  for (double x : v[6]) EXPECT_EQ(x, 0) << "OPE";
  for (int e : {7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    const int width = e == 7 ? 6 : 7;
    const size_t n = v[size_t(e)].size() / size_t(width);
    for (size_t k = n * size_t(width - 3); k < v[size_t(e)].size(); ++k)
      EXPECT_EQ(v[size_t(e)][k], 0) << "table " << e << " SE or bound " << k;
  }
  for (int e = 0; e < VORN_MULTILEVEL_ETC_OUTPUTS; ++e)
    for (double x : v[size_t(kTables + e)]) EXPECT_EQ(x, 0) << "etc " << e;
}

// One group against engine_basic, each module in a fresh process on the
// same data: the draws are the same, and so is everything both define alike.
TEST(MultilevelBootstrap, OneGroupAgreesWithEngineBasic) {
  for (const int N : {100, 1000}) {
    SCOPED_TRACE(N);
    const MgModel m = make_model(N, 6, 2, 1);
    const int64_t B = 20;
    const Values ml = ini_in_child([&] {
      MlOptions o;
      o.nbt = B;
      o.ceps = 1e-12;
      o.itmax = 1000;
      o.store = true;
      MlCall c = quiet_run(m, o);
      return outputs(c);
    });
    const Values mg = ini_in_child([&] {
      basic::testing::MgOptions o;
      o.nbt = B;
      o.ceps = 1e-12;
      o.itmax = 1000;
      o.progress_mode = 0;
      o.store = true;
      ::testing::internal::CaptureStdout();
      basic::testing::MgCall c = basic::testing::run_vorn_mg(m, o);
      ::testing::internal::GetCapturedStdout();
      return outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS);
    });
    ASSERT_EQ(ml.size(), size_t(kTables + VORN_MULTILEVEL_ETC_OUTPUTS));
    const size_t TM = VORN_MG_TABLE_OUTPUTS;
    auto close = [](const std::vector<double>& a, const std::vector<double>& b, size_t from,
                    const std::string& what) {
      ASSERT_EQ(a.size(), b.size()) << what;
      for (size_t k = from; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << what << " " << k;
    };
    // FIT, FITs, FITm rows and the OPE triple.
    for (int e : {0, 1, 2, 6}) close(ml[size_t(e)], mg[size_t(e)], 0, "table " + std::to_string(e));
    EXPECT_GT(ml[8][ml[8].size() / 7 * 4], 0);  // the samples ran
    // W, C, B and CORF tables from column 2 on (column 1: 0 here, the group there).
    for (int e : {8, 9, 10, 11}) {
      const size_t n = ml[size_t(e)].size() / 7;
      close(ml[size_t(e)], mg[size_t(e)], n, "table " + std::to_string(e));
    }
    // The FIT and OPE series, MATw, MATload, MatB, the drawn samples and
    // their out-of-bag counts.
    for (int e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13})
      close(ml[size_t(kTables + e)], mg[TM + size_t(e)], 0, "etc " + std::to_string(e));
    // AFIT through its formula with each engine's parameter count.
    const double cells = double(N) * m.J, n_w = 6, n_cb = 7;
    const double fit = ml[0][0];
    EXPECT_NEAR(ml[3][0], 1 - (1 - fit) * cells / (cells - (n_w + 2 * n_cb)), 1e-12);
    EXPECT_NEAR(mg[3][0], 1 - (1 - mg[0][0]) * cells / (cells - (n_w + n_cb)), 1e-12);
  }
}

}  // namespace
}  // namespace velmora::multilevel
