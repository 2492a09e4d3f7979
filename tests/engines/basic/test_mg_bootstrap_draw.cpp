// Stratified bootstrap draws: positions from the engine's random stream,
// rows drawn within their group, out-of-bag rows compacted group by group,
// and the three scalings of the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/linalg/block_products.h>
#include <velmora/runtime/arrays/row_layout.h>

#include "mg_bootstrap_draw.h"
#include "mg_sample_fixture.h"
#include "mg_sample_slot.h"

namespace velmora::basic {
namespace {

using runtime::elem;
using testing::ArrayHolder;
using testing::block_layout_fault;
using testing::column_of;
using testing::matrix;
using testing::RowTable;
using testing::sizes_of;

constexpr double kHalfRoot2 = 0.7071067811865475;

// The draw with its outputs one by one, as the cases below name them.
void draw_positional(const DynArrayF64* Z, const double* row_table, const int32_t* row_table_size, double J,
                     const double* group_sizes, double C, double N, DynArrayF64* standardized,
                     DynArrayF64* data_scale, DynArrayF64* oob_standardized, double* oob_total,
                     double* oob_counts, int32_t* group_count, DynArrayF64* z, DynArrayF64* oob_z,
                     MgDrawScratch* scratch = nullptr) {
  runtime::DrawnSample sample;
  sample.drawn = {standardized, z};
  sample.out_of_bag = {oob_standardized, oob_z};
  sample.data_scale = data_scale;
  mg_draw_sample({Z, row_table, row_table_size, J, C, N, group_sizes}, sample, scratch);
  *oob_total = sample.oob_total;
  *group_count = sample.group_count;
  for (size_t g = 0; g < sample.oob_group_counts.size(); ++g) oob_counts[g] = sample.oob_group_counts[g];
}

// One call of the draw with all of its outputs.
struct Draw {
  ArrayHolder<double> standardized, data_scale, oob_standardized, z, oob_z;
  double oob_total = -1;
  double oob_counts[100];
  int32_t group_count = -1;

