// Checks the engine tests share on bootstrap results: the sample standard
// deviation the summaries must give, and the tables of a store run that the
// run reusing its samples must give again.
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

}  // namespace velmora::engine_testing
