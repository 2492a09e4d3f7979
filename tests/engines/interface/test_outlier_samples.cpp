// One mistyped value (a score of 1e10) among pupils' scores: the bootstrap
// samples that leave it out, or draw it twice, have means far from the
// observed sample's. Each engine's report, with and without stored
// samples, equals the report of the same draws' rows standardised one by
// one in long double and handed back to the engine as stored samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/child_outputs.h"
#include "../support/school_models.h"
#include "../support/school_scores.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::MgModel;
using basic::testing::MgStoredSamples;
using Outputs = std::vector<std::vector<double>>;

constexpr int kSamples = 20;

SchoolScores scores_with_outlier() {
  SchoolScores s = make_school_scores();
  s.at(17, 0) = 1e10;
  return s;
}

// Every score taken as metric.
const std::vector<double> kMetric(SchoolScores::kColumns, 0.0);

MgModel school_model(const SchoolScores& s, bool two_groups) { return school_mg_model(s, two_groups, kMetric); }

higher_order::testing::Ho2Model second_order_model(const SchoolScores& s) {
  return school_ho2_model(s, false, kMetric);
}

// Column j of the listed data rows as unit-length columns (z: as
// z-scores), in long double.
void unit_columns(const SchoolScores& s, const std::vector<int>& rows, double* to, int64_t ld, bool z) {
  for (int j = 0; j < SchoolScores::kColumns; ++j) {
    const double* x = s.Z.data() + size_t(j) * SchoolScores::kRows;
    long double sum = 0, ss = 0;
    for (int r : rows) sum += x[r];
    const long double mean = sum / rows.size();
    for (int r : rows) ss += (x[r] - mean) * (x[r] - mean);
    const long double root = std::sqrt(z ? ss / rows.size() : ss);
    for (size_t i = 0; i < rows.size(); ++i) to[j * ld + int64_t(i)] = double((x[rows[i]] - mean) / root);
  }
}

// A store run's samples with every drawn and out-of-bag row formed again
// from the data, each drawn data row found by its values: the drawn rows
// in their order, the out-of-bag rows ascending (the groups lie in order),
// each set standardised over all of its rows.
// The engine keeps its drawn or out-of-bag rows as z-scores where drawn_z
// or oob_z.
MgStoredSamples standardized_one_by_one(const SchoolScores& s, MgStoredSamples st, bool drawn_z, bool oob_z) {
  const int N = SchoolScores::kRows, J = SchoolScores::kColumns;
  std::map<std::vector<double>, int> row_of;
  for (int r = 0; r < N; ++r) {
    std::vector<double> key(size_t(J), 0.0);
    for (int j = 0; j < J; ++j) key[size_t(j)] = s.Z[size_t(j) * N + r];
    row_of[key] = r;
  }
  const int64_t page = int64_t(N) * J;
  for (int64_t b = 0; b < st.boot_size[2]; ++b) {
    std::vector<int> drawn, left, count(size_t(N), 0);
    for (int i = 0; i < N; ++i) {
      std::vector<double> key(size_t(J), 0.0);
      for (int j = 0; j < J; ++j) key[size_t(j)] = st.boot_raw[size_t(b * page + int64_t(j) * N + i)];
      const int r = row_of.at(key);
      drawn.push_back(r);
      ++count[size_t(r)];
    }
    for (int r = 0; r < N; ++r)
      if (count[size_t(r)] == 0) left.push_back(r);
    EXPECT_EQ(double(left.size()), st.oob_count[size_t(b)]);
    unit_columns(s, drawn, st.boot.data() + b * page, N, drawn_z);
    unit_columns(s, left, st.oob.data() + b * page, N, oob_z);
  }
  return st;
}

// One engine: a run's TableOutputs, plain, storing its samples (then the
// stored samples follow the tables) or reusing given ones.
struct Engine {
  const char* name;
  std::function<Outputs(bool store, const MgStoredSamples* reuse)> run;
  bool drawn_z = false, oob_z = false;  // the kinds of rows it stores
};

template <class Call>
Outputs tables_of(Call& c, int tables, bool store, MgStoredSamples (*stored)(Call&)) {
  Outputs out = outputs_of(c.out, tables, 0);
  if (!store) return out;
  MgStoredSamples s = stored(c);
  for (std::vector<double>* v : {&s.boot, &s.boot_raw, &s.oob, &s.oob_count, &s.oob_group_counts})
    out.push_back(*v);
  return out;
}