  Draw(const DynArrayF64* Z, const RowTable& table, double J, const std::vector<double>& sizes,
       double N) {
    std::fill(std::begin(oob_counts), std::end(oob_counts), -1.0);
    const double C = double(sizes.size());
    draw_positional(Z, table.elements.data(), table.size, J, sizes.data(), C, N,
                             standardized, data_scale, oob_standardized, &oob_total, oob_counts,
                             &group_count, z, oob_z);
  }
};

// Z = 10, 20, ..., 10n in one column.
ArrayHolder<double> tens(int n) {
  ArrayHolder<double> Z;
  runtime::resize_2d(Z.get(), n, 1);
  for (int i = 0; i < n; ++i) Z->data[i] = 10.0 * (i + 1);
  return Z;
}

TEST(BootstrapDraw, FreshStreamGroupOfFive) {
  runtime::initialize_engine();
  auto Z = tens(5);
  RowTable table{{1, 5}};
  Draw d(Z, table, 1, {5}, 5);

  // Drawn positions 5, 5, 1, 5, 4; positions 2 and 3 are out of bag.
  EXPECT_EQ(column_of(d.data_scale, 1), (std::vector<double>{50, 50, 10, 50, 40}));
  EXPECT_EQ(d.oob_total, 2);
  EXPECT_EQ(d.oob_counts[0], 2);
  EXPECT_EQ(d.group_count, 1);
  EXPECT_EQ(column_of(d.oob_z, 1), (std::vector<double>{-1, 1}));
  ASSERT_EQ(sizes_of(d.oob_standardized), (std::vector<int32_t>{2, 1}));
  EXPECT_DOUBLE_EQ(elem(d.oob_standardized.get(), 1, 1), -kHalfRoot2);
  EXPECT_DOUBLE_EQ(elem(d.oob_standardized.get(), 2, 1), kHalfRoot2);
  EXPECT_EQ(block_layout_fault(d.standardized, table, 1), "");
  for (int i = 1; i <= 5; ++i)
    EXPECT_DOUBLE_EQ(elem(d.standardized.get(), i, 1), elem(d.z.get(), i, 1) / std::sqrt(5.0));
}

TEST(BootstrapDraw, FreshStreamGroupOfTen) {
  runtime::initialize_engine();
  auto Z = tens(10);
  RowTable table{{1, 10}};
  Draw d(Z, table, 1, {10}, 10);
  const std::vector<double> positions = {9, 10, 2, 10, 7, 1, 3, 6, 10, 10};
  std::vector<double> drawn;
  for (double p : positions) drawn.push_back(10 * p);
  EXPECT_EQ(column_of(d.data_scale, 1), drawn);
  EXPECT_EQ(d.oob_total, 3);  // positions 4, 5 and 8
  ASSERT_EQ(sizes_of(d.oob_z), (std::vector<int32_t>{3, 1}));
  // Ascending positions: the z-scores of 40, 50, 80.
  const double sd = std::sqrt(((40.0 - 170.0 / 3) * (40.0 - 170.0 / 3) +
                               (50.0 - 170.0 / 3) * (50.0 - 170.0 / 3) +
                               (80.0 - 170.0 / 3) * (80.0 - 170.0 / 3)) / 3.0);
  EXPECT_DOUBLE_EQ(elem(d.oob_z.get(), 1, 1), (40.0 - 170.0 / 3) / sd);
  EXPECT_DOUBLE_EQ(elem(d.oob_z.get(), 3, 1), (80.0 - 170.0 / 3) / sd);
}

TEST(BootstrapDraw, SingleOutOfBagRowAndFullyDrawnGroupGiveZeros) {
  // N = 2 from a fresh stream draws position 2 twice: one out-of-bag row.
  runtime::initialize_engine();
  auto Z = tens(2);
  RowTable two{{1, 2}};
  Draw d(Z, two, 1, {2}, 2);
  EXPECT_EQ(column_of(d.data_scale, 1), (std::vector<double>{20, 20}));
  EXPECT_EQ(column_of(d.standardized, 1), (std::vector<double>{0, 0}));
  EXPECT_EQ(column_of(d.oob_z, 1), (std::vector<double>{0}));
  EXPECT_EQ(column_of(d.oob_standardized, 1), (std::vector<double>{0}));

  // A group of one row is always drawn whole: nothing is out of bag.
  auto one = tens(1);
  RowTable single{{1, 1}};
  Draw e(one, single, 1, {1}, 1);
  EXPECT_EQ(e.oob_total, 0);
  EXPECT_EQ(e.oob_counts[0], 0);
  EXPECT_EQ(sizes_of(e.oob_standardized), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(sizes_of(e.oob_z), (std::vector<int32_t>{0, 1}));
}

// Skips stream draws until group 1 (3 rows) draws position 2 three times and
// group 2 (2 rows) draws position 1 twice.
int skip_to_worked_draw() {
  runtime::initialize_engine();
  std::vector<double> u;
  for (int k = 0; k < 20000; ++k) u.push_back(runtime::uniform_draw());
  for (size_t k = 0; k + 5 <= u.size(); ++k) {
    const auto pos = [&](size_t i, double n) { return std::ceil(u[k + i] * n); };
    if (pos(0, 3) == 2 && pos(1, 3) == 2 && pos(2, 3) == 2 && pos(3, 2) == 1 && pos(4, 2) == 1) {
      runtime::initialize_engine();
      for (size_t i = 0; i < k; ++i) runtime::uniform_draw();
      return int(k);
    }
  }
  return -1;
}

TEST(BootstrapDraw, WorkedTwoGroupDraw) {
  ASSERT_GE(skip_to_worked_draw(), 0);
  RowTable table{{1, 3}, {4, 5}};
  auto Z = matrix(5, 2, {1, 5, 2, 4, 6, 7, 3, 9, 8, 11});
  Draw d(Z, table, 2, {3, 2}, 5);

  // Output 9: data row 2 three times in group 1, data row 4 twice in group 2.
  const double drawn[5][4] = {{5, 3, 0, 0}, {5, 3, 0, 0}, {5, 3, 0, 0}, {0, 0, 4, 8}, {0, 0, 4, 8}};
  ASSERT_EQ(sizes_of(d.data_scale), (std::vector<int32_t>{5, 4}));
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(elem(d.data_scale.get(), i, j), drawn[i - 1][j - 1]);

  // Outputs 10 and 15: data rows 1 and 3 of group 1, then data row 5 of group 2.
  const double oob_z[3][4] = {{-1, -1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}};
  ASSERT_EQ(sizes_of(d.oob_z), (std::vector<int32_t>{3, 4}));
  ASSERT_EQ(sizes_of(d.oob_standardized), (std::vector<int32_t>{3, 4}));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(elem(d.oob_z.get(), i, j), oob_z[i - 1][j - 1]);
      EXPECT_DOUBLE_EQ(elem(d.oob_standardized.get(), i, j), oob_z[i - 1][j - 1] * kHalfRoot2);
    }
  EXPECT_EQ(d.oob_counts[0], 2);
  EXPECT_EQ(d.oob_counts[1], 1);
  EXPECT_EQ(d.oob_total, 3);
  EXPECT_EQ(d.group_count, 2);
  // Both drawn samples are constant: zeros.
  EXPECT_EQ(block_layout_fault(d.standardized, table, 2, false), "");
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(elem(d.standardized.get(), i, j), 0.0);
}

// Four groups, each value naming its group and row: Z(i, j) = 1000 g + 10 i + j.
struct FourGroups {
  RowTable table{{1, 4}, {5, 11}, {12, 12}, {13, 24}};
  std::vector<double> sizes{4, 7, 1, 12};
  ArrayHolder<double> Z;
  FourGroups() {
    runtime::resize_2d(Z.get(), 24, 2);
    for (int64_t g = 0; g < 4; ++g)
      for (int64_t i = int64_t(table.elements[g]); i <= int64_t(table.elements[4 + g]); ++i)
        for (int64_t j = 1; j <= 2; ++j) elem(Z.get(), i, j) = 1000.0 * (g + 1) + 10.0 * i + j;
  }
  int64_t first(int64_t g) const { return int64_t(table.elements[g]); }
  int64_t last(int64_t g) const { return int64_t(table.elements[4 + g]); }
};

// The records a worker keeps from sample to sample, drawn into from the
// four groups with its scratch.
struct KeptRecords {
  ArrayHolder<double> standardized, data_scale, oob_standardized, z, oob_z;
  double oob_total = -1;
  double oob_counts[100];
  int32_t group_count = -1;

