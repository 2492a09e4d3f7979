// The stored samples of a store run formed again from the run's data and
// each sample's draws (the program's keeping of a sample as its draws): the
// draws are those the engine wrote beside its arrays, and the seven arrays
// the routine forms from them must be the engine's bit for bit, in every
// engine that lays its samples out in group blocks, with one group and
// several, continuous and nonmetric data, repeated rows too, on the counts
// form and on the gathered form; and in engine_multilevel, whose samples are
// standardised over all their rows. The frame's reading of the drawn rows
// (files that hold no draws) is held to a plain search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <velmora/api/output_elements.h>
#include <velmora/runtime/arrays/block_pool.h>
#include <velmora/runtime/bootstrap/stored_sample_form.h>

#include "mg_model_variants.h"
#include "../higher_order/vorn_mg_ho2_library.h"
#include "../interaction/vorn_lint_library.h"
#include "../multilevel/vorn_multilevel_library.h"
#include "../regularized/vorn_reg_library.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::MgModel;
using runtime::StoredSampleData;
using runtime::StoredSampleFrame;
using runtime::StoredSamplePage;
using runtime::StoredSampleStatus;

constexpr int kSamples = 6;

// What a store run was handed and what it left in its seven elements.
struct StoreRun {
  runtime::StoredSampleFamily family = runtime::StoredSampleFamily::grouped_blocks;
  std::vector<double> Z, G;  // G empty: no grouping variable
  int64_t N = 0, J = 0, C = 1, EST = 0;
  int32_t converged = 0;
  std::vector<std::vector<double>> stored;  // the seven elements, in order
  std::vector<double> draws;                // the draws element, N per sample
};

template <class Call>
StoreRun read_store(Call& c, const std::vector<double>& Z, const std::vector<double>& G, int64_t N, int64_t J,
                    int first, int draws_at) {
  StoreRun r;
  r.Z = Z;
  r.G = G;
  r.N = N;
  r.J = J;
  r.C = c.counts.C;
  r.EST = api::buffered_sample_count(c.counts.nbt);
  r.converged = c.out.converged()[0];
  for (int k = 0; k < api::stored_sample_buffers; ++k)
    r.stored.emplace_back(c.out.etc(first + k), c.out.etc(first + k) + c.out.etc_count(first + k));
  r.draws.assign(c.out.etc(draws_at), c.out.etc(draws_at) + c.out.etc_count(draws_at));
  return r;
}

template <class Options>
Options store_options(const std::string& dir) {
  Options o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.progress_mode = 0;
  o.store = true;
  return o;
}

template <class Go>
void quietly(Go go) {
  ::testing::internal::CaptureStdout();
  go();
  ::testing::internal::GetCapturedStdout();
}

StoreRun basic_store(const MgModel& m, const std::string& dir) {
  std::optional<basic::testing::MgCall> c;
  quietly([&] { c.emplace(basic::testing::run_vorn_mg(m, store_options<basic::testing::MgOptions>(dir))); });
  return read_store(*c, m.Z, m.G, m.N, m.J, api::etc::drawn_samples, api::etc::sample_draws);
}

StoreRun regularized_store(const MgModel& m, const std::string& dir) {
  auto o = store_options<regularized::testing::RegOptions>(dir);
  o.lnorm = 1;
  o.grid_B = {0.1};
  std::optional<regularized::testing::RegCall> c;
  quietly([&] { c.emplace(regularized::testing::run_vorn_reg(m, o)); });
  return read_store(*c, m.Z, m.G, m.N, m.J, api::etc::drawn_samples, api::etc::sample_draws);
}

StoreRun interaction_store(const MgModel& m, const std::string& dir) {
  const interaction::testing::LintModel lm{m, {{1, 2}}};
  std::optional<interaction::testing::LintCall> c;
  quietly([&] {
    c.emplace(interaction::testing::run_vorn_lint(lm, store_options<interaction::testing::LintOptions>(dir)));
  });
  return read_store(*c, m.Z, m.G, m.N, m.J, api::etc::drawn_samples, api::etc::sample_draws);
}