std::vector<Engine> engines(const SchoolScores& s) {
  const std::string dir = ::testing::TempDir();
  return {
      {"engine_basic", [s, dir](bool store, const MgStoredSamples* reuse) {
         basic::testing::MgOptions o;
         o.nbt = kSamples; o.itmax = 1000; o.ceps = 1e-10; o.dirp = dir; o.store = store; o.reuse = reuse;
         basic::testing::MgCall c = basic::testing::run_vorn_mg(school_model(s, false), o);
         return tables_of(c, VORN_MG_TABLE_OUTPUTS, store, &basic::testing::stored_samples);
       }},
      {"engine_higher_order", [s, dir](bool store, const MgStoredSamples* reuse) {
         higher_order::testing::Ho2Options o;
         o.nbt = kSamples; o.itmax = 1000; o.ceps = 1e-10; o.dirp = dir; o.store = store; o.reuse = reuse;
         higher_order::testing::Ho2Call c = higher_order::testing::run_vorn_mg_ho2(second_order_model(s), o);
         return tables_of(c, VORN_HO2_TABLE_OUTPUTS, store, &higher_order::testing::stored_samples);
       }},
      {"engine_multilevel", [s, dir](bool store, const MgStoredSamples* reuse) {
         multilevel::testing::MlOptions o;
         o.nbt = kSamples; o.itmax = 1000; o.ceps = 1e-10; o.dirp = dir; o.store = store; o.stored = reuse;
         multilevel::testing::MlCall c = multilevel::testing::run_vorn_multilevel(school_model(s, true), o);
         return tables_of(c, VORN_MULTILEVEL_TABLE_OUTPUTS, store, &multilevel::testing::stored_samples);
       }},
      {"engine_regularized", [s, dir](bool store, const MgStoredSamples* reuse) {
         regularized::testing::RegOptions o;
         o.nbt = kSamples; o.itmax = 1000; o.ceps = 1e-10; o.dirp = dir; o.store = store; o.reuse = reuse;
         o.lnorm = 2;
         o.grid_B = {0.1};
         regularized::testing::RegCall c = regularized::testing::run_vorn_reg(school_model(s, false), o);
         return tables_of(c, VORN_REG_TABLE_OUTPUTS, store, &regularized::testing::stored_samples);
       }, true, false},
      {"engine_interaction", [s, dir](bool store, const MgStoredSamples* reuse) {
         interaction::testing::LintOptions o;
         o.nbt = kSamples; o.itmax = 1000; o.ceps = 1e-10; o.dirp = dir; o.store = store; o.reuse = reuse;
         o.lnorm = 1;
         o.grid = {0.1};
         interaction::testing::LintModel lm{school_model(s, false), {{1, 2}}};
         interaction::testing::LintCall c = interaction::testing::run_vorn_lint(lm, o);
         return tables_of(c, VORN_LINT_TABLE_OUTPUTS, store, &interaction::testing::stored_samples);
       }, true, true},
  };
}

double largest_difference(const Outputs& a, const Outputs& b, size_t tables) {
  double worst = 0;
  for (size_t e = 0; e < tables; ++e) {
    if (a[e].size() != b[e].size()) return INFINITY;
    for (size_t k = 0; k < a[e].size(); ++k)
      if (!(std::isnan(a[e][k]) && std::isnan(b[e][k]))) worst = std::max(worst, std::fabs(a[e][k] - b[e][k]));
  }
  return worst;
}

TEST(OutlierSamples, EveryReportIsThatOfTheSameRowsStandardisedOneByOne) {
  const SchoolScores s = scores_with_outlier();
  for (const Engine& e : engines(s)) {
    SCOPED_TRACE(e.name);
    // Each run in a process of its own draws the same samples.
    const Outputs plain = ini_in_child([&] { return e.run(false, nullptr); });
    const Outputs store = ini_in_child([&] { return e.run(true, nullptr); });
    ASSERT_GT(store.size(), 5u);
    const size_t tables = store.size() - 5;
    ASSERT_EQ(plain.size(), tables);
    MgStoredSamples stored;
    stored.boot = store[tables];
    stored.boot_raw = store[tables + 1];
    stored.oob = store[tables + 2];
    stored.oob_count = store[tables + 3];
    stored.oob_group_counts = store[tables + 4];
    const int32_t C = int32_t(stored.oob_group_counts.size() / kSamples);
    for (int32_t* z : {stored.boot_size, stored.boot_raw_size, stored.oob_size}) {
      z[0] = SchoolScores::kRows;
      z[1] = int32_t(stored.boot.size() / kSamples / SchoolScores::kRows);
      z[2] = kSamples;
    }
    stored.count_size[0] = kSamples; stored.count_size[1] = 1;
    stored.group_size[0] = C; stored.group_size[1] = kSamples;
    const MgStoredSamples reference = standardized_one_by_one(s, stored, e.drawn_z, e.oob_z);
    const Outputs gathered = ini_in_child([&] { return e.run(false, &reference); });
    ASSERT_EQ(gathered.size(), tables);
    const double without = largest_difference(plain, gathered, tables);
    const double with = largest_difference(store, gathered, tables);
    std::printf("%s: largest difference from the rows standardised one by one %.3g, storing %.3g\n", e.name,
                without, with);
    EXPECT_LE(without, 1e-10);
    EXPECT_LE(with, 1e-10);
  }
}

}  // namespace
}  // namespace velmora::engine_testing