  void draw(const FourGroups& s, MgDrawScratch& scratch) {
    oob_total = -1;
    group_count = -1;
    draw_positional(s.Z, s.table.elements.data(), s.table.size, 2, s.sizes.data(), 4, 24, standardized,
                             data_scale, oob_standardized, &oob_total, oob_counts, &group_count, z, oob_z, &scratch);
  }
  // Every output has the shape and the bits of the draw into fresh records.
  void expect_outputs_of(const Draw& fresh) const {
    EXPECT_EQ(oob_total, fresh.oob_total);
    const ArrayHolder<double>* got[5] = {&standardized, &data_scale, &oob_standardized, &z, &oob_z};
    const ArrayHolder<double>* want[5] = {&fresh.standardized, &fresh.data_scale, &fresh.oob_standardized,
                                          &fresh.z, &fresh.oob_z};
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(sizes_of(*got[k]), sizes_of(*want[k])) << k;
      const int64_t n = runtime::element_count(got[k]->get());
      EXPECT_EQ(0, std::memcmp((*got[k])->data, (*want[k])->data, size_t(n) * sizeof(double))) << "output " << k;
    }
  }
  // As many samples as `fresh` holds, each against its draw into fresh records.
  void expect_draws_of(const FourGroups& s, MgDrawScratch& scratch, const std::vector<Draw>& fresh) {
    for (size_t b = 0; b < fresh.size(); ++b) {
      SCOPED_TRACE(b);
      draw(s, scratch);
      ASSERT_NO_FATAL_FAILURE(expect_outputs_of(fresh[b]));
    }
  }
};

// `samples` draws from a fresh stream, each into fresh records.
std::vector<Draw> fresh_draws(const FourGroups& s, int samples) {
  runtime::initialize_engine();
  std::vector<Draw> draws;
  for (int b = 0; b < samples; ++b) draws.emplace_back(s.Z, s.table, 2, s.sizes, 24);
  return draws;
}

// Positions taken ahead into slots (the calling thread's step) and lent to
// one worker's draw give, sample after sample, the draws from the stream,
// and leave the stream where those draws left it.
TEST(BootstrapDraw, PositionsTakenAheadAndLentGiveTheStreamsDraws) {
  FourGroups s;
  const std::vector<Draw> fresh = fresh_draws(s, 4);
  const double next = runtime::uniform_draw();
  runtime::initialize_engine();
  std::vector<MgDrawScratch> slots(2);
  MgDrawScratch worker;
  KeptRecords kept;
  for (size_t b = 0; b < fresh.size(); ++b) {
    SCOPED_TRACE(b);
    MgDrawScratch& slot = slots[b % 2];
    mg_take_draw_uniforms(s.table.size, s.sizes.data(), 4, &slot);
    mg_hand_over_uniforms(slot, worker);
    kept.draw(s, worker);
    ASSERT_NO_FATAL_FAILURE(kept.expect_outputs_of(fresh[b]));
  }
  EXPECT_EQ(runtime::uniform_draw(), next);
}

TEST(BootstrapDraw, RowsStayInTheirGroupAndOutOfBagCountsAddUp) {
  FourGroups s;
  runtime::initialize_engine();
  const int kSamples = 25;
  for (int b = 0; b < kSamples; ++b) {
    SCOPED_TRACE(b);
    Draw d(s.Z, s.table, 2, s.sizes, 24);
    EXPECT_EQ(block_layout_fault(d.data_scale, s.table, 2, false), "");
    EXPECT_EQ(block_layout_fault(d.standardized, s.table, 2, false), "");
    EXPECT_EQ(block_layout_fault(d.z, s.table, 2, false), "");
    EXPECT_EQ(d.group_count, 4);

    double count_sum = 0;
    int64_t oob_row = 0;
    for (int64_t g = 0; g < 4; ++g) {
      // Every drawn row is a whole row of its own group.
      std::set<int64_t> drawn;
      for (int64_t i = s.first(g); i <= s.last(g); ++i) {
        const double v = elem(d.data_scale.get(), i, 2 * g + 1);
        const int64_t row = std::llround((v - 1000.0 * (g + 1) - 1) / 10.0);
        ASSERT_GE(row, s.first(g));
        ASSERT_LE(row, s.last(g));
        EXPECT_EQ(elem(d.data_scale.get(), i, 2 * g + 2), v + 1);
        drawn.insert(row);
      }
      const double n_oob = s.sizes[g] - double(drawn.size());
      EXPECT_EQ(d.oob_counts[g], n_oob);
      count_sum += d.oob_counts[g];

      // Drawn block: mean 0 and unit length unless the draw is constant.
      for (int64_t j = 2 * g + 1; j <= 2 * g + 2; ++j) {
        double sum = 0, ssq = 0;
        for (int64_t i = s.first(g); i <= s.last(g); ++i) {
          sum += elem(d.standardized.get(), i, j);
          ssq += elem(d.standardized.get(), i, j) * elem(d.standardized.get(), i, j);
          EXPECT_DOUBLE_EQ(elem(d.standardized.get(), i, j),
                           elem(d.z.get(), i, j) / std::sqrt(s.sizes[g]));
        }
        EXPECT_NEAR(sum, 0.0, 1e-12);
        EXPECT_NEAR(ssq, drawn.size() > 1 ? 1.0 : 0.0, 1e-12);
      }

      // Out-of-bag rows of this group: in its block, ascending, own z-scores.
      for (int64_t k = 1; k <= int64_t(n_oob); ++k) {
        const int64_t r = oob_row + k;
        for (int64_t j = 1; j <= 8; ++j) {
          const bool in_block = j == 2 * g + 1 || j == 2 * g + 2;
          if (!in_block) EXPECT_EQ(elem(d.oob_z.get(), r, j), 0.0);
          if (!in_block) EXPECT_EQ(elem(d.oob_standardized.get(), r, j), 0.0);
          if (in_block)
            EXPECT_DOUBLE_EQ(elem(d.oob_standardized.get(), r, j),
                             elem(d.oob_z.get(), r, j) / std::sqrt(n_oob));
        }
        if (k > 1) EXPECT_LT(elem(d.oob_z.get(), r - 1, 2 * g + 1), elem(d.oob_z.get(), r, 2 * g + 1));
      }
      oob_row += int64_t(n_oob);
    }
    EXPECT_EQ(count_sum, d.oob_total);
    EXPECT_EQ(runtime::rows(d.oob_standardized.get()), d.oob_total);
    EXPECT_EQ(runtime::rows(d.oob_z.get()), d.oob_total);
    EXPECT_EQ(runtime::cols(d.oob_z.get()), 8);
  }

  // Each sample advanced the stream by exactly N uniforms.
  const double next = runtime::uniform_draw();
  runtime::initialize_engine();
  for (int k = 0; k < kSamples * 24; ++k) runtime::uniform_draw();
  EXPECT_EQ(next, runtime::uniform_draw());
}

// Copies left out (null) change neither the sample nor the stream.
TEST(BootstrapDraw, OutputsLeftOutChangeNothingElse) {
  FourGroups s;
  const std::vector<Draw> full = fresh_draws(s, 3);
  const double next = runtime::uniform_draw();

  runtime::initialize_engine();
  MgDrawScratch scratch;  // reused by the three samples, as the sample loop does
  ArrayHolder<double> standardized, oob_standardized;
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    double oob_total = -1, oob_counts[100];
    int32_t group_count = -1;
    draw_positional(s.Z, s.table.elements.data(), s.table.size, 2, s.sizes.data(), 4, 24,
                             standardized, nullptr, oob_standardized, &oob_total, oob_counts,
                             &group_count, nullptr, nullptr, &scratch);
    EXPECT_EQ(oob_total, full[b].oob_total);
    EXPECT_EQ(group_count, 4);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(oob_counts[g], full[b].oob_counts[g]);
    ASSERT_EQ(sizes_of(standardized), sizes_of(full[b].standardized));
    ASSERT_EQ(sizes_of(oob_standardized), sizes_of(full[b].oob_standardized));
    for (int64_t k = 0; k < runtime::element_count(standardized.get()); ++k)
      EXPECT_EQ(standardized->data[k], full[b].standardized->data[k]) << k;
    for (int64_t k = 0; k < runtime::element_count(oob_standardized.get()); ++k)
      EXPECT_EQ(oob_standardized->data[k], full[b].oob_standardized->data[k]) << k;
  }
  EXPECT_EQ(next, runtime::uniform_draw());
}

