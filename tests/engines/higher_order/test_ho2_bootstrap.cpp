// The bootstrap half of a vorn_mg_ho2 run, stage by stage: the summaries
// recomputed from the replicates the loop left, the row order of the tables
// and replicate matrices, and a run whose observed sample does not converge.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/bootstrap_summaries.h>

#include "ho2_bootstrap.h"
#include "ho2_observed.h"
#include "ho2_run_fixture.h"
#include "ho2_sample_loop.h"
#include "ho2_summaries.h"
#include "../support/replicate_checks.h"

namespace velmora::higher_order {
namespace {

using runtime::cols;
using runtime::elem;
using runtime::rows;
using testing::fill_inputs;
using testing::Ho2Model;
using testing::Ho2SetUp;
using testing::make_ho2_model;

void run_all(Ho2SetUp& s) {
  s.go();
  ::testing::internal::CaptureStdout();
  ho2_sample_loop(s.in, s.rec, s.run);
  ho2_bootstrap_summaries(s.run, &s.rec);
  ::testing::internal::GetCapturedStdout();
}

std::vector<double> column(const DynArrayF64* x, int64_t c) {
  std::vector<double> v(size_t(rows(x)));
  for (int64_t r = 1; r <= rows(x); ++r) v[size_t(r - 1)] = elem(x, r, c);
  return v;
}

using engine_testing::sample_sd;

// [SE, lo-th, hi-th smallest] of a series.
std::vector<double> summary(std::vector<double> v, int lo, int hi) {
  const double se = sample_sd(v);
  std::sort(v.begin(), v.end());
  return {se, v[size_t(lo - 1)], v[size_t(hi - 1)]};
}

void expect_summary(const std::vector<double>& v, int lo, int hi, double se, double low,
                    double high, const char* what, int64_t row) {
  const std::vector<double> s = summary(v, lo, hi);
  EXPECT_NEAR(se, s[0], 1e-12) << what << " " << row;
  EXPECT_EQ(low, s[1]) << what << " " << row;
  EXPECT_EQ(high, s[2]) << what << " " << row;
}

// Every row of a 7-column table against its replicate column (the table in
// replicate order) or its replicate-matrix row (`mat`, R columns).
void expect_parameter_table(const DynArrayF64* table, const DynArrayF64* replicates,
                            const DynArrayF64* estimates, const DynArrayF64* mat, int lo, int hi,
                            bool sorted, const char* what) {
  ASSERT_EQ(rows(table), cols(replicates)) << what;
  if (mat != nullptr) {
    ASSERT_EQ(rows(mat), rows(table)) << what;
    ASSERT_EQ(cols(mat), rows(replicates)) << what;
  }
  for (int64_t r = 1; r <= rows(table); ++r) {
    std::vector<double> v = column(replicates, r);
    if (mat != nullptr)
      for (int64_t b = 1; b <= cols(mat); ++b) v[size_t(b - 1)] = elem(mat, r, b);
    expect_summary(v, lo, hi, elem(table, r, 5), elem(table, r, 6), elem(table, r, 7), what, r);
    if (!sorted) {
      EXPECT_EQ(v, column(replicates, r)) << what << " " << r;
      EXPECT_EQ(elem(table, r, 4), estimates->data[r - 1]) << what << " " << r;
    } else if (r > 1) {
      // Group, then column label, then row label.
      const double a[3] = {elem(table, r - 1, 1), elem(table, r - 1, 3), elem(table, r - 1, 2)};
      const double b[3] = {elem(table, r, 1), elem(table, r, 3), elem(table, r, 2)};
      EXPECT_TRUE(std::lexicographical_compare(a, a + 3, b, b + 3)) << what << " " << r;
    }
  }
}

struct SummaryCase {
  int P1, groups, R;
};

class Ho2Summaries : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Ho2Summaries, RecomputedFromTheReplicates) {
  const SummaryCase k = GetParam();
  Ho2SetUp s;
  fill_inputs(make_ho2_model(90, k.P1, 1, 3, k.groups), s.in);
  s.in.nbt = k.R;
  run_all(s);
  const Ho2Run& run = s.run;
  const basic::MgIniRecord& ini = *s.rec.mg.ini;
  const basic::MgTableRecord& t = *s.rec.mg.table;
  const basic::MgEtcRecord& e = *s.rec.mg.etc;
  ASSERT_TRUE(ini.converged);
  ASSERT_EQ(run.est, k.R);
  const int lo = std::max(1, int(std::lround(0.025 * k.R))), hi = int(std::lround(0.975 * k.R));
  if (k.R == 10) EXPECT_TRUE(lo == 1 && hi == 10);
  if (k.R == 100) EXPECT_TRUE(lo == 3 && hi == 98);