StoreRun multilevel_store(const MgModel& m, const std::string& dir) {
  multilevel::testing::MlOptions o;
  o.nbt = kSamples;
  o.dirp = dir;
  o.store = true;
  std::optional<multilevel::testing::MlCall> c;
  quietly([&] { c.emplace(multilevel::testing::run_vorn_multilevel(m, o)); });
  StoreRun r = read_store(*c, m.Z, m.G, m.N, m.J, api::etc::drawn_samples, api::vorn_multilevel_etc::sample_draws);
  r.family = runtime::StoredSampleFamily::multilevel;
  return r;
}

StoreRun higher_order_store(int N, int groups, const std::string& dir) {
  const higher_order::testing::Ho2Model m = higher_order::testing::make_ho2_model(N, 3, 1, 2, groups);
  std::optional<higher_order::testing::Ho2Call> c;
  quietly([&] {
    c.emplace(higher_order::testing::run_vorn_mg_ho2(m, store_options<higher_order::testing::Ho2Options>(dir)));
  });
  return read_store(*c, m.Z, m.G, m.N, m.J, api::vorn_ho2_etc::drawn_samples, api::vorn_ho2_etc::sample_draws);
}

// The columns of the stored arrays: a block per group, or one block.
int64_t width_of(const StoreRun& r) {
  return r.family == runtime::StoredSampleFamily::grouped_blocks ? r.J * r.C : r.J;
}

// Sample b's draws as the engine wrote them.
std::vector<int32_t> engine_draws(const StoreRun& r, int64_t b) {
  std::vector<int32_t> draws;
  for (int64_t i = 0; i < r.N; ++i) {
    const double x = r.draws[size_t((b - 1) * r.N + i)];
    draws.push_back(x == std::floor(x) && std::abs(x) < 1e9 ? int32_t(x) : -1);
  }
  return draws;
}

// Sample b's draws read off its drawn rows on the data scale: each drawn
// row of group g is the first row of the group's own rows with the same
// values. -1 where no row of the group has them.
std::vector<int32_t> draws_of(const StoreRun& r, const StoredSampleFrame& frame, int64_t b) {
  const int64_t N = r.N, J = r.J, JC = width_of(r);
  const bool blocks = r.family == runtime::StoredSampleFamily::grouped_blocks;
  const double* raw = r.stored[1].data() + (b - 1) * N * JC;
  std::vector<int32_t> draws;
  int64_t row = 0;
  const auto& groups = frame.group_rows();
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t k = 0; k < groups[g].size(); ++k, ++row) {
      int32_t found = -1;
      for (size_t q = 0; q < groups[g].size() && found < 0; ++q) {
        bool same = true;
        for (int64_t j = 0; j < J && same; ++j) {
          const double drawn = raw[((blocks ? int64_t(g) * J : 0) + j) * N + row];
          const double data = r.Z[size_t(j * N + groups[g][q] - 1)];
          same = std::memcmp(&drawn, &data, sizeof(double)) == 0;
        }
        if (same) found = int32_t(q + 1);
      }
      draws.push_back(found);
    }
  }
  return draws;
}

StoredSampleData data_of(const StoreRun& r) {
  StoredSampleData d;
  d.family = r.family;
  d.data = r.Z.data();
  d.rows = r.N;
  d.cols = r.J;
  d.group_codes = r.G.empty() ? nullptr : r.G.data();
  d.group_code_count = int64_t(r.G.size());
  d.missing_value = -9999;
  return d;
}