// A worker that keeps the cells outside the group blocks clear between its
// draws (the outputs and the scratch carried from sample to sample, the
// out-of-bag layout moving every time) gives every sample as a draw into
// fresh records does, whatever its records held before: room for every row
// full of stale values, too little room with stale values (the records
// grow, and the new block is taken as clean), nothing at all, or the
// out-of-bag room a worker reserves before its first sample.
TEST(BootstrapDraw, KeptBlockZerosGiveWhatFreshRecordsGive) {
  FourGroups s;
  const std::vector<Draw> fresh = fresh_draws(s, 20);

  enum Start { kStaleRoom, kStaleTooSmall, kEmpty, kReserved };
  for (Start start : {kStaleRoom, kStaleTooSmall, kEmpty, kReserved}) {
    SCOPED_TRACE(int(start));
    runtime::initialize_engine();
    MgDrawScratch scratch;
    scratch.keep_block_zeros = true;
    KeptRecords r;
    for (ArrayHolder<double>* a : {&r.standardized, &r.data_scale, &r.oob_standardized, &r.z, &r.oob_z}) {
      if (start == kEmpty || start == kReserved) continue;
      if (start == kStaleRoom) runtime::resize_2d(a->get(), 24, 8);
      else runtime::resize_2d(a->get(), 24, 2);
      std::fill((*a)->data, (*a)->data + (*a)->allocated_size, 7.5);
    }
    if (start == kReserved) mg_reserve_out_of_bag_rows(scratch, r.oob_standardized, r.oob_z, 24, 24 * 8);
    ASSERT_NO_FATAL_FAILURE(r.expect_draws_of(s, scratch, fresh));
  }
}