  // Fit rows: the observed value, then the series' SE and bounds.
  const std::pair<const double*, const DynArrayF64*> fits[] = {
      {t.FIT, run.FIT_series}, {t.FITs, run.FITs_series}, {t.FITm, run.FITm_series},
      {t.AFIT, run.AFIT_series}, {t.GFI, run.GFI_series}, {t.SRMR, run.SRMR_series}};
  const double observed[] = {ini.FIT, ini.FITs, ini.FITm, ini.AFIT, ini.GFI, ini.SRMR};
  for (int f = 0; f < 6; ++f) {
    const auto& [row, series] = fits[f];
    EXPECT_EQ(row[0], observed[f]) << f;
    expect_summary(column(series, 1), lo, hi, row[1], row[2], row[3], "fit", f);
  }
  if (k.R > 1) EXPECT_GT(t.FIT[1], 0);

  expect_parameter_table(t.W, run.W1_replicates, run.est_W1, e.MatW, lo, hi, false, "W1");
  expect_parameter_table(s.rec.W2_table, run.W2_replicates, run.est_W2, s.rec.MatW2, lo, hi, false,
                         "W2");
  expect_parameter_table(t.CORF, run.CORF_replicates, run.est_CORF, nullptr, lo, hi, false, "CORF");
  expect_parameter_table(t.C, run.C_replicates, run.est_C, e.MatC, lo, hi, true, "C");
  expect_parameter_table(t.B, run.B_replicates, run.est_B, e.MatB, lo, hi, true, "B");

