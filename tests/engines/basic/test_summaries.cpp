// Bootstrap summaries: percentile positions, standard errors, the row
// orders of the parameter tables and the series handed to the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include <velmora/runtime/bootstrap/bootstrap_summaries.h>
#include <velmora/runtime/arrays/dyn_array.h>

#include "mg_summaries.h"
#include "../support/replicate_checks.h"

namespace velmora::basic {
namespace {

using runtime::elem;
using runtime::rows;

const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(SummaryPositions, PercentileAndHtmtLevels) {
  struct Case { double a; int est, lo, hi; };
  for (const Case c : {Case{0.025, 10, 1, 10}, Case{0.025, 100, 3, 98}, Case{0.025, 1000, 25, 975},
                       Case{0.1 / 3, 100, 3, 97}, Case{0.025, 65535, 1638, 63897},
                       Case{0.025, 1, 1, 1}}) {
    EXPECT_EQ(runtime::lower_position(c.a, c.est), c.lo) << c.a << " " << c.est;
    EXPECT_EQ(runtime::upper_position(c.a, c.est), c.hi) << c.a << " " << c.est;
  }
}

using engine_testing::sample_sd;

void fill_1d(DynArrayF64* a, const std::vector<double>& v) {
  runtime::resize_1d(a, int64_t(v.size()));
  std::copy(v.begin(), v.end(), a->data);
}

// A run of P = 3 components in one group with est samples: weights of
// 4 parameters, loadings of 3 (labels deliberately out of column-major
// order), one path and 3 component pairs.
struct SummaryRun {
  MgRunState run;
  MgRecords rec;
  std::mt19937 gen{11};

  explicit SummaryRun(int est) {
    run.est = uint16_t(est);
    run.P = 3;
    run.C = 1;
    run.NC = 3;
    run.share_series = true;
    mg_alloc_records(&rec);
    mg_create_record_arrays(&rec);
    MgIniRecord& s = *rec.ini;
    s.converged = true;  // summaries follow only a converged observed sample
    s.FIT = 0.5; s.FITs = 0.4; s.FITm = 0.6; s.AFIT = 0.45; s.GFI = 0.9; s.SRMR = 0.07;
    runtime::resize_2d(s.HTMT, 3, 3);
    const double pairs[3][3] = {{1, 2, 0.7}, {1, 3, 0.6}, {2, 3, 0.5}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) elem(s.HTMT, r + 1, c + 1) = pairs[r][c];

    std::normal_distribution<double> normal;
    for (DynArrayF64* series : {run.FIT_series.get(), run.FITm_series.get(), run.FITs_series.get(),
                                run.AFIT_series.get(), run.GFI_series.get(),
                                run.SRMR_series.get(), run.OPE_series.get(),
                                run.OPEs_series.get(), run.OPEm_series.get()}) {
      std::vector<double> v(est);
      for (double& x : v) x = normal(gen);
      fill_1d(series, v);
    }
    replicates(run.W_replicates, est, 4);
    replicates(run.C_replicates, est, 3);
    replicates(run.B_replicates, est, 1);
    replicates(run.CORF_replicates, est, 3);
    replicates(run.HTMT_replicates, est, 3);
    labels(run.labels_W, {{1, 1, 1}, {1, 2, 1}, {1, 3, 2}, {1, 4, 3}});
    labels(run.labels_C, {{1, 1, 3}, {1, 2, 1}, {1, 3, 2}});  // component, indicator
    labels(run.labels_B, {{1, 1, 2}});
    labels(run.labels_CORF, {{1, 2, 1}, {1, 3, 1}, {1, 3, 2}});
    fill_1d(run.est_W, {0.1, 0.2, 0.3, 0.4});
    fill_1d(run.est_C, {0.5, 0.6, 0.7});
    fill_1d(run.est_B, {0.8});
    fill_1d(run.est_CORF, {0.9, 1.0, 1.1});
  }
  ~SummaryRun() { mg_free_records(&rec); }