// Rows gathered from the run's transposed data give every output the
// column gather gives; a transpose made from other data is not used.
TEST(BootstrapDraw, RowsFromTheTransposeGiveWhatTheColumnsGive) {
  FourGroups s;
  const std::vector<Draw> columns = fresh_draws(s, 6);

  ArrayHolder<double> by_rows, other, stale;
  runtime::rows_of_data(s.Z, by_rows);
  ASSERT_EQ(runtime::rows(by_rows.get()), runtime::cols(s.Z.get()));
  ASSERT_EQ(runtime::cols(by_rows.get()), runtime::rows(s.Z.get()));
  runtime::resize_2d(stale.get(), runtime::rows(by_rows.get()), runtime::cols(by_rows.get()));
  std::fill(stale->data, stale->data + runtime::element_count(stale.get()), 9.0);
  for (bool own : {true, false}) {
    SCOPED_TRACE(own);
    runtime::initialize_engine();
    MgDrawScratch scratch;
    scratch.keep_block_zeros = true;
    if (own) mg_gather_rows_from(scratch, s.Z, by_rows, nullptr);
    else mg_gather_rows_from(scratch, other, stale, nullptr);
    KeptRecords r;
    ASSERT_NO_FATAL_FAILURE(r.expect_draws_of(s, scratch, columns));
  }
}

