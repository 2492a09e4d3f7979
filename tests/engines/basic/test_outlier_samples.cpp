// One mistyped value (a score of 1e10) among pupils' scores: the bootstrap
// samples that leave it out, or draw it twice, have means far from the
// observed sample's. Their standard errors, with and without stored
// samples, equal those of the same draws' rows standardised one by one in
// long double and handed back to the engine as stored samples.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "../support/child_outputs.h"
#include "../support/school_scores.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic::testing {
namespace {

using engine_testing::SchoolScores;
using Outputs = std::vector<std::vector<double>>;

MgModel scores_with_outlier() {
  SchoolScores s = engine_testing::make_school_scores();
  s.at(17, 0) = 1e10;
  MgModel m;
  m.N = SchoolScores::kRows;
  m.J = SchoolScores::kColumns;
  m.P = 3;
  m.Z = s.Z;
  m.W.assign(size_t(m.J) * m.P, 0);
  m.C.assign(size_t(m.P) * m.J, 0);
  m.B.assign(size_t(m.P) * m.P, 0);
  for (int j = 0; j < m.J; ++j) {
    m.W[size_t(s.component[size_t(j)]) * m.J + j] = 99;
    m.C[size_t(j) * m.P + s.component[size_t(j)]] = 99;
  }
  m.B[size_t(1) * m.P + 0] = m.B[size_t(2) * m.P + 0] = m.B[size_t(2) * m.P + 1] = 99;
  m.Loadtype.assign(m.P, 1);
  m.Vartype.assign(m.J, 0);
  m.loc_scale.assign(m.P, 0);
  m.indicators = s.names;
  m.components = {"visual", "textual", "speed"};
  return m;
}

MgOptions options() {
  MgOptions o;
  o.nbt = 20;
  o.itmax = 1000;
  o.ceps = 1e-10;
  o.dirp = ::testing::TempDir();
  return o;
}

// Column j of the listed rows as unit-length columns, in long double.
void unit_columns(const MgModel& m, const std::vector<int>& rows, double* to, int64_t ld) {
  for (int j = 0; j < m.J; ++j) {
    long double sum = 0, ss = 0;
    for (int r : rows) sum += m.Z[size_t(j) * m.N + r];
    const long double mean = sum / rows.size();
    for (int r : rows) {
      const long double d = m.Z[size_t(j) * m.N + r] - mean;
      ss += d * d;
    }
    for (size_t i = 0; i < rows.size(); ++i)
      to[j * ld + int64_t(i)] = double((m.Z[size_t(j) * m.N + rows[i]] - mean) / std::sqrt(ss));
  }
}

// The stored samples with every drawn and out-of-bag row formed again from
// the data: each drawn data row found by its values.
MgStoredSamples standardized_one_by_one(const MgModel& m, MgStoredSamples s) {
  std::map<std::vector<double>, int> row_of;
  for (int r = 0; r < m.N; ++r) {
    std::vector<double> key(size_t(m.J));
    for (int j = 0; j < m.J; ++j) key[size_t(j)] = m.Z[size_t(j) * m.N + r];
    row_of[key] = r;
  }
  const int64_t page = int64_t(m.N) * m.J, EST = s.boot_size[2];
  for (int64_t b = 0; b < EST; ++b) {
    std::vector<int> drawn, left;
    std::vector<int> count(size_t(m.N), 0);
    for (int i = 0; i < m.N; ++i) {
      std::vector<double> key(size_t(m.J));
      for (int j = 0; j < m.J; ++j) key[size_t(j)] = s.boot_raw[size_t(b * page + int64_t(j) * m.N + i)];
      const int r = row_of.at(key);
      drawn.push_back(r);
      ++count[size_t(r)];
    }
    for (int r = 0; r < m.N; ++r)
      if (count[size_t(r)] == 0) left.push_back(r);
    EXPECT_EQ(double(left.size()), s.oob_count[size_t(b)]);
    unit_columns(m, drawn, s.boot.data() + b * page, m.N);
    unit_columns(m, left, s.oob.data() + b * page, m.N);
  }
  return s;
}

// The standard errors of the report: the fit rows' and every parameter table's.
std::vector<double> standard_errors(const Outputs& tables) {
  std::vector<double> se;
  for (int e = 0; e <= 5; ++e) se.push_back(tables[size_t(e)][1]);
  for (int e = 8; e <= 11; ++e) {
    const std::vector<double>& t = tables[size_t(e)];
    const size_t rows = t.size() / 7;
    se.insert(se.end(), t.begin() + 4 * rows, t.begin() + 5 * rows);
  }
  return se;
}

TEST(OutlierSamples, StandardErrorsAreThoseOfTheSameRowsStandardisedOneByOne) {
  const MgModel m = scores_with_outlier();
  // Each run in a process of its own draws the same samples.
  const Outputs plain = engine_testing::ini_in_child([&] {
    MgCall c = run_vorn_mg(m, options());
    return engine_testing::outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, 0);
  });
  MgStoredSamples stored;
  const Outputs store = engine_testing::ini_in_child([&] {
    MgOptions o = options();
    o.store = true;
    MgCall c = run_vorn_mg(m, o);
    Outputs out = engine_testing::outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, 0);
    const MgStoredSamples s = stored_samples(c);
    for (const std::vector<double>* v : {&s.boot, &s.boot_raw, &s.oob, &s.oob_count, &s.oob_group_counts})
      out.push_back(*v);
    return out;
  });
  ASSERT_EQ(store.size(), size_t(VORN_MG_TABLE_OUTPUTS) + 5);
  stored.boot = store[VORN_MG_TABLE_OUTPUTS];
  stored.boot_raw = store[VORN_MG_TABLE_OUTPUTS + 1];
  stored.oob = store[VORN_MG_TABLE_OUTPUTS + 2];
  stored.oob_count = store[VORN_MG_TABLE_OUTPUTS + 3];
  stored.oob_group_counts = store[VORN_MG_TABLE_OUTPUTS + 4];
  for (int32_t* z : {stored.boot_size, stored.boot_raw_size, stored.oob_size}) {
    z[0] = m.N; z[1] = m.J; z[2] = 20;
  }
  stored.count_size[0] = 20; stored.count_size[1] = 1;
  stored.group_size[0] = 1; stored.group_size[1] = 20;
  const MgStoredSamples reference = standardized_one_by_one(m, stored);
  const Outputs gathered = engine_testing::ini_in_child([&] {
    MgOptions o = options();
    o.reuse = &reference;
    MgCall c = run_vorn_mg(m, o);
    return engine_testing::outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, 0);
  });
  const std::vector<double> want = standard_errors(gathered);
  for (const Outputs* run : {&plain, &store}) {
    SCOPED_TRACE(run == &plain ? "without stored samples" : "storing its samples");
    const std::vector<double> got = standard_errors(*run);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0;
    for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::fabs(got[k] - want[k]));
    std::printf("%s: largest SE difference %.3g (SE of FIT %.6g, gathered %.6g)\n",
                run == &plain ? "plain" : "store", worst, got[0], want[0]);
    EXPECT_LE(worst, 1e-10);
  }
}

}  // namespace
}  // namespace velmora::basic::testing
