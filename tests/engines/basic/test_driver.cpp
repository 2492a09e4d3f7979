// The sample loop: the stop rule of a non-converged observed sample, stored
// and reused bootstrap samples, refused group counts and the determinism of
// a run in a fresh process.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora/runtime/run/engine_state.h>

#include "mg_driver.h"
#include "../support/rerun_in_child.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

// Runs the whole sample loop on a small generated model and checks what it leaves in the records
// and the run state. Each test fills a DriverRun through model_inputs, may then replace data,
// plant missing cells or attach stored bootstrap samples, and calls go once. The random stream
// belongs to the process-wide engine state, so tests that ask whether a run drew samples compare
// snapshots of it taken just before and after. The last tests repeat a run in child processes,
// where no earlier test has touched that state.
constexpr int32_t kN = 30, kJ = 4, kP = 2;

// Values are given column by column, and v must hold as many as the sizes multiply to; a zero size
// goes with an empty list.
void put(DynArrayF64* a, std::vector<int32_t> size, const std::vector<double>& v) {
  velmora::runtime::copy_matrix(v.data(), size.data(), int32_t(size.size()), a);
}

// Two components of two indicators each, a path 1 -> 2; indicator 4 is
// ordinal (five categories) when `ordinal` is set.
void model_inputs(vb::MgInputs* in, double nbt, double itmax, bool ordinal = false) {
  // A fixed seed and a local generator give every call the same data and leave the engine's random
  // stream untouched, which the stream comparisons rely on. The top 53 bits over 2^53 give a value
  // in [0, 1).
  uint64_t s = 777;
  auto u = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return double(s >> 11) / 9007199254740992.0;
  };
  std::vector<double> Z(size_t(kN) * kJ);
  for (int32_t r = 0; r < kN; ++r) {
    const double f1 = u() + u() - 1, f2 = 0.7 * f1 + 0.5 * (u() - 0.5);
    const double v[4] = {f1 + 0.3 * u(), f1 + 0.3 * u(), f2 + 0.3 * u(), f2 + 0.3 * u()};
    for (int32_t j = 0; j < kJ; ++j) Z[size_t(j) * kN + r] = v[j];
    // Overwrites the fourth column just stored. v[3] lies between -0.95 and 1.25, so the floor
    // gives the categories 0 to 4; 0.4, for instance, becomes floor(3.17) = 3.
    if (ordinal) Z[size_t(3) * kN + r] = std::floor((v[3] + 1.5) * 5 / 3);
  }
  put(in->Z, {kN, kJ}, Z);
  put(in->G, {0, 1}, {});
  // In column-major order the nonzero entries tie indicators 1 and 2 to component 1, and 3 and 4
  // to component 2. C is the same pattern transposed, and the single entry of B sits in row 1,
  // column 2, which is the path from 1 to 2.
  put(in->W, {kJ, kP}, {99, 99, 0, 0, 0, 0, 99, 99});
  put(in->C, {kP, kJ}, {99, 0, 99, 0, 0, 99, 0, 99});
  put(in->B, {kP, kP}, {0, 0, 99, 0});
  put(in->Loadtype, {1, kP}, {1, 1});
  put(in->Vartype, {1, kJ}, {0, 0, 0, ordinal ? 2.0 : 0.0});
  put(in->loc_scale, {1, kP}, {0, 0});
  in->nbt = nbt;
  in->itmax = itmax;
  in->ceps = 1e-6;
  in->moption = 0;
  in->missing_value = -9999;
  in->ini_flag = 0;
  in->progress_mode = 0;
}

// Shared-bootstrap arguments: k stored-sample slots announce store mode
// (1..9) or hold samples to reuse (10 or more).
void shared_bootstrap(vb::MgInputs* in, const vb::MgEtcRecord* from, int32_t store_k) {
  if (from == nullptr) {
    // The array has no elements; only its third size carries k.
    put(in->boot_samples, {0, 0, store_k}, {});
    return;
  }
  // The five arrays describe the same draws and have to come from one run. store_k plays no part
  // here, as k is the third size of the stored samples.
  velmora::runtime::copy_matrix(from->boot_samples->data, from->boot_samples->size, 3, in->boot_samples);
  velmora::runtime::copy_matrix(from->boot_samples_raw->data, from->boot_samples_raw->size, 3, in->boot_samples_raw);
  velmora::runtime::copy_matrix(from->oob_samples->data, from->oob_samples->size, 3, in->oob_samples);
  velmora::runtime::copy_matrix(from->oob_count->data, from->oob_count->size, 2, in->oob_count);
  velmora::runtime::copy_matrix(from->oob_group_counts->data, from->oob_group_counts->size, 2, in->oob_group_counts);
}