  void replicates(DynArrayF64* a, int est, int k) {
    std::normal_distribution<double> normal;
    runtime::resize_2d(a, est, k);
    for (int64_t i = 0; i < int64_t(est) * k; ++i) a->data[i] = normal(gen);
  }
  static void labels(DynArrayF64* a, std::vector<std::vector<double>> rows_) {
    runtime::resize_2d(a, int64_t(rows_.size()), 3);
    for (size_t r = 0; r < rows_.size(); ++r)
      for (int c = 0; c < 3; ++c) elem(a, int64_t(r) + 1, c + 1) = rows_[r][c];
  }
  static std::vector<double> column(const DynArrayF64* a, int c) {
    std::vector<double> v(rows(a));
    for (int r = 0; r < rows(a); ++r) v[r] = elem(a, r + 1, c);
    return v;
  }
  static std::vector<double> sorted(std::vector<double> v) {
    std::stable_sort(v.begin(), v.end());
    return v;
  }
};

TEST(Summaries, TenSamplesBoundByMinimumAndMaximum) {
  SummaryRun s(10);
  mg_bootstrap_summaries(s.run, &s.rec);
  const MgTableRecord& t = *s.rec.table;

  const std::vector<double> fit = SummaryRun::column(s.run.FIT_series, 1);
  EXPECT_EQ(t.FIT[0], 0.5);
  EXPECT_NEAR(t.FIT[1], sample_sd(fit), 1e-14);
  EXPECT_EQ(t.FIT[2], *std::min_element(fit.begin(), fit.end()));
  EXPECT_EQ(t.FIT[3], *std::max_element(fit.begin(), fit.end()));

  for (int r = 1; r <= 4; ++r) {
    const std::vector<double> rep = SummaryRun::column(s.run.W_replicates, r);
    EXPECT_EQ(elem(t.W, r, 2), elem(s.run.labels_W.get(), r, 2));
    EXPECT_EQ(elem(t.W, r, 4), elem(s.run.est_W.get(), r));
    EXPECT_NEAR(elem(t.W, r, 5), sample_sd(rep), 1e-14);
    EXPECT_EQ(elem(t.W, r, 6), *std::min_element(rep.begin(), rep.end()));
    EXPECT_EQ(elem(t.W, r, 7), *std::max_element(rep.begin(), rep.end()));
  }
  // Series handed to the caller; the out-of-bag row holds the means.
  EXPECT_EQ(runtime::element_count(s.rec.etc->FITs_series), 10);
  EXPECT_EQ(s.rec.etc->FITs_series->data[4], s.run.FITs_series->data[4]);
  const std::vector<double> ope = SummaryRun::column(s.run.OPEs_series, 1);
  EXPECT_NEAR(t.OPE[1], std::accumulate(ope.begin(), ope.end(), 0.0) / 10, 1e-15);
}

TEST(Summaries, HundredSamplesBoundByThirdAndNinetyEighth) {
  SummaryRun s(100);
  mg_bootstrap_summaries(s.run, &s.rec);
  const MgTableRecord& t = *s.rec.table;
  const auto gfi = SummaryRun::sorted(SummaryRun::column(s.run.GFI_series, 1));
  EXPECT_EQ(t.GFI[2], gfi[2]);
  EXPECT_EQ(t.GFI[3], gfi[97]);
  const auto corf = SummaryRun::sorted(SummaryRun::column(s.run.CORF_replicates, 2));
  EXPECT_EQ(elem(t.CORF, 2, 6), corf[2]);
  EXPECT_EQ(elem(t.CORF, 2, 7), corf[97]);

  // HTMT at the level 0.1 / 3: rows 3 and 97.
  ASSERT_EQ(rows(t.HTMT), 3);
  const auto h = SummaryRun::sorted(SummaryRun::column(s.run.HTMT_replicates, 3));
  EXPECT_EQ(elem(t.HTMT, 3, 1), 2);
  EXPECT_EQ(elem(t.HTMT, 3, 3), 0.5);
  EXPECT_NEAR(elem(t.HTMT, 3, 4), sample_sd(SummaryRun::column(s.run.HTMT_replicates, 3)), 1e-14);
  EXPECT_EQ(elem(t.HTMT, 3, 5), h[2]);
  EXPECT_EQ(elem(t.HTMT, 3, 6), h[96]);
}

TEST(Summaries, LoadingRowsInColumnMajorOrderAndReplicatesFollow) {
  SummaryRun s(10);
  mg_bootstrap_summaries(s.run, &s.rec);
  const MgTableRecord& t = *s.rec.table;
  const MgEtcRecord& e = *s.rec.etc;
  // Labels (component, indicator) sorted by indicator, then component:
  // (2, 1), (3, 2), (1, 3) from label rows 2, 3, 1.
  const int from[3] = {2, 3, 1};
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(elem(t.C, r, 4), elem(s.run.est_C.get(), from[r - 1]));
    for (int b = 1; b <= 10; ++b)
      EXPECT_EQ(elem(e.MatC, r, b), elem(s.run.C_replicates.get(), b, from[r - 1]));
  }
  EXPECT_EQ(elem(t.C, 1, 2), 2);
  EXPECT_EQ(elem(t.C, 3, 3), 3);
  // Weights keep their label order; MatW is the replicates transposed.
  for (int r = 1; r <= 4; ++r)
    for (int b = 1; b <= 10; ++b)
      EXPECT_EQ(elem(e.MatW, r, b), elem(s.run.W_replicates.get(), b, r));
  EXPECT_EQ(runtime::rows(e.MatB), 1);
  EXPECT_EQ(runtime::cols(e.MatB), 10);
}

TEST(Summaries, NanReplicatesAndTheEdgeCounts) {
  {
    SummaryRun s(10);
    // Two NaN replicates of weight 1: SE NaN; the bounds are those of the
    // eight finite ones, at their own positions 1 and 8 (not the NaN that
    // position 10 of all ten would read).
    elem(s.run.W_replicates.get(), 3, 1) = kNan;
    elem(s.run.W_replicates.get(), 7, 1) = kNan;
    double least = INFINITY, most = -INFINITY;
    for (int b = 1; b <= 10; ++b) {
      const double x = elem(s.run.W_replicates.get(), b, 1);
      if (std::isnan(x)) continue;
      least = std::min(least, x);
      most = std::max(most, x);
    }
    mg_bootstrap_summaries(s.run, &s.rec);
    EXPECT_TRUE(std::isnan(elem(s.rec.table->W, 1, 5)));
    EXPECT_EQ(elem(s.rec.table->W, 1, 6), least);
    EXPECT_EQ(elem(s.rec.table->W, 1, 7), most);
  }
  {
    // One sample: both bounds are that sample's value of each parameter.
    SummaryRun s(1);
    mg_bootstrap_summaries(s.run, &s.rec);
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(elem(s.rec.table->W, r, 6), elem(s.run.W_replicates.get(), 1, r));
      EXPECT_EQ(elem(s.rec.table->W, r, 7), elem(s.run.W_replicates.get(), 1, r));
    }
  }
  {
    // No samples: the records keep their set-up contents.
    SummaryRun s(10);
    s.run.est = 0;
    mg_bootstrap_summaries(s.run, &s.rec);
    EXPECT_EQ(s.rec.table->FIT[0], 0);
    EXPECT_EQ(runtime::element_count(s.rec.table->W), 0);
    EXPECT_EQ(runtime::element_count(s.rec.etc->MatW), 0);
  }
  for (int which = 0; which < 2; ++which) {
    // No data row, too many groups: no sample was drawn and the records
    // keep their set-up contents.
    SummaryRun s(10);
    if (which == 0) s.run.no_rows = true;
    if (which == 1) s.run.too_many_groups = true;
    mg_bootstrap_summaries(s.run, &s.rec);
    EXPECT_EQ(s.rec.table->FIT[0], 0) << which;
    EXPECT_EQ(runtime::element_count(s.rec.etc->MatW), 0) << which;
  }
  {
    // No convergence: the summaries still run over the series as they are
    // (zeros after a real run), so the estimates stand in the tables.
    SummaryRun s(10);
    s.rec.ini->converged = false;
    mg_bootstrap_summaries(s.run, &s.rec);
    EXPECT_EQ(s.rec.table->FIT[0], s.rec.ini->FIT);
    EXPECT_EQ(runtime::element_count(s.rec.etc->MatW), 40);
  }
  {
    // Series not shared: fields 0-5 stay empty.
    SummaryRun s(10);
    s.run.share_series = false;
    mg_bootstrap_summaries(s.run, &s.rec);
    EXPECT_EQ(runtime::element_count(s.rec.etc->FIT_series), 0);
    EXPECT_EQ(runtime::element_count(s.rec.etc->MatW), 40);
  }
}

}  // namespace
}  // namespace velmora::basic