// Every sample of the run formed from its draws, compared with the
// engine's seven elements byte for byte.
void expect_formed_as_stored(const StoreRun& r, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(r.converged, 1);
  StoredSampleFrame frame(data_of(r));
  ASSERT_EQ(frame.status(), StoredSampleStatus::formed);
  const int64_t N = r.N, JC = width_of(r), page = N * JC;
  ASSERT_EQ(frame.page_shape().rows, N);
  ASSERT_EQ(frame.page_shape().cols, JC);
  ASSERT_EQ(frame.page_shape().groups, r.C);
  std::vector<std::vector<double>> formed(api::stored_sample_buffers);
  for (int k : {0, 1, 2, 5, 6}) formed[size_t(k)].assign(size_t(page), -1.0);
  formed[3].assign(1, -1.0);
  formed[4].assign(size_t(r.C), -1.0);
  for (int64_t b = 1; b <= r.EST; ++b) {
    SCOPED_TRACE("sample " + std::to_string(b));
    std::vector<int32_t> read_off;
    EXPECT_EQ(frame.draw_of(r.stored[1].data() + (b - 1) * page, read_off), StoredSampleStatus::formed);
    EXPECT_EQ(read_off, draws_of(r, frame, b)) << "the frame's reading of the drawn rows";
    ASSERT_EQ(r.draws.size(), size_t(N * r.EST));
    const std::vector<int32_t> draws = engine_draws(r, b);
    const StoredSamplePage into{formed[0].data(), formed[1].data(), formed[2].data(), formed[3].data(),
                                formed[4].data(), formed[5].data(), formed[6].data()};
    ASSERT_EQ(frame.form(draws.data(), int64_t(draws.size()), into), StoredSampleStatus::formed);
    for (int k : {0, 1, 2, 5, 6})
      EXPECT_EQ(std::memcmp(formed[size_t(k)].data(), r.stored[size_t(k)].data() + (b - 1) * page,
                            size_t(page) * sizeof(double)),
                0)
          << "element +" << k;
    EXPECT_EQ(std::memcmp(formed[3].data(), r.stored[3].data() + (b - 1), sizeof(double)), 0) << "oob count";
    EXPECT_EQ(std::memcmp(formed[4].data(), r.stored[4].data() + (b - 1) * r.C, size_t(r.C) * sizeof(double)), 0)
        << "oob group counts";
  }
}

// A fresh working folder: the engines write their checkpoint file into the
// current folder and their results into timer/.
class StoredSampleForm : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("velmora_stored_sample_form_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "timer");
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
  std::string timer_folder() const { return (dir / "timer").string(); }

  std::filesystem::path dir, old_cwd;
};

MgModel variant(int N, int J, int P, int groups, double vartype) {
  MgModel m = basic::testing::make_model(N, J, P, groups);
  basic::testing::make_variant(m, vartype, 0);
  return m;
}

// Every row of the model's data twice, in its own group: which copy a
// sample drew shows in its draws alone.
MgModel every_row_twice(MgModel m) {
  std::vector<double> Z;
  for (int j = 0; j < m.J; ++j)
    for (int copy = 0; copy < 2; ++copy)
      Z.insert(Z.end(), m.Z.begin() + int64_t(j) * m.N, m.Z.begin() + int64_t(j + 1) * m.N);
  const std::vector<double> G = m.G;
  m.G.insert(m.G.end(), G.begin(), G.end());
  m.Z = std::move(Z);
  m.N *= 2;
  return m;
}

// The model's rows and groups alone, for a frame that no run stored.
StoreRun rows_of(const MgModel& m) { return StoreRun{.Z = m.Z, .G = m.G, .N = m.N, .J = m.J}; }

TEST_F(StoredSampleForm, EveryEngineStoresWhatItsDrawsForm) {
  struct Case {
    const char* name;
    std::function<StoreRun(const std::string&)> run;
  };
  const Case cases[] = {
      {"basic, one group", [](const std::string& d) { return basic_store(variant(60, 6, 2, 1, 0), d); }},
      {"basic, three groups", [](const std::string& d) { return basic_store(variant(90, 6, 2, 3, 0), d); }},
      {"basic, nominal indicators", [](const std::string& d) { return basic_store(variant(60, 6, 2, 1, 1), d); }},
      {"basic, ordinal indicators, two groups",
       [](const std::string& d) { return basic_store(variant(80, 6, 2, 2, 2), d); }},
      {"higher-order, one group", [](const std::string& d) { return higher_order_store(60, 1, d); }},
      {"higher-order, two groups", [](const std::string& d) { return higher_order_store(80, 2, d); }},
      {"regularized, one group", [](const std::string& d) { return regularized_store(variant(60, 6, 2, 1, 0), d); }},
      {"regularized, two groups",
       [](const std::string& d) { return regularized_store(variant(80, 6, 2, 2, 0), d); }},
      // Interaction estimates one group alone.
      {"interaction", [](const std::string& d) { return interaction_store(variant(60, 6, 3, 1, 0), d); }},
      {"multilevel, three groups", [](const std::string& d) { return multilevel_store(variant(60, 6, 2, 3, 0), d); }},
      {"multilevel, five groups", [](const std::string& d) { return multilevel_store(variant(100, 6, 2, 5, 0), d); }},
      {"basic, every row twice, two groups",
       [](const std::string& d) { return basic_store(every_row_twice(variant(40, 6, 2, 2, 0)), d); }},
      {"multilevel, every row twice, three groups",
       [](const std::string& d) { return multilevel_store(every_row_twice(variant(60, 6, 2, 3, 0)), d); }},
  };
  for (const Case& c : cases) expect_formed_as_stored(c.run(timer_folder()), c.name);
}