// Without the divided copies the plain z-scores are formed in their own
// arrays: the same values bit for bit, on groups that tile the rows (drawn
// in place) and on groups out of row order (drawn through working copies),
// with and without the data-scale copy.
TEST(BootstrapDraw, PlainZScoresAloneEqualThoseBesideTheDividedCopies) {
  FourGroups four;
  struct Layout {
    const char* name;
    const DynArrayF64* Z;
    RowTable table;
    std::vector<double> sizes;
    double J, N;
  };
  auto reversed = matrix(5, 2, {1, 5, 2, 4, 6, 7, 3, 9, 8, 11});
  const Layout layouts[] = {{"tiled", four.Z.get(), four.table, four.sizes, 2, 24},
                            {"out of order", reversed.get(), RowTable{{3, 5}, {1, 2}}, {3, 2}, 2, 5}};
  for (const Layout& l : layouts)
    for (bool with_data_scale : {false, true}) {
      SCOPED_TRACE(::testing::Message() << l.name << (with_data_scale ? " with data scale" : ""));
      runtime::initialize_engine();
      std::vector<Draw> full;
      for (int b = 0; b < 4; ++b) full.emplace_back(l.Z, l.table, l.J, l.sizes, l.N);
      const double next = runtime::uniform_draw();

      runtime::initialize_engine();
      MgDrawScratch scratch;
      ArrayHolder<double> z, oob_z, data_scale;
      const double C = double(l.sizes.size());
      for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        double oob_total = -1, oob_counts[100];
        int32_t group_count = -1;
        draw_positional(l.Z, l.table.elements.data(), l.table.size, l.J, l.sizes.data(), C, l.N,
                                 nullptr, with_data_scale ? data_scale.get() : nullptr, nullptr, &oob_total,
                                 oob_counts, &group_count, z, oob_z, &scratch);
        EXPECT_EQ(oob_total, full[b].oob_total);
        EXPECT_EQ(group_count, full[b].group_count);
        for (size_t g = 0; g < l.sizes.size(); ++g) EXPECT_EQ(oob_counts[g], full[b].oob_counts[g]);
        ASSERT_EQ(sizes_of(z), sizes_of(full[b].z));
        ASSERT_EQ(sizes_of(oob_z), sizes_of(full[b].oob_z));
        for (int64_t k = 0; k < runtime::element_count(z.get()); ++k)
          EXPECT_EQ(z->data[k], full[b].z->data[k]) << k;
        for (int64_t k = 0; k < runtime::element_count(oob_z.get()); ++k)
          EXPECT_EQ(oob_z->data[k], full[b].oob_z->data[k]) << k;
        if (with_data_scale) {
          ASSERT_EQ(sizes_of(data_scale), sizes_of(full[b].data_scale));
          for (int64_t k = 0; k < runtime::element_count(data_scale.get()); ++k)
            EXPECT_EQ(data_scale->data[k], full[b].data_scale->data[k]) << k;
        }
      }
      EXPECT_EQ(next, runtime::uniform_draw());
    }
}

