// Checks the engine tests share on bootstrap results: the sample standard
// deviation the summaries must give, the outputs a call writes, and the
// tables of a store run that the run reusing its samples must give again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace velmora::engine_testing {

// Plain two-pass standard deviation, divisor n - 1 (0 for fewer than two values).
inline double sample_sd(const std::vector<double>& v) {
  if (v.size() < 2) return 0;
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return std::sqrt(ss / double(v.size() - 1));
}

// TableOutputs 0..tables-1 and the replicate matrices EtcOutputs 6-8 of a call.
using KeptTables = std::vector<std::vector<double>>;

template <class Call>
KeptTables kept_tables(Call& call, int tables) {
  KeptTables t;
  for (int e = 0; e < tables; ++e) t.emplace_back(call.out.table(e), call.out.table(e) + call.out.table_count(e));
  for (int e = 6; e <= 8; ++e) t.emplace_back(call.out.etc(e), call.out.etc(e) + call.out.etc_count(e));
  return t;
}

template <class Call>
void expect_tables_equal(Call& call, const KeptTables& t, int tables) {
  for (int e = 0; e < tables; ++e)
    for (int64_t k = 0; k < call.out.table_count(e); ++k)
      ASSERT_EQ(call.out.table(e)[k], t[size_t(e)][size_t(k)]) << "TableOutputs " << e << " " << k;
  for (int e = 6; e <= 8; ++e)
    for (int64_t k = 0; k < call.out.etc_count(e); ++k)
      ASSERT_EQ(call.out.etc(e)[k], t[size_t(tables + e - 6)][size_t(k)]) << "EtcOutputs " << e;
}

// Which of a call's outputs were written: EtcOutputs 6-8 with samples, 0-5
// too when the series are shared, 9-15 too in store mode; no table without
// samples.
template <class Buffers, class Call>
void expect_written_outputs(Call& call, int tables, int etcs, double nbt, bool shares, bool store) {
  for (int e = 0; e < etcs; ++e) {
    bool written = nbt > 0 && e >= 6 && e <= 8;
    if (shares && e <= 5) written = true;
    if (shares && store) written = true;
    EXPECT_EQ(!Buffers::untouched(call.out.etc(e), call.out.etc_count(e)), written) << "EtcOutputs " << e;
  }
  if (nbt == 0)
    for (int e = 0; e < tables; ++e)
      EXPECT_TRUE(Buffers::untouched(call.out.table(e), call.out.table_count(e))) << "TableOutputs " << e;
}

// What a call whose observed sample did not converge, with samples asked
// for, leaves in its tables: no sample ran, so the summaries ran over zero
// series. Each fit row (TableOutputs 0..fit_rows-1) is [estimate, 0, 0, 0];
// each 7-column parameter table (TableOutputs first_table..tables-1) holds
// its labels and the observed estimates, with SE and bounds 0; the replicate
// matrices EtcOutputs 6-8 are zeros.
template <class Call>
void expect_observed_estimates_without_spread(Call& call, int fit_rows, int first_table, int tables) {
  EXPECT_EQ(call.out.converged()[0], 0);
  EXPECT_TRUE(call.out.damaged().empty());
  for (int e = 0; e < fit_rows; ++e) {
    const double* row = call.out.table(e);
    EXPECT_TRUE(std::isfinite(row[0]) && row[0] != 0) << "fit row " << e;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(row[k], 0.0) << "fit row " << e << " column " << k;
  }
  int64_t estimates = 0;
  for (int e = first_table; e < tables; ++e) {
    const int64_t n = call.out.table_count(e) / 7;
    const double* t = call.out.table(e);
    for (int64_t r = 0; r < n; ++r) {
      // Column 1 is the group, 0 for a parameter common to every group.
      for (int k = 0; k < 3; ++k)
        EXPECT_GE(t[k * n + r], k == 0 ? 0.0 : 1.0) << "table " << e << " row " << r << " label " << k;
      EXPECT_TRUE(std::isfinite(t[3 * n + r])) << "table " << e << " row " << r;
      estimates += t[3 * n + r] != 0;
      for (int k = 4; k < 7; ++k) EXPECT_EQ(t[k * n + r], 0.0) << "table " << e << " row " << r << " column " << k;
    }
  }
  EXPECT_GT(estimates, 0);
  for (int e = 6; e <= 8; ++e)
    for (int64_t k = 0; k < call.out.etc_count(e); ++k) ASSERT_EQ(call.out.etc(e)[k], 0.0) << "EtcOutputs " << e;
}

// The samples whose flag (IniOutputs 0 behind the observed sample's) is 1.
inline std::vector<int64_t> converged_samples(const std::vector<int32_t>& flags) {
  std::vector<int64_t> kept;
  for (size_t b = 0; b < flags.size(); ++b)
    if (flags[b] == 1) kept.push_back(int64_t(b));
  return kept;
}

// Summaries over the samples `kept` only: value(k, b) is replicate b of
// row k of a table of `rows` rows whose SE and bounds sit at columns se,
// se + 1 and se + 2 (0-based; 1, 2, 3 for a fit row, 4, 5, 6 for a
// parameter table). The bounds are the max(1, round(R / 40))-th and
// round(39 R / 40)-th smallest of the R kept replicates.
template <class Value>
void expect_summaries_over(const double* table, int64_t rows, int se, const std::vector<int64_t>& kept,
                           Value value, const char* what) {
  ASSERT_GE(kept.size(), 2u) << what;
  const double R = double(kept.size());
  const size_t lo = size_t(std::max(1.0, std::round(R / 40))), hi = size_t(std::round(39 * R / 40));
  for (int64_t k = 0; k < rows; ++k) {
    std::vector<double> v;
    for (int64_t b : kept) v.push_back(value(k, b));
    EXPECT_NEAR(table[se * rows + k], sample_sd(v), 1e-12 * (1 + sample_sd(v))) << what << " row " << k;
    std::sort(v.begin(), v.end());
    EXPECT_EQ(table[(se + 1) * rows + k], v[lo - 1]) << what << " row " << k;
    EXPECT_EQ(table[(se + 2) * rows + k], v[hi - 1]) << what << " row " << k;
  }
}

// FNV-1a over the bytes of some outputs, to hold a run's series against
// those it gave before.
inline uint64_t fingerprint(const std::vector<std::vector<double>>& outputs) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& v : outputs) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t k = 0; k < v.size() * sizeof(double); ++k) h = (h ^ p[k]) * 1099511628211ull;
  }
  return h;
}

}  // namespace velmora::engine_testing