// A column far from its spread (its squares lose every digit about the
// observed centre and again about its own): the counts form gives way to
// the gathered one in the engine, and in the routine alike.
TEST_F(StoredSampleForm, SamplesOnTheGatheredFormAreFormedAlike) {
  MgModel m = variant(60, 6, 2, 2, 0);
  for (int n = 0; n < m.N; ++n) m.Z[size_t(n)] = 1e300 * (1 + 0.25 * m.Z[size_t(n)]);
  expect_formed_as_stored(basic_store(m, timer_folder()), "basic, a column near the largest numbers");
  MgModel ml = variant(60, 6, 2, 3, 0);
  for (int n = 0; n < ml.N; ++n) ml.Z[size_t(n)] = 1e300 * (1 + 0.25 * ml.Z[size_t(n)]);
  expect_formed_as_stored(multilevel_store(ml, timer_folder()), "multilevel, a column near the largest numbers");
}

// Rows of equal values within a group: the draw names the first of them,
// and a drawn row that is no row of its group gives no draw.
TEST_F(StoredSampleForm, DrawnRowsAreReadAsTheFirstRowOfTheirValues) {
  const int64_t N = 6, J = 2;
  // Group 1 (code 1): rows 1, 3, 5; group 2: rows 2, 4, 6. Rows 3 and 5 are equal.
  const std::vector<double> Z = {1, 7, 2, 8, 2, 9, 10, 70, 20, 80, 20, 90};
  const std::vector<double> G = {1, 2, 1, 2, 1, 2};
  StoredSampleData d;
  d.data = Z.data();
  d.rows = N;
  d.cols = J;
  d.group_codes = G.data();
  d.group_code_count = N;
  StoredSampleFrame frame(d);
  ASSERT_EQ(frame.status(), StoredSampleStatus::formed);
  ASSERT_EQ(frame.group_rows(), (std::vector<std::vector<int64_t>>{{1, 3, 5}, {2, 4, 6}}));
  const std::vector<int32_t> drawn = {3, 2, 3, 1, 1, 2};
  std::vector<double> raw(size_t(N * J * 2));
  ASSERT_EQ(frame.form(drawn.data(), N, {nullptr, raw.data(), nullptr, nullptr, nullptr, nullptr, nullptr}),
            StoredSampleStatus::formed);
  std::vector<int32_t> draws;
  ASSERT_EQ(frame.draw_of(raw.data(), draws), StoredSampleStatus::formed);
  EXPECT_EQ(draws, (std::vector<int32_t>{2, 2, 2, 1, 1, 2}));
  raw[size_t(N * J) + 3] = 5;  // group 2's first drawn row, first value
  EXPECT_EQ(frame.draw_of(raw.data(), draws), StoredSampleStatus::draw_does_not_fit);
  EXPECT_TRUE(draws.empty());
}

