// The model set-up of engine_multilevel: layout, free lists and parameter
// count of small models, fixed entries, the random start values, and the
// entry rules (groups, listwise deletion, modes, tolerance, names).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <velmora/runtime/stats/blocked_sums.h>
#include <velmora/runtime/run/engine_inputs.h>
#include <velmora/runtime/run/engine_state.h>

#include "ml_setup_run.h"

namespace velmora::multilevel {
namespace {

using runtime::copy_matrix;
using runtime::elem;
using runtime::element_count;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// J = 4 indicators, two per component, both loadings of each component
// free, the path 1 -> 2 free; rows take turns over `groups` groups.
struct SmallModel {
  // Changing N or J after construction leaves Z and G at their old lengths, so a test that does so
  // must refill both.
  int N = 12, J = 4, P = 2;
  std::vector<double> Z, G, W, C, B, Loadtype{1, 1}, loc_scale{0, 0};
  explicit SmallModel(int groups = 3) {
    // Matrices are stored column by column, so the indicator is the outer loop. The sines give
    // fixed, distinct values with no missing cell.
    for (int j = 0; j < J; ++j)
      for (int n = 0; n < N; ++n) Z.push_back(std::sin(1.0 + n * 0.7 + j * 1.3));
    // A single group leaves G empty, which reaches the set-up as a 0 x 1 matrix.
    for (int n = 0; n < N && groups > 1; ++n) G.push_back(1 + n % groups);
    W.assign(size_t(J) * P, 0);
    C.assign(size_t(P) * J, 0);
    B.assign(size_t(P) * P, 0);
    for (int j = 0; j < J; ++j) {
      // W is J x P and C is P x J, so the same indicator sits at different strides: for j = 3 both
      // land on index 7, as 1 * 4 + 3 in W and 3 * 2 + 1 in C.
      W[size_t(j / 2) * J + j] = 99;
      C[size_t(j) * P + j / 2] = 99;
    }
    // The row is the source and the column the target, so index 2 is B(1, 2).
    B[size_t(1) * P + 0] = 99;  // from 1 to 2
  }
};

struct Prepared {
  MlInputs in;
  MlRecords rec;
  MlRunState run;
};

void put(const std::vector<double>& v, int32_t m, int32_t n, runtime::DynArrayF64* out) {
  const int32_t size[2] = {m, n};
  copy_matrix(v.data(), size, 2, out);
}

// Fields of s->in that are not assigned here, such as moption, missing_value, boot_samples and the
// names, keep what the test wrote before the call. ini_flag, nbt and itmax are overwritten, so the
// first two have to come in as arguments.
void set_up(const SmallModel& m, Prepared* s, double ini_flag = 0, double nbt = 0) {
  put(m.Z, m.N, m.J, s->in.Z);
  put(m.G, int32_t(m.G.size()), 1, s->in.G);
  put(m.W, m.J, m.P, s->in.W);
  put(m.C, m.P, m.J, s->in.C);
  put(m.B, m.P, m.P, s->in.B);
  put(m.Loadtype, 1, m.P, s->in.Loadtype);
  put(m.loc_scale, 1, m.P, s->in.loc_scale);
  s->in.ini_flag = ini_flag;
  s->in.nbt = nbt;
  s->in.itmax = 100;
  // Zero counts as unset; a test of the tolerance rule puts its own value in first.
  if (s->in.ceps == 0) s->in.ceps = 1e-5;
  ::testing::internal::CaptureStdout();
  ml_setup_run(s->in, s->rec, s->run);
  ::testing::internal::GetCapturedStdout();
}

std::vector<int32_t> sizes_of(const runtime::DynArrayF64* a) {
  return std::vector<int32_t>(a->size, a->size + a->num_dimensions);
}

// The 15 deviations are 3 groups times 4 loadings and 1 path, and the total is 4 + 4 + 1 + 15 =
// 24. The 10 columns of A and rows of a block are J + 3P, the 6 columns of a block are J + P, and
// the pattern stacks 3 blocks into 30 rows.
TEST(MultilevelSetUp, LayoutAndCountsOfThreeGroups) {
  Prepared s;
  set_up(SmallModel(3), &s);
  const MlRunState& r = s.run;
  EXPECT_EQ(r.C, 3);
  EXPECT_EQ(r.n_w, 4);
  EXPECT_EQ(r.n_c, 4);
  EXPECT_EQ(r.n_b, 1);
  EXPECT_EQ(r.n_d, 15);
  EXPECT_EQ(r.parameter_count, 24);
  EXPECT_EQ(sizes_of(r.A_pattern), (std::vector<int32_t>{2, 10}));
  EXPECT_EQ(sizes_of(r.D_template), (std::vector<int32_t>{10, 6}));
  EXPECT_EQ(sizes_of(r.D_pattern), (std::vector<int32_t>{30, 6}));
  // A times block g gives the group's loadings and paths: every block has
  // the identities and the free marks in the same places.
  for (int g = 0; g < 3; ++g)
    for (int64_t k = 1; k <= 10 * 6; ++k) {
      // Turns the 1-based running index into a column-major position within a block of 10 rows: k
      // = 11 gives row 1, column 2.
      const int64_t row = (k - 1) % 10 + 1, col = (k - 1) / 10 + 1;
      EXPECT_EQ(elem(r.D_pattern.get(), g * 10 + row, col), elem(r.D_template.get(), row, col));
    }
  EXPECT_EQ(elem(r.D_template.get(), 5, 1), 99);    // dC(1, 1)
  EXPECT_EQ(elem(r.D_template.get(), 7, 5), 1);     // I_P in the path rows
  EXPECT_EQ(elem(r.D_template.get(), 9, 6), 99);    // dB(1, 2)
  EXPECT_EQ(elem(r.A_pattern.get(), 1, 5), 1);      // I_P after C_avg
  EXPECT_EQ(elem(r.A_pattern.get(), 1, 8), 99);     // B_avg(1, 2)
  EXPECT_EQ(sizes_of(r.c_labels), (std::vector<int32_t>{12, 3}));
  EXPECT_EQ(sizes_of(s.rec.table.mls), (std::vector<int32_t>{12, 7}));
  // One row for each group's single path, and no columns because nbt is 0.
  EXPECT_EQ(sizes_of(s.rec.etc.group_paths_series), (std::vector<int32_t>{3, 0}));
}

// C still marks the second component's loadings with 99; its Loadtype of 0 alone takes them out.
// That leaves 2 loadings and 3 * (2 + 1) = 9 deviations, so 4 + 2 + 1 + 9 = 16 parameters.
TEST(MultilevelSetUp, CanonicalComponentHasNoLoadings) {
  SmallModel m(3);
  m.Loadtype[1] = 0;
  Prepared s;
  set_up(m, &s);
  EXPECT_EQ(s.run.n_c, 2);
  EXPECT_EQ(s.run.n_d, 9);
  EXPECT_EQ(s.run.parameter_count, 16);
  EXPECT_EQ(s.run.loadings, 2);
  // One flag per indicator: the third and fourth belong to the canonical component.
  EXPECT_EQ(std::vector<uint8_t>(s.run.no_loading->data, s.run.no_loading->data + 4),
            (std::vector<uint8_t>{0, 0, 1, 1}));
  EXPECT_EQ(sizes_of(s.rec.table.C), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(sizes_of(s.rec.ini.mls), (std::vector<int32_t>{1, 6}));
}

TEST(MultilevelSetUp, FixedPathKeepsItsValueInTheAverageAlone) {
  SmallModel m(3);
  m.B[size_t(1) * 2 + 0] = 0.5;
  Prepared s;
  // Random starts are asked for so that a fixed path wrongly taken as free would show a drawn
  // value in place of 0.5, or of the zero deviations below.
  set_up(m, &s, 1.0);
  const MlRunState& r = s.run;
  EXPECT_EQ(r.paths, 1);              // in path_list
  EXPECT_EQ(r.n_b, 0);                // not in b_free
  EXPECT_EQ(elem(r.A_start.get(), 1, 8), 0.5);
  // Rows 9 and 10 with columns 5 and 6 of each block hold the path deviations. At zero they leave
  // every group's path at the average's 0.5.
  for (int g = 0; g < 3; ++g)
    for (int row = 9; row <= 10; ++row)
      for (int col = 5; col <= 6; ++col) EXPECT_EQ(elem(r.D_start.get(), g * 10 + row, col), 0.0);
  EXPECT_EQ(r.parameter_count, 4 + 4 + 3 * 4);
  // Every label table and group-wise record still carries the fixed path.
  EXPECT_EQ(sizes_of(s.rec.table.group_paths), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(sizes_of(r.b_labels), (std::vector<int32_t>{3, 3}));
}

TEST(MultilevelSetUp, EqualityLabelIsFreeAndCountedOnce) {
  SmallModel m(2);
  // The equal labels sit at C(1, 1) and C(2, 3). Both entries stay in the free list, and the
  // pattern shows 99 where the label stood.
  m.C[size_t(0) * 2 + 0] = 3;  // x1 on eta1
  m.C[size_t(2) * 2 + 1] = 3;  // x3 on eta2
  Prepared s;
  set_up(m, &s);
  EXPECT_EQ(s.run.n_c, 4);
  EXPECT_EQ(elem(s.run.A_pattern.get(), 1, 1), 99);
  // q = 3 unlabelled free entries + the largest label.
  EXPECT_EQ(s.run.parameter_count, 4 + 6 + 2 * 6);
}

// The next draw of the stream after the set-up, against a replay from the
// state before it that first skips `skipped` draws.
double next_after_replay(const runtime::RandomState& before, int skipped) {
  // Rewinds the engine's shared stream and leaves it skipped + 1 draws past `before`; a caller
  // that needs another position must set it again.
  runtime::engine_state().random = before;
  for (int k = 0; k < skipped; ++k) runtime::uniform_draw();
  return runtime::uniform_draw();
}

TEST(MultilevelSetUp, RandomStartsConsumeOneDrawPerFreeParameter) {
  if (!runtime::engine_state().initialized) runtime::initialize_engine();
  // NaN compares unequal to 0, so it must draw random starts just as 1 does.
  for (const double flag : {0.0, 1.0, kNaN}) {
    SCOPED_TRACE(flag);
    const runtime::RandomState before = runtime::engine_state().random;
    Prepared s;
    set_up(SmallModel(3), &s, flag);
    // Taken straight after the set-up, this draw shows how far the stream has moved: one draw too
    // many or too few would give another value.
    const double next = runtime::uniform_draw();
    const int drawn = flag == 0 ? 0 : 4 + 4 + 1 + 15;
    EXPECT_EQ(next, next_after_replay(before, drawn));
    if (flag == 0) {
      EXPECT_EQ(elem(s.run.W_start.get(), 1, 1), 1.0);
      EXPECT_EQ(elem(s.run.C_start.get(), 1, 1), 0.0);
      continue;
    }
    // In order: weights, loadings, paths, deviations.
    runtime::engine_state().random = before;
    // The free lists hold 1-based positions into the column-major matrix, hence the - 1. Comparing
    // against fresh draws in list order fixes the order of use as well as the number.
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(s.run.W_start->data[s.run.w_free->data[k - 1] - 1], runtime::uniform_draw());
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(s.run.C_start->data[s.run.c_free->data[k - 1] - 1], runtime::uniform_draw());
    EXPECT_EQ(elem(s.run.B_start.get(), 1, 2), runtime::uniform_draw());
    EXPECT_EQ(s.run.D_start->data[s.run.d_free->data[0] - 1], runtime::uniform_draw());
    runtime::engine_state().random = before;
    // Called for its effect on the stream, which ends where the draw of `next` had left it, so the
    // next flag starts from a new position.
    next_after_replay(before, drawn);
  }
}

TEST(MultilevelSmallCases, GroupCodesWithNaN) {
  SmallModel m(1);
  m.N = 6;
  m.Z.clear();
  for (int j = 0; j < m.J; ++j)
    for (int n = 0; n < m.N; ++n) m.Z.push_back(10 * j + n);
  // The two NaN codes form one group, placed after the numbered ones. Sorting keeps the caller's
  // order within a group: rows 2 and 5, then 1 and 3, then 4 and 6.
  m.G = {2, 1, 2, kNaN, 1, kNaN};
  Prepared s;
  set_up(m, &s);
  EXPECT_EQ(s.run.C, 3);
  EXPECT_EQ(s.run.group_codes[0], 1);
  EXPECT_EQ(s.run.group_codes[1], 2);
  EXPECT_TRUE(std::isnan(s.run.group_codes[2]));
  EXPECT_EQ(std::vector<double>(s.run.row_order->data, s.run.row_order->data + 6),
            (std::vector<double>{2, 5, 1, 3, 4, 6}));
  // The first rows of the three groups come first, then their last rows: 1-2, 3-4 and 5-6 of the
  // sorted data.
  EXPECT_EQ(std::vector<double>(s.run.group_ranges->data, s.run.group_ranges->data + 6),
            (std::vector<double>{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(std::vector<double>(s.rec.ini.group_sizes, s.rec.ini.group_sizes + 3),
            (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(elem(s.run.data_sorted.get(), 1, 2), 11);  // row 2 of the caller, column 2
}

TEST(MultilevelSmallCases, BlockedSumAddsEachBlockFromItsOwnFirstElement) {
  runtime::ArrayHolder<double> x(1);
  runtime::resize_1d(x.get(), 1026);
  for (int k = 0; k < 1026; ++k) x->data[k] = 0.0;
  x->data[0] = 1.0;
  // Added one by one to 1.0, each 2^-53 is a tie that rounds back to 1.0. Summed first in a block
  // of their own they make 2^-52, which does change the total.
  x->data[1024] = x->data[1025] = 0x1p-53;
  EXPECT_EQ(runtime::sum_first(x, 1026), 1.0000000000000002);
  EXPECT_EQ(runtime::sum_run(x->data, 1026, runtime::SumOrder::Sequential), 1.0);
  EXPECT_EQ(runtime::sum_first(x, 0), 0.0);
}

struct ModeCase {
  int32_t k;
  double moption, nbt;
  bool store, reuse, share;
  int est;
};

// A third size of 200 sets the sample count over nbt, even where moption 2 turns sharing off; an
// nbt of 99.5 gives 100 samples.
TEST(MultilevelSmallCases, EntryRules) {
  // Stored-sample modes from the third size entry of boot_samples.
  for (const ModeCase& c : {ModeCase{0, 0, 100, false, false, false, 100},
                            ModeCase{1, 0, 100, true, false, true, 100},
                            ModeCase{200, 0, 100, false, true, true, 200},
                            ModeCase{200, 2, 100, false, false, false, 200},
                            ModeCase{0, 0, 99.5, false, false, false, 100}}) {
    SCOPED_TRACE(c.k);
    Prepared s;
    SmallModel m(1);
    // The array is empty for k = 0, 1 x 1 x 1 for storing and 1 x 1 x 200 for reuse.
    const int32_t n = c.k >= 10 ? 1 : c.k;
    const int32_t size3[3] = {n, n, c.k};
    std::vector<double> none(size_t(n) * size_t(n) * size_t(c.k), 0.0);
    copy_matrix(none.data(), size3, 3, s.in.boot_samples);
    s.in.moption = c.moption;
    set_up(m, &s, 0, c.nbt);
    EXPECT_EQ(s.run.store_samples, c.store);
    EXPECT_EQ(s.run.reuse_samples, false);  // the one-element arrays never fit the model
    // Sharing follows the requested mode: it holds for k = 200 although the samples themselves are
    // refused.
    EXPECT_EQ(s.run.share_series, c.share);
    EXPECT_EQ(s.run.est, c.est);
    EXPECT_EQ(sizes_of(s.rec.etc.z0_ib_norm)[2], c.store ? c.est : 0);
  }
  // The tolerance rule, with J = 4 and P = 2.
  for (const double ceps : {100.0, 100.001}) {
    Prepared s;
    s.in.ceps = ceps;
    set_up(SmallModel(1), &s);
    // 100 is the largest tolerance kept; anything above gives way to 0.001 * (J + P) = 0.006.
    EXPECT_NEAR(s.run.ceps, ceps == 100 ? 100 : 0.001 * 6, 1e-12);
  }
}

// The set-up's buffers grow with the bootstrap count: it starts no clock,
// so that the observed sample is timed alone.
TEST(MultilevelSmallCases, TheSetUpStartsNoClock) {
  if (!runtime::engine_state().initialized) runtime::initialize_engine();
  // A mark that starting the clock would overwrite, set after the engine is initialized and
  // checked again after the set-up.
  runtime::engine_state().timer_start_seconds = -1;
  Prepared s;
  s.in.progress_mode = 1;
  set_up(SmallModel(1), &s, 0, 100);
  EXPECT_EQ(s.run.est, 100);
  EXPECT_EQ(runtime::engine_state().timer_start_seconds, -1);
}

TEST(MultilevelSmallCases, ListwiseDeletionByMissingCode) {
  struct Case {
    double code, cell;
    int rows_left;
  };
  for (const Case& c : {Case{-9999, -9999, 11}, Case{-9999, kNaN, 12}, Case{kNaN, kNaN, 11},
                        Case{kNaN, -9999, 12}}) {
    SmallModel m(3);
    // Row 5 of the third indicator, which belongs to group 2 since 1 + 4 % 3 = 2. Deleting it
    // takes that group from 4 rows to 3.
    m.Z[size_t(2) * m.N + 4] = c.cell;
    Prepared s;
    // Turns listwise deletion on. A cell goes only if it matches the code, and a NaN code matches
    // NaN cells: a NaN cell stays under the code -9999.
    s.in.moption = 1;
    s.in.missing_value = c.code;
    set_up(m, &s);
    EXPECT_EQ(s.run.N, c.rows_left);
    EXPECT_EQ(s.run.C, 3);  // G was reduced with the data
    EXPECT_EQ(s.rec.ini.group_sizes[1], c.rows_left == 11 ? 3 : 4);
  }
}

// The count limits how many names are read, so "c" is dropped when it is 2, and missing ones are
// filled with the prefix and their position.
TEST(MultilevelSmallCases, NamesEndWithOneNamePerIndicatorAndComponent) {
  struct Case {
    std::string nz;
    int32_t count;
    std::vector<std::string> indicators;
  };
  for (const Case& c : {Case{"ab cd efghijkl ", 3, {"ab", "cd", "efghijkl", "z4"}},
                        Case{"a b c ", 2, {"a", "b", "z3", "z4"}},
                        Case{"two words ", 1, {"two", "z2", "z3", "z4"}},
                        Case{"", 0, {"z1", "z2", "z3", "z4"}}}) {
    SCOPED_TRACE(c.nz);
    Prepared s;
    std::vector<char> nz(c.nz.begin(), c.nz.end()), nr{'F', ' ', '\0'};
    // The iterator range leaves out the string's terminator, so it is added by hand.
    nz.push_back('\0');
    const int32_t nz_size[2] = {1, c.count}, nr_size[2] = {1, 1};
    runtime::split_names(nz.data(), nz_size, "z", &s.in.indicator_names);
    runtime::split_names(nr.data(), nr_size, "r", &s.in.component_names);
    set_up(SmallModel(1), &s);
    EXPECT_EQ(s.in.indicator_names, c.indicators);
    // With no indicator names the components fall back to defaults too: "F" is passed in every
    // case, yet the last one expects "r1".
    EXPECT_EQ(s.in.component_names,
              c.count == 0 ? (NameList{"r1", "r2"}) : (NameList{"F", "r2"}));
  }
}

}  // namespace
}  // namespace velmora::multilevel