// Near enough for two orders of the same arithmetic.
void expect_close(const DynArrayF64* got, const DynArrayF64* want, const char* what) {
  ASSERT_EQ(sizes_of(got), sizes_of(want)) << what;
  for (int64_t k = 0; k < runtime::element_count(got); ++k)
    EXPECT_NEAR(got->data[k], want->data[k], 1e-12 * std::max(1.0, std::fabs(want->data[k]))) << what << " " << k;
}

// With the data's rows and the groups' centres lent to it, the draw forms
// its outputs from the counts: the same rows, counts and stream use as the
// gathered draw, the data scale bit for bit, the z-scores to rounding, and
// zeros where the gathered draw leaves them, sample after sample in kept
// records.
TEST(BootstrapDraw, CountsFormGivesTheGatheredSampleToRounding) {
  FourGroups s;
  const std::vector<Draw> gathered = fresh_draws(s, 12);
  const double next = runtime::uniform_draw();

  ArrayHolder<double> by_rows;
  runtime::rows_of_data(s.Z, by_rows);
  const MgDrawInput in{s.Z, s.table.elements.data(), s.table.size, 2, 4, 24, s.sizes.data()};
  std::vector<double> centre;
  mg_group_centres(in, centre);
  ASSERT_EQ(centre.size(), 8u);
  EXPECT_EQ(centre[4], 3000.0 + 120.0 + 1.0);  // the one row of group 3

  runtime::initialize_engine();
  MgDrawScratch scratch;
  scratch.keep_block_zeros = true;
  mg_gather_rows_from(scratch, s.Z, by_rows, &centre);
  KeptRecords kept;
  for (int b = 0; b < 12; ++b) {
    SCOPED_TRACE(b);
    runtime::DrawnSample& sample = scratch.sample;
    sample.drawn = {kept.standardized, kept.z};
    sample.out_of_bag = {kept.oob_standardized, kept.oob_z};
    sample.data_scale = kept.data_scale;
    mg_draw_sample(in, sample, &scratch);
    ASSERT_TRUE(sample.counts_form);
    const Draw& want = gathered[size_t(b)];
    EXPECT_EQ(sample.oob_total, want.oob_total);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(sample.oob_group_counts[size_t(g)], want.oob_counts[g]);
    ASSERT_EQ(sizes_of(kept.data_scale), sizes_of(want.data_scale));
    EXPECT_EQ(0, std::memcmp(kept.data_scale->data, want.data_scale->data,
                             size_t(runtime::element_count(want.data_scale.get())) * sizeof(double)));
    expect_close(kept.standardized, want.standardized, "standardized");
    expect_close(kept.z, want.z, "z");
    expect_close(kept.oob_standardized, want.oob_standardized, "out-of-bag standardized");
    expect_close(kept.oob_z, want.oob_z, "out-of-bag z");
  }
  EXPECT_EQ(next, runtime::uniform_draw());
}

