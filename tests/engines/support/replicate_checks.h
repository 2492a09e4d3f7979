// Checks the engine tests share on bootstrap results: the sample standard
// deviation the summaries must give, the outputs a call writes, and the
// tables of a store run that the run reusing its samples must give again.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace velmora::engine_testing