// Owns the records of one run. Both set-up calls must come before go, and results read through rec
// last only as long as this object.
struct DriverRun {
  vb::MgInputs in;
  vb::MgRecords rec;
  vb::MgRunState run;
  DriverRun() {
    vb::mg_alloc_records(&rec);
    vb::mg_create_record_arrays(&rec);
  }
  ~DriverRun() { vb::mg_free_records(&rec); }
  void go() { vb::mg_run(in, rec, run); }
};

std::vector<double> values(const DynArrayF64* a) {
  return std::vector<double>(a->data, a->data + element_count(a));
}

// An empty array passes, so a caller that needs real content must check the length too. NaN counts
// as nonzero.
bool all_zero(const DynArrayF64* a) {
  for (int64_t k = 0; k < element_count(a); ++k)
    if (a->data[k] != 0) return false;
  return true;
}

// The position is compared as well as the table, because a few draws can move the index and leave
// the words unchanged.
bool same_stream(const RandomState& a, const RandomState& b) {
  return a.index == b.index && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

TEST(SampleLoop, NonConvergedObservedSampleDrawsNoBootstrapSample) {
  DriverRun r;
  // An iteration limit of 0 still makes one pass, as the count of 1 below shows, but leaves the
  // sample unconverged.
  model_inputs(&r.in, 100, 0);
  initialize_engine();
  // Taken after the engine is initialised, so that setting it up cannot be mistaken for a draw.
  const RandomState before = engine_state().random;
  r.go();
  EXPECT_FALSE(r.rec.ini->converged);
  EXPECT_EQ(r.rec.ini->iterations, 1);
  EXPECT_EQ(r.rec.ini->bootstrap_count, 100);
  EXPECT_TRUE(same_stream(before, engine_state().random));
  EXPECT_EQ(r.run.b, 0);
  // The replicate count stays at the 100 asked for and the series keep their full length; they are
  // just never filled.
  ASSERT_EQ(element_count(r.run.FIT_series.get()), 100);
  for (const DynArrayF64* s : {r.run.FIT_series.get(), r.run.OPE_series.get(), r.run.SRMR_series.get(),
                               r.run.W_replicates.get(), r.run.CORF_replicates.get(),
                               r.run.HTMT_replicates.get()})
    EXPECT_TRUE(all_zero(s));
  // The observed sample is still reported in full.
  EXPECT_FALSE(std::isnan(r.rec.ini->FIT));
  EXPECT_EQ(rows(r.rec.ini->LV_score_std), kN);
}

class StoredSamples : public ::testing::TestWithParam<bool> {};

// Runs once in store mode, feeds the stored samples to a second run on the same data, and expects
// equal replicates without a single random draw.
TEST_P(StoredSamples, ReusingStoredSamplesRepeatsEveryReplicate) {
  const bool ordinal = GetParam();
  DriverRun first;
  model_inputs(&first.in, 10, 100, ordinal);
  shared_bootstrap(&first.in, nullptr, 1);
  first.go();
  ASSERT_TRUE(first.rec.ini->converged);
  ASSERT_TRUE(first.run.store_samples);
  const vb::MgEtcRecord& etc = *first.rec.etc;
  // The third size is also the mode switch of the second run: below 10 it would mean storing, not
  // reusing.
  ASSERT_EQ(etc.boot_samples->size[2], 10);
  for (int32_t b = 1; b <= 10; ++b) {
    const double n = elem(etc.oob_count, b, 1);
    // Replicates are rows in oob_count but columns in oob_group_counts. With one group the two
    // counts must agree. Drawing 30 rows with replacement leaves out about 30 × (29/30)^30, or 11,
    // on average.
    EXPECT_EQ(elem(etc.oob_group_counts, 1, b), n);
    EXPECT_GT(n, 0);
  }
  // Without these checks the equalities below could hold between two arrays of zeros.
  EXPECT_FALSE(all_zero(first.run.FIT_series));
  EXPECT_FALSE(all_zero(first.run.W_replicates));
  EXPECT_FALSE(all_zero(first.run.HTMT_replicates));

  DriverRun second;
  model_inputs(&second.in, 10, 100, ordinal);
  // A chain head with ten stored samples: k = 10 means reuse.
  shared_bootstrap(&second.in, &etc, 0);
  // The first run has already moved the stream, so the snapshot belongs here and not at the top of
  // the test.
  const RandomState before = engine_state().random;
  second.go();
  ASSERT_TRUE(second.run.reuse_samples);
  EXPECT_TRUE(same_stream(before, engine_state().random));
  EXPECT_EQ(values(second.run.W_replicates), values(first.run.W_replicates));
  EXPECT_EQ(values(second.run.C_replicates), values(first.run.C_replicates));
  EXPECT_EQ(values(second.run.B_replicates), values(first.run.B_replicates));
  EXPECT_EQ(values(second.run.FIT_series), values(first.run.FIT_series));
  // The head maps an ordinal indicator's out-of-bag rows through the sample's
  // own quantification, from its draw; whole arrays hold no categories, so
  // their reuse keeps the rows as stored (a replay of the draws maps them).
  if (!ordinal) EXPECT_EQ(values(second.run.OPE_series), values(first.run.OPE_series));
  EXPECT_EQ(values(second.run.HTMT_replicates), values(first.run.HTMT_replicates));
  // Reused samples are not stored again.
  EXPECT_EQ(element_count(second.rec.etc->boot_samples), 0);
}

INSTANTIATE_TEST_SUITE_P(ContinuousAndOrdinal, StoredSamples, ::testing::Values(false, true));

TEST(SampleLoop, StoredSamplesOfAnotherShapeAreDrawnAfresh) {
  DriverRun first;
  model_inputs(&first.in, 10, 100);
  shared_bootstrap(&first.in, nullptr, 1);
  first.go();
  DriverRun second;
  model_inputs(&second.in, 12, 100);
  shared_bootstrap(&second.in, first.rec.etc, 0);
  // Announce more samples than are stored: 12 slices expected, 10 there.
  const int32_t size[3] = {kN, kJ, 12};
  std::vector<double> padded(size_t(kN) * kJ * 12, 0.0);
  // Only boot_samples grows to 12 slices; the raw and out-of-bag arrays still describe 10 samples,
  // so the set no longer fits together.
  velmora::runtime::copy_matrix(padded.data(), size, 3, second.in.boot_samples);
  const RandomState before = engine_state().random;
  second.go();
  EXPECT_FALSE(second.run.reuse_samples);
  EXPECT_EQ(second.run.est, 12);
  EXPECT_FALSE(same_stream(before, engine_state().random));
  EXPECT_FALSE(all_zero(second.run.FIT_series));
}

TEST(SampleLoop, AHundredGroupsAreRefusedBeforeEstimating) {
  DriverRun r;
  model_inputs(&r.in, 10, 100);
  std::vector<double> Z(size_t(200) * kJ), G(200);
  // Codes 0 to 99 occur twice each: rows k and k + 100 share a group. Z and G are replaced
  // together so that their row counts match.
  for (int32_t k = 0; k < 200; ++k) G[size_t(k)] = k % 100;
  for (size_t k = 0; k < Z.size(); ++k) Z[k] = double((k * 37) % 11);
  put(r.in.Z, {200, kJ}, Z);
  put(r.in.G, {200, 1}, G);
  r.go();
  EXPECT_TRUE(r.run.too_many_groups);
  EXPECT_FALSE(r.rec.ini->converged);
}

// Rows 3, 8 and 20 hold the missing code in one cell each.
void with_missing_cells(vb::MgInputs* in) {
  // Pairs of row and column, counted from 1. The rows differ, so listwise deletion removes exactly
  // three, and is_missing_row must name the same ones.
  const int32_t cells[3][2] = {{3, 1}, {8, 3}, {20, 4}};
  for (const auto& c : cells) elem(in->Z.get(), c[0], c[1]) = -9999;
}

bool is_missing_row(int32_t r) { return r == 3 || r == 8 || r == 20; }

TEST(MissingData, ListwiseDeletionKeepsTheCompleteRowsInOrder) {
  DriverRun r;
  model_inputs(&r.in, 0, 100);
  with_missing_cells(&r.in);
  r.in.moption = 1;
  ArrayHolder<double> data;
  // Keeps the input as it was before the run, so the comparison does not depend on what the run
  // does to its own Z.
  velmora::runtime::copy_matrix(r.in.Z->data, r.in.Z->size, 2, data);
  r.go();
  ASSERT_EQ(r.run.N, kN - 3);
  ASSERT_EQ(rows(r.rec.ini->Z_imp), kN - 3);
  ASSERT_EQ(rows(r.rec.ini->LV_score_std), kN - 3);
  int32_t kept = 0;
  for (int32_t row = 1; row <= kN; ++row) {
    if (is_missing_row(row)) continue;
    // Counts the output row: input row 7 is kept as row 6, row 8 is skipped, and row 9 becomes row
    // 7.
    ++kept;
    for (int32_t j = 1; j <= kJ; ++j) EXPECT_EQ(elem(r.rec.ini->Z_imp, kept, j), elem(data.get(), row, j));
  }
}

TEST(MissingData, MeanSubstitutionAndImputationCompleteTheData) {
  for (double moption : {2.0, 3.0}) {
    DriverRun r;
    model_inputs(&r.in, 0, 100);
    with_missing_cells(&r.in);
    r.in.moption = moption;
    ArrayHolder<double> data;
    velmora::runtime::copy_matrix(r.in.Z->data, r.in.Z->size, 2, data);
    r.go();
    SCOPED_TRACE(moption);
    ASSERT_EQ(rows(r.rec.ini->Z_imp), kN);
    EXPECT_FALSE(std::isnan(r.rec.ini->FIT));
    for (int32_t j = 1; j <= kJ; ++j) {
      double sum = 0, n = 0;
      for (int32_t row = 1; row <= kN; ++row)
        if (elem(data.get(), row, j) != -9999) {
          sum += elem(data.get(), row, j);
          ++n;
          // Observed cells must come back exactly; only the missing ones may change.
          EXPECT_EQ(elem(r.rec.ini->Z_imp, row, j), elem(data.get(), row, j));
        }
      for (int32_t row = 1; row <= kN; ++row) {
        if (elem(data.get(), row, j) != -9999) continue;
        const double v = elem(r.rec.ini->Z_imp, row, j);
        EXPECT_TRUE(std::isfinite(v));
        // Option 2 must give the mean of the column's observed cells. For option 3 the test asks
        // only for a finite value far from the missing code, which anything on the scale of the
        // data meets.
        if (moption == 2) EXPECT_NEAR(v, sum / n, 1e-12);
        else EXPECT_GT(std::abs(v - (-9999)), 1000);
      }
    }
  }
}

TEST(MissingData, OrdinalIndicatorsFallBackToListwiseDeletion) {
  DriverRun r;
  model_inputs(&r.in, 0, 100, true);
  with_missing_cells(&r.in);
  r.in.moption = 2;
  r.go();
  // Option 2 was requested, but the run state must show 1, the listwise option, and three rows
  // fewer.
  EXPECT_EQ(r.run.moption, 1);
  EXPECT_EQ(r.run.N, kN - 3);
  // Its Z_imp holds the quantified values, of unit length.
  double squares = 0;
  for (int32_t row = 1; row <= kN - 3; ++row) squares += elem(r.rec.ini->Z_imp, row, 4) * elem(r.rec.ini->Z_imp, row, 4);
  EXPECT_NEAR(squares, 1.0, 1e-9);
}

TEST(MissingData, NoCompleteRowLeft) {
  DriverRun r;
  model_inputs(&r.in, 10, 100);
  // Every row loses one cell, in a column that rotates with the row: row 1 loses column 2, row 4
  // column 1. Each column still keeps at least 22 values, so it is the rows that run out, not a
  // column.
  for (int32_t row = 1; row <= kN; ++row) elem(r.in.Z.get(), row, 1 + row % kJ) = -9999;
  r.in.moption = 1;
  r.go();
  EXPECT_EQ(r.run.N, 0);
  EXPECT_FALSE(r.rec.ini->converged);
  EXPECT_EQ(rows(r.rec.ini->Z_imp), 0);
}

// A whole run written as text, for comparing runs across processes.
std::string run_text(bool bootstrap) {
  DriverRun r;
  model_inputs(&r.in, bootstrap ? 10 : 0, 100);
  r.go();
  std::ostringstream out;
  // Seventeen significant digits tell any two different doubles apart, so equal text means equal
  // numbers.
  out.precision(17);
  const vb::MgIniRecord& ini = *r.rec.ini;
  out << ini.converged << ' ' << ini.iterations << ' ' << ini.FIT << ' ' << ini.GFI << ' ' << ini.SRMR << '\n';
  for (const DynArrayF64* a : {ini.W, ini.C, ini.B, ini.LV_score_std, ini.LV_score_cvx, ini.HTMT,
                               r.run.FIT_series.get(), r.run.OPE_series.get(), r.run.W_replicates.get(),
                               r.run.CORF_replicates.get()}) {
    for (double v : values(a)) out << v << ' ';
    out << '\n';
  }
  return out.str();
}

TEST(FreshProcess, ChildWritesItsRun) {
  // The variable carries the output path; without it the test skips itself in an ordinary run of
  // the suite.
  const char* path = std::getenv("MG_DRIVER_RUN_OUT");
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of FreshProcess.TwoRunsAreIdentical";
  std::ofstream(path) << run_text(true);
}

std::string child_run(const std::string& path) {
  // The filter must spell the suite and test name of the child test exactly, so renaming that test
  // means changing this string.
  return velmora::engine_testing::rerun_in_child("FreshProcess.ChildWritesItsRun", {"MG_DRIVER_RUN_OUT=" + path}, path);
}

// Separate processes are needed because a second run in the same process would start from the
// random stream the first one left behind.
TEST(FreshProcess, TwoRunsAreIdentical) {
  const std::string a = child_run("mg_driver_run_a.txt"), b = child_run("mg_driver_run_b.txt");
  std::remove("mg_driver_run_a.txt");
  std::remove("mg_driver_run_b.txt");
  // Two failed children could both give empty text and compare equal, so a minimum length comes
  // first.
  ASSERT_GT(a.size(), 100u);
  EXPECT_EQ(a, b);
}

}  // namespace