// Asked for products, the draw gives each group's Z_g'Z_g of the unit-length
// rows the gathered draw would form and forms no drawn row; a group whose
// products do not factorise (one row: every z-score 0) gets its rows after
// all.
TEST(BootstrapDraw, ProductsFromTheCountsReplaceTheDrawnRows) {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise;
  ArrayHolder<double> Z;
  runtime::resize_2d(Z.get(), 40, 3);
  for (int64_t k = 0; k < 120; ++k) Z->data[k] = 50.0 + noise(rng);
  const RowTable table{{1, 15}, {16, 40}};
  const std::vector<double> sizes{15, 25};
  FourGroups four;
  struct Case {
    const char* name;
    const DynArrayF64* Z;
    const RowTable& table;
    const std::vector<double>& sizes;
    double J, N;
    bool factorise;
  };
  for (const Case& c : {Case{"two groups", Z.get(), table, sizes, 3, 40, true},
                        Case{"a group of one row", four.Z.get(), four.table, four.sizes, 2, 24, false}}) {
    SCOPED_TRACE(c.name);
    const double C = double(c.sizes.size());
    runtime::initialize_engine();
    const Draw want(c.Z, c.table, c.J, c.sizes, c.N);

    ArrayHolder<double> by_rows, unit, oob;
    runtime::rows_of_data(c.Z, by_rows);
    const MgDrawInput in{c.Z, c.table.elements.data(), c.table.size, c.J, C, c.N, c.sizes.data()};
    std::vector<double> centre;
    mg_group_centres(in, centre);
    runtime::resize_2d(unit.get(), 1, 1);
    unit->data[0] = 7.5;
    runtime::initialize_engine();
    MgDrawScratch scratch;
    mg_gather_rows_from(scratch, c.Z, by_rows, &centre);
    runtime::DrawnSample& sample = scratch.sample;
    sample.drawn.unit_length = unit;
    sample.out_of_bag.unit_length = oob;
    sample.products_wanted = true;
    mg_draw_sample(in, sample, &scratch);
    ASSERT_TRUE(sample.counts_form);
    EXPECT_EQ(sample.products_formed, c.factorise);
    expect_close(oob, want.oob_standardized, "out-of-bag rows");
    if (!c.factorise) {
      expect_close(unit, want.standardized, "drawn rows formed after all");
      continue;
    }
    EXPECT_EQ(runtime::element_count(unit.get()), 1);
    EXPECT_EQ(unit->data[0], 7.5);
    const int64_t J = int64_t(c.J);
    for (int64_t g = 0; g < int64_t(C); ++g) {
      ArrayHolder<double> product;
      runtime::column_block_cross_products(want.standardized, int64_t(c.table.elements[size_t(g)]) - 1,
                                           int64_t(c.sizes[size_t(g)]), g * J, J, product);
      for (int64_t a = 0; a < J; ++a)
        for (int64_t b = 0; b < J; ++b)
          EXPECT_NEAR(sample.products->data[b * J * int64_t(C) + g * J + a], product->data[b * J + a], 1e-13);
    }
  }
}

}  // namespace
}  // namespace velmora::basic