  // HTMT: the level counts the pairs of all NP components.
  const int NP = k.P1 + 1;
  const double a = 0.1 / (NP * (NP - 1) / 2.0);
  const int hlo = std::max(1, int(std::lround(a * k.R))), hhi = int(std::lround((1 - a) * k.R));
  if (NP == 3 && k.R == 100) EXPECT_TRUE(hlo == 3 && hhi == 97);
  if (NP == 5 && k.R == 100) EXPECT_TRUE(hlo == 1 && hhi == 99);
  ASSERT_EQ(rows(t.HTMT), cols(run.HTMT_replicates.get()));
  for (int64_t r = 1; r <= rows(t.HTMT); ++r) {
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(elem(t.HTMT, r, c), elem(ini.HTMT, r, c));
    expect_summary(column(run.HTMT_replicates, r), hlo, hhi, elem(t.HTMT, r, 4),
                   elem(t.HTMT, r, 5), elem(t.HTMT, r, 6), "HTMT", r);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, Ho2Summaries,
                         ::testing::Values(SummaryCase{2, 2, 100}, SummaryCase{4, 1, 100},
                                           SummaryCase{3, 2, 10}, SummaryCase{3, 1, 1}));

// The row of a table whose labels are (group, row label, column label); 0 when none.
int64_t labelled_row(const DynArrayF64* t, double g, double row, double column) {
  for (int64_t r = 1; r <= rows(t); ++r)
    if (elem(t, r, 1) == g && elem(t, r, 2) == row && elem(t, r, 3) == column) return r;
  return 0;
}

// Indicators x1 and x4 trade components (x1 on eta2, x4 on eta1) and the
// paths eta3 -> eta1 and eta2 -> eta3 join H's: in the final loading table
// x1 on eta2 comes before x2 on eta1, and in the path table eta3 -> eta1
// before eta2 -> eta3, in each group and in the replicate matrices alike.
TEST(Ho2Bootstrap, FinalTablesListColumnLabelBeforeRowLabel) {
  Ho2Model m = make_ho2_model(90, 3, 1, 3, 2);
  m.w(0, 0) = m.w(3, 1) = m.c(0, 0) = m.c(1, 3) = 0;
  m.w(0, 1) = m.w(3, 0) = m.c(1, 0) = m.c(0, 3) = 99;
  for (int n = 0; n < m.N; ++n) std::swap(m.Z[size_t(n)], m.Z[size_t(3) * m.N + n]);
  m.b(2, 0) = m.b(1, 2) = 99;
  Ho2SetUp s;
  fill_inputs(m, s.in);
  s.in.nbt = 10;
  run_all(s);
  ASSERT_TRUE(s.rec.mg.ini->converged);
  const DynArrayF64 *C = s.rec.mg.table->C, *B = s.rec.mg.table->B;
  for (double g : {1.0, 2.0}) {
    const int64_t x1_eta2 = labelled_row(C, g, 2, 1), x2_eta1 = labelled_row(C, g, 1, 2);
    ASSERT_GT(x1_eta2, 0);
    EXPECT_LT(x1_eta2, x2_eta1) << "group " << g;
    const int64_t from3 = labelled_row(B, g, 3, 1), from2 = labelled_row(B, g, 2, 3);
    ASSERT_GT(from3, 0);
    EXPECT_LT(from3, from2) << "group " << g;
  }
  // The replicate matrices follow the tables row for row.
  expect_parameter_table(C, s.run.C_replicates, s.run.est_C, s.rec.mg.etc->MatC, 1, 10, true, "C");
  expect_parameter_table(B, s.run.B_replicates, s.run.est_B, s.rec.mg.etc->MatB, 1, 10, true, "B");
}

TEST(Ho2Bootstrap, OneReplicateGivesNoErrorAndBothBoundsTheReplicate) {
  Ho2SetUp s;
  fill_inputs(make_ho2_model(60, 3, 1, 3, 2), s.in);
  s.in.nbt = 1;
  run_all(s);
  for (const DynArrayF64* t : {s.rec.mg.table->W, s.rec.W2_table, s.rec.mg.table->C})
    for (int64_t r = 1; r <= rows(t); ++r) {
      EXPECT_EQ(elem(t, r, 5), 0);
      EXPECT_EQ(elem(t, r, 6), elem(t, r, 7));
    }
  EXPECT_EQ(s.rec.mg.table->FIT[1], 0);
  EXPECT_EQ(s.rec.mg.table->FIT[2], s.run.FIT_series->data[0]);
}

TEST(Ho2Bootstrap, AnObservedSampleThatDoesNotConvergeLeavesZeroSeriesOfFullShape) {
  Ho2SetUp s;
  fill_inputs(make_ho2_model(90, 3, 1, 3, 2), s.in);
  s.in.nbt = 100;
  s.in.itmax = 1;
  run_all(s);
  ASSERT_FALSE(s.rec.mg.ini->converged);
  const basic::MgEtcRecord& e = *s.rec.mg.etc;
  for (const DynArrayF64* m : {e.MatW, s.rec.MatW2, e.MatC, e.MatB}) {
    EXPECT_EQ(cols(m), 100);
    EXPECT_GT(rows(m), 0);
    for (int64_t k = 0; k < runtime::element_count(m); ++k) ASSERT_EQ(m->data[k], 0);
  }
  for (const DynArrayF64* series : {s.run.FIT_series.get(), s.run.OPE_series.get()}) {
    EXPECT_EQ(runtime::element_count(series), 100);
    for (int64_t k = 0; k < 100; ++k) ASSERT_EQ(series->data[k], 0);
  }
}

// The replicates of a run on `threads` threads, made first in a child
// process of its own so that both runs start the engine's stream afresh.
std::vector<double> replicates_in_child(int threads) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Ho2SetUp s;
    fill_inputs(make_ho2_model(80, 3, 1, 3, 2), s.in);
    s.in.nbt = 12;
    s.go();
    s.run.threads = threads;
    ::testing::internal::CaptureStdout();
    ho2_sample_loop(s.in, s.rec, s.run);
    ::testing::internal::GetCapturedStdout();
    std::vector<double> got;
    for (const DynArrayF64* a : {s.run.W1_replicates.get(), s.run.W2_replicates.get(),
                                 s.run.C_replicates.get(), s.run.OPE_series.get(),
                                 s.run.HTMT_replicates.get(), s.run.FIT_series.get()})
      got.insert(got.end(), a->data, a->data + runtime::element_count(a));
    const ssize_t n = ::write(fds[1], got.data(), got.size() * sizeof(double));
    ::_exit(n == ssize_t(got.size() * sizeof(double)) ? 0 : 1);
  }
  ::close(fds[1]);
  std::vector<double> got;
  double v = 0;
  while (::read(fds[0], &v, sizeof v) == ssize_t(sizeof v)) got.push_back(v);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

TEST(Ho2Bootstrap, SeveralThreadsGiveTheResultsOfOne) {
  const std::vector<double> one = replicates_in_child(1);
  ASSERT_FALSE(one.empty());
  const std::vector<double> three = replicates_in_child(3);
  ASSERT_EQ(one.size(), three.size());
  EXPECT_EQ(std::memcmp(one.data(), three.data(), one.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace velmora::higher_order