TEST_F(StoredSampleForm, DrawsThatDoNotFitTheDataAreRefused) {
  const MgModel m = variant(30, 6, 2, 2, 0);
  const StoreRun r = rows_of(m);
  StoredSampleFrame frame(data_of(r));
  ASSERT_EQ(frame.status(), StoredSampleStatus::formed);
  ASSERT_EQ(frame.group_rows().size(), 2u);
  std::vector<double> page(size_t(m.N * m.J * 2)), count(1), groups(2);
  const StoredSamplePage into{page.data(), page.data(), page.data(), count.data(), groups.data(), page.data(),
                              page.data()};
  std::vector<int32_t> fits(size_t(m.N), 1);
  EXPECT_EQ(frame.form(fits.data(), int64_t(fits.size()), into), StoredSampleStatus::formed);
  EXPECT_EQ(count[0], 28.0);
  struct Damage {
    const char* name;
    std::function<void(std::vector<int32_t>&)> apply;
  };
  const Damage damages[] = {
      {"a position 0", [](std::vector<int32_t>& d) { d[3] = 0; }},
      {"a position past its group", [](std::vector<int32_t>& d) { d[20] = 16; }},
      {"a negative position", [](std::vector<int32_t>& d) { d[0] = -1; }},
      {"one draw short", [](std::vector<int32_t>& d) { d.pop_back(); }},
      {"one draw more", [](std::vector<int32_t>& d) { d.push_back(1); }},
  };
  for (const Damage& damage : damages) {
    std::vector<int32_t> draws = fits;
    damage.apply(draws);
    EXPECT_EQ(frame.form(draws.data(), int64_t(draws.size()), into), StoredSampleStatus::draw_does_not_fit)
        << damage.name;
  }
  EXPECT_EQ(frame.form(nullptr, m.N, into), StoredSampleStatus::draw_does_not_fit);
}

TEST_F(StoredSampleForm, DataThatNoStoreRunTakesFormsNoSample) {
  std::vector<double> Z(200 * 2, 1.0), G(200);
  for (int n = 0; n < 200; ++n) G[size_t(n)] = n % 100;
  StoredSampleData d;
  d.data = Z.data();
  d.rows = 200;
  d.cols = 2;
  d.group_codes = G.data();
  d.group_code_count = 200;
  EXPECT_EQ(StoredSampleFrame(d).status(), StoredSampleStatus::data_not_formable) << "100 groups";
  for (int n = 0; n < 200; ++n) G[size_t(n)] = n % 3 == 0 ? -9999 : 1 + n % 2;
  d.missing_value = -9999;
  d.family = runtime::StoredSampleFamily::multilevel;
  EXPECT_EQ(StoredSampleFrame(d).status(), StoredSampleStatus::data_not_formable) << "a multilevel missing group";
  d.family = runtime::StoredSampleFamily::grouped_blocks;
  EXPECT_EQ(StoredSampleFrame(d).status(), StoredSampleStatus::formed) << "the missing code as a group";
  d.group_codes = nullptr;
  d.group_code_count = 0;
  d.rows = 0;
  EXPECT_EQ(StoredSampleFrame(d).status(), StoredSampleStatus::data_not_formable) << "no rows";
}

// The program forms the samples of a replay and frees them after it: what
// a frame took goes back to the system with it, not to a pool that only an
// engine's later call would reuse.
TEST_F(StoredSampleForm, AFrameGoneKeepsNoMemory) {
  const MgModel m = variant(4000, 6, 2, 2, 0);
  const StoreRun r = rows_of(m);
  {
    StoredSampleFrame frame(data_of(r));
    ASSERT_EQ(frame.status(), StoredSampleStatus::formed);
    std::vector<double> page(size_t(m.N * m.J * 2)), count(1), groups(2);
    std::vector<int32_t> draws;
    for (const auto& group : frame.group_rows())
      for (size_t k = 0; k < group.size(); ++k) draws.push_back(int32_t(group.size() - k / 2));
    ASSERT_EQ(frame.form(draws.data(), int64_t(draws.size()),
                         {page.data(), nullptr, nullptr, count.data(), groups.data(), nullptr, nullptr}),
              StoredSampleStatus::formed);
    EXPECT_EQ(count[0], double(m.N / 2));
  }
  EXPECT_EQ(runtime::pooled_block_bytes(), 0);
}

}  // namespace
}  // namespace velmora::engine_testing
