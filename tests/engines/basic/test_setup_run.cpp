// Run set-up rules: options that depend on one another, paths, deletion of
// incomplete rows and the parameter count.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmora/runtime/run/engine_state.h>

#include "mg_driver.h"
#include "mg_records.h"
#include "mg_setup_run.h"

namespace vb = velmora::basic;
using namespace velmora::runtime;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values go in by memory order, which is column by column: with m = 4 the fifth value lands in row
// 1, column 2. `v` must not hold more than m * n values, since the loop runs over `v` and not over
// the array.
void set_matrix(DynArrayF64* a, int32_t m, int32_t n, std::vector<double> v) {
  resize_2d(a, m, n);
  for (size_t k = 0; k < v.size(); ++k) a->data[k] = v[k];
}

// The text becomes a single row of characters without a terminating zero, so its length is the
// column count; an empty string gives 1 x 0.
void set_text(DynArrayChar* t, const std::string& s) {
  resize_2d(t, s.empty() ? 1 : 1, int64_t(s.size()));
  for (size_t k = 0; k < s.size(); ++k) t->data[k] = s[k];
}

// `k` is the size of the third dimension of the stored samples; the flags and `count` are the
// results expected for it.
struct ModeCase {
  double k, nbt, moption;
  bool store, reuse, share;
  double count;
};

TEST(BootstrapMode, FromTheThirdSizeEntry) {
  // With moption 0, k from 1 to 9 stores new samples and keeps the requested count, while k from
  // 10 up reuses samples and takes k as the count. A nonzero moption clears all three flags, yet k
  // = 150 still sets the count to 150 and not to the requested 20.
  const ModeCase cases[] = {
      {0, 100, 0, false, false, false, 100},  {1, 100, 0, true, false, true, 100},
      {9, 100, 0, true, false, true, 100},    {5, 100, 0, true, false, true, 100},
      {10, 100, 0, false, true, true, 10},    {150, 100, 0, false, true, true, 150},
      {150, 20, 1, false, false, false, 150}, {5, 100, 1, false, false, false, 100},
      {-3, 40, 0, false, false, false, 40},
  };
  for (const ModeCase& c : cases) {
    const velmora::runtime::BootstrapMode m = velmora::runtime::bootstrap_mode(c.k, c.nbt, c.moption);
    SCOPED_TRACE("k = " + std::to_string(c.k) + ", moption = " + std::to_string(c.moption));
    EXPECT_EQ(m.store_samples, c.store);
    EXPECT_EQ(m.reuse_samples, c.reuse);
    EXPECT_EQ(m.share_series, c.share);
    EXPECT_EQ(m.count, c.count);
  }
}

TEST(NonmetricRule, MeanSubstitutionAndImputationFallBackToListwise) {
  ArrayHolder<double> continuous, ordinal, nan_type;
  set_matrix(continuous, 1, 3, {0, 0, 0});
  set_matrix(ordinal, 1, 3, {0, 2, 0});
  // A NaN type counts as nonmetric, so it triggers the fallback just as the ordinal type 2 does.
  set_matrix(nan_type, 1, 2, {0, kNaN});
  EXPECT_EQ(vb::mg_nonmetric_moption(2, ordinal), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(3, ordinal), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(3, nan_type), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(1, ordinal), 1);
  EXPECT_EQ(vb::mg_nonmetric_moption(0, ordinal), 0);
  EXPECT_EQ(vb::mg_nonmetric_moption(2, continuous), 2);
  // With moption 1 after the rule, k = 5 stores nothing.
  const velmora::runtime::BootstrapMode m = velmora::runtime::bootstrap_mode(5, 100, vb::mg_nonmetric_moption(2, ordinal));
  // The table above shows k = 5 storing samples under moption 0, so it is the fallback to 1 that
  // turns storing and sharing off here.
  EXPECT_FALSE(m.store_samples || m.share_series);
}

TEST(ConvergenceCriterion, ValuesAbove100ScaleWithTheVariables) {
  // The part above 100 is the criterion per variable: 0.0001 * (6 + 2) = 0.0008. The next check
  // repeats the same floating-point expression, since 100.0001 - 100 is not exactly 0.0001.
  EXPECT_NEAR(velmora::runtime::convergence_criterion(100.0001, 6, 2), 0.0008, 1e-12);
  EXPECT_EQ(velmora::runtime::convergence_criterion(100.0001, 6, 2), (100.0001 - 100.0) * 8);
  // Exactly 100 is not scaled. NaN fails every ordering comparison and so comes back unchanged as
  // well.
  EXPECT_EQ(velmora::runtime::convergence_criterion(100, 6, 2), 100);
  EXPECT_EQ(velmora::runtime::convergence_criterion(1e-4, 6, 2), 1e-4);
  EXPECT_TRUE(std::isnan(velmora::runtime::convergence_criterion(kNaN, 6, 2)));
}

TEST(BootstrapCount, RoundsAndClamps) {
  // Halves round up, so 2.5 gives 3 and not the even 2. The result is held within 0 to 65535, and
  // NaN counts as no samples.
  const std::pair<double, int> cases[] = {{0, 0},       {100, 100},       {99.5, 100},  {99.4, 99},
                                          {-5, 0},      {65535, 65535},   {65536, 65535},
                                          {1e9, 65535}, {kNaN, 0},        {2.5, 3}};
  for (auto [B, est] : cases) EXPECT_EQ(velmora::runtime::bootstrap_count(B), est) << B;
}

TEST(RunPaths, ModelNameResultAndProgressPaths) {
  ArrayHolder<char> dirp, none, name, bad;
  set_text(dirp, "/project/timer");
  resize_2d(none.get(), 1, 0);
  set_text(name, "Model A");
  // The slash, the backslash and the newline each become an underscore. The dots may stay, because
  // without a separator they are only part of a file name.
  set_text(bad, "../x\\y\n");
  EXPECT_EQ(velmora::runtime::model_name(none), "M01");
  EXPECT_EQ(velmora::runtime::model_name(name), "Model A");
  EXPECT_EQ(velmora::runtime::result_base_path(dirp, "M01"), "/project/timer/Result_initial_M01");
  EXPECT_EQ(velmora::runtime::result_base_path(none, "M01"), "");
  // A name never leads the path out of the timer folder.
  EXPECT_EQ(velmora::runtime::result_base_path(dirp, velmora::runtime::model_name(bad)), "/project/timer/Result_initial_.._x_y_");
  EXPECT_EQ(velmora::runtime::progress_path(dirp), "/project/timer/Timer.txt");
  // Without a folder the progress file falls back to a bare relative name, whereas the result base
  // becomes empty, which writes no report files.
  EXPECT_EQ(velmora::runtime::progress_path(none), "Timer.txt");
}

TEST(ListwiseDeletion, DropsIncompleteRowsOfDataAndGroups) {
  ArrayHolder<double> Z, G, Zo, Go;
  // Rows 2 and 4 hold the missing code; row 3 holds a NaN, which is a value.
  set_matrix(Z, 4, 2, {1, -9999, kNaN, 4, 5, 6, 7, -9999});
  // Read by rows, the data are (1, 5), (-9999, 6), (NaN, 7) and (4, -9999). Rows 1 and 3 survive,
  // and both carry group code 3.
  set_matrix(G, 4, 1, {3, 1, 3, 2});
  velmora::runtime::listwise_delete(Z, G, -9999, Zo, Go);
  ASSERT_EQ(rows(Zo.get()), 2);
  EXPECT_EQ(elem(Zo.get(), 1, 1), 1);
  EXPECT_TRUE(std::isnan(elem(Zo.get(), 2, 1)));
  EXPECT_EQ(elem(Zo.get(), 2, 2), 7);
  ASSERT_EQ(rows(Go.get()), 2);
  EXPECT_EQ(elem(Go.get(), 1, 1), 3);
  EXPECT_EQ(elem(Go.get(), 2, 1), 3);

  // With NaN as the missing code the roles swap: only row 3 goes and -9999 is an ordinary value,
  // so the last group code kept is row 4's.
  velmora::runtime::listwise_delete(Z, G, kNaN, Zo, Go);
  ASSERT_EQ(rows(Zo.get()), 3);
  EXPECT_EQ(elem(Zo.get(), 2, 1), -9999);
  EXPECT_EQ(elem(Go.get(), 3, 1), 2);

  // Without a grouping variable G stays as it came.
  ArrayHolder<double> none;
  resize_2d(none.get(), 0, 1);
  // Go still holds three rows from the call before, so this also shows that the output is reshaped
  // and not left over.
  velmora::runtime::listwise_delete(Z, none, -9999, Zo, Go);
  EXPECT_EQ(rows(Go.get()), 0);
  EXPECT_EQ(cols(Go.get()), 1);
}

TEST(ParameterCount, EachEqualityLabelCountsOnceUpToTheLargest) {
  ArrayHolder<double> T, Wp;
  // Five free entries, two of them tied by label 1 (0.5 block), one labelled 2.
  set_matrix(T, 5, 5,
             {1, 0, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1});
  set_matrix(Wp, 4, 2, {99, 99, 0, 0, 0, 0, 99, 99});
  // The three diagonal ones of T, the label numbers up to 2, and the four weights marked 99. The
  // tied 0.5 entries add nothing of their own; the second call passes no labels and loses just the
  // 2.
  EXPECT_EQ(velmora::runtime::parameter_count(T, 3, 2, Wp), 3 + 2 + 4);
  EXPECT_EQ(velmora::runtime::parameter_count(T, 0, 0, Wp), 3 + 4);
}

// Two groups (codes 2 and 1 interleaved), J = 6, P = 2: indicators 1-3 form
// component 1, 4-6 component 2; component 1 has loadings labelled 1, 1 and
// one free loading, component 2 is canonical; one free path 1 -> 2.
class SetUpOfTwoGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records must be allocated before their arrays are created, and TearDown frees them after
    // each test.
    vb::mg_alloc_records(&rec);
    vb::mg_create_record_arrays(&rec);
    std::vector<double> Z(60), G(10);
    // 7919 leaves 2 when divided by 13, so a column takes ten different values between 0 and 12.
    // No column is constant and none holds the missing code.
    for (int k = 0; k < 60; ++k) Z[size_t(k)] = (k * 7919) % 13;
    // The first data row has code 2 and the second code 1, so the order of groups by code differs
    // from the order of rows.
    for (int r = 0; r < 10; ++r) G[size_t(r)] = r % 2 ? 1 : 2;
    set_matrix(in.Z, 10, 6, Z);
    set_matrix(in.G, 10, 1, G);
    set_matrix(in.W, 6, 2, {99, 99, 99, 0, 0, 0, 0, 0, 0, 99, 99, 99});
    // Each pair of numbers is one indicator's loadings on components 1 and 2. The 99s on component
    // 2 are there to be cleared, because its Loadtype is 0.
    set_matrix(in.C, 2, 6, {1, 0, 1, 0, 99, 0, 0, 99, 0, 99, 0, 99});
    set_matrix(in.B, 2, 2, {0, 0, 99, 0});
    set_matrix(in.Loadtype, 1, 2, {1, 0});
    set_matrix(in.Vartype, 1, 6, {0, 0, 0, 0, 0, 0});
    set_matrix(in.loc_scale, 1, 2, {0, 0});
    set_text(in.dirp, "");
    resize_2d(in.dirp.get(), 1, 0);
    resize_2d(in.nmdl.get(), 1, 0);
    in.nbt = 99.6;
    in.itmax = 100;
    in.ceps = 100.0001;
    in.moption = 0;
    in.missing_value = -9999;
  }
  void TearDown() override { vb::mg_free_records(&rec); }
  vb::MgInputs in;
  vb::MgRecords rec;
  vb::MgRunState run;
};

TEST_F(SetUpOfTwoGroups, ModelTablesAndCounts) {
  vb::mg_setup_run(in, rec, run);
  ASSERT_EQ(run.C, 2);
  EXPECT_EQ(run.group_codes[0], 1);
  EXPECT_EQ(run.N, 10);
  EXPECT_EQ(run.ceps, (100.0001 - 100) * 8);
  // One count: rounded, it sizes the series and the loop.
  EXPECT_EQ(run.est, 100);
  EXPECT_EQ(element_count(run.FIT_series.get()), 100);
  EXPECT_EQ(rows(run.W_replicates.get()), 100);
  // The shared record holds one sample per column, while the replicates of the run state hold one
  // per row.
  EXPECT_EQ(cols(rec.etc->MatW), 100);
  EXPECT_EQ(element_count(rec.etc->FIT_series), 0);  // no shared bootstrap
  // The canonical component's loading row is cleared.
  for (int32_t j = 1; j <= 6; ++j) EXPECT_EQ(elem(run.C_pattern.get(), 2, j), 0);
  // These counts are for one group: three loadings, all of component 1, six weights and one path.
  EXPECT_EQ(run.KL, 3);
  EXPECT_EQ(run.KW, 6);
  EXPECT_EQ(run.KB, 1);
  // Free: one loading and one path per group; label 1 ties four loadings
  // and counts once; twelve weights.
  EXPECT_EQ(run.parameter_count, 2 + 2 + 1 + 12);
  // The set-up puts the count in the run state only; the record still reads zero at this point.
  EXPECT_EQ(rec.ini->parameter_count, 0);
  // Two groups with three loadings each give six rows. HTMT has one component pair per group and
  // so two rows.
  EXPECT_EQ(rows(rec.table->C), 6);
  EXPECT_EQ(cols(rec.table->C), 7);
  EXPECT_EQ(rows(rec.table->HTMT), 2);
  // Loading labels in the orientation of C: [group, component, indicator].
  EXPECT_EQ(rows(run.labels_C.get()), 6);
  // Row 4 opens the second group's labels, since each group fills three rows.
  EXPECT_EQ(elem(run.labels_C.get(), 4, 1), 2);
  EXPECT_EQ(elem(run.labels_C.get(), 3, 2), 1);
  EXPECT_EQ(elem(run.labels_C.get(), 3, 3), 3);
  // Default names and paths.
  EXPECT_EQ(in.indicator_names, (vb::MgNameList{"z1", "z2", "z3", "z4", "z5", "z6"}));
  EXPECT_EQ(in.component_names, (vb::MgNameList{"r1", "r2"}));
  EXPECT_EQ(run.model_name, "M01");
  EXPECT_EQ(run.result_base_path, "");
  // Equal starts: every free weight and parameter starts at 1.0, in both groups.
  EXPECT_EQ(elem(run.start_W.get(), 6 + 4, 2 + 2), 1.0);
  EXPECT_EQ(elem(run.start_A.get(), 3, 6 + 2), 1.0);
  EXPECT_EQ(elem(run.start_A.get(), 1, 1), 1.0);  // label 1 keeps its label value
  // A group spans eight columns here, six for indicators and two for components. Row 7 is the
  // first indicator of group 2, with 1.0 both in its own column and in that of component 1.
  EXPECT_EQ(elem(run.ext_start_W.get(), 7, 8 + 1), 1.0);
  EXPECT_EQ(elem(run.ext_start_W.get(), 7, 8 + 7), 1.0);
  EXPECT_EQ(element_count(run.pair_mask.get()), 16);
  EXPECT_EQ(elem(run.pair_mask.get(), 2, 1) != 0, true);
  // Row 3 belongs to group 2 and column 2 to group 1; components of different groups never form a
  // pair.
  EXPECT_EQ(elem(run.pair_mask.get(), 3, 2), 0);
  // Pair positions follow the mask: (2, 1) of group 1, (4, 3) of group 2.
  ASSERT_EQ(element_count(run.pos_CORF.get()), 2);
  EXPECT_EQ(run.pos_CORF->data[0], 2);
  // Positions count from 1 down the columns: (4, 3) in a matrix of four rows is 2 * 4 + 4 = 12.
  EXPECT_EQ(run.pos_CORF->data[1], 2 * 4 + 4);
  // Grouped rows: group 1 (code 1) first, each group's rows in data order.
  EXPECT_EQ(elem(run.row_order.get(), 1), 2);
  EXPECT_EQ(elem(run.row_order.get(), 6), 1);
}

TEST_F(SetUpOfTwoGroups, RandomStartsDifferBetweenGroups) {
  in.ini_flag = 1;
  vb::mg_setup_run(in, rec, run);
  // Both cells are the weight of indicator 1 on component 1, in group 1 and in group 2.
  const double g1 = elem(run.start_W.get(), 1, 1), g2 = elem(run.start_W.get(), 7, 3);
  EXPECT_GT(g1, 0);
  EXPECT_LT(g1, 1);
  EXPECT_NE(g1, g2);
}

TEST_F(SetUpOfTwoGroups, ModeFromTheStoredSampleSlots) {
  struct Case {
    int32_t k;
    bool store, reuse, share;
    int est;
  };
  for (const Case& c : {Case{0, false, false, false, 100}, Case{1, true, false, true, 100},
                        Case{5, true, false, true, 100}, Case{150, false, true, true, 150}}) {
    // Each case gets its own records and run state, so array sizes from the case before cannot
    // satisfy the checks below.
    vb::MgRecords r;
    vb::mg_alloc_records(&r);
    vb::mg_create_record_arrays(&r);
    vb::MgRunState s;
    const int32_t k = c.k >= 10 ? c.k : 0;
    std::vector<double> slices(size_t(10) * 12 * k, 0.0), counts(size_t(k), 3.0), groups(size_t(2) * k, 1.5);
    const int32_t size3[3] = {10, 12, c.k}, count_size[2] = {k, 1}, group_size[2] = {2, k};
    velmora::runtime::copy_matrix(slices.data(), size3, 3, in.boot_samples);
    // The mode is read from the third size alone, so an array of 0 x 0 x k carries it without
    // holding any element.
    if (c.k < 10) resize_3d(in.boot_samples.get(), 0, 0, c.k);
    velmora::runtime::copy_matrix(slices.data(), size3, 3, in.boot_samples_raw);
    velmora::runtime::copy_matrix(slices.data(), size3, 3, in.oob_samples);
    velmora::runtime::copy_matrix(counts.data(), count_size, 2, in.oob_count);
    velmora::runtime::copy_matrix(groups.data(), group_size, 2, in.oob_group_counts);
    vb::mg_setup_run(in, r, s);
    SCOPED_TRACE(c.k);
    EXPECT_EQ(s.store_samples, c.store);
    EXPECT_EQ(s.reuse_samples, c.reuse);
    EXPECT_EQ(s.share_series, c.share);
    EXPECT_EQ(s.est, c.est);
    // The shared series is sized both for storing and for reusing, but space for samples is made
    // only when storing: 10 rows by 12 columns (two groups of six indicators) for each sample.
    EXPECT_EQ(element_count(r.etc->FIT_series), c.share ? c.est : 0);
    EXPECT_EQ(element_count(r.etc->boot_samples), c.store ? int64_t(10) * 12 * c.est : 0);
    vb::mg_free_records(&r);
  }
}

// The set-up's buffers grow with the bootstrap count: the observed sample's
// clock starts after them, as the progress file says the estimation begins.
TEST_F(SetUpOfTwoGroups, TheObservedSampleIsTimedFromTheEndOfTheSetUp) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora_setup_clock_" + std::to_string(std::rand()));
  fs::create_directories(dir);
  set_text(in.dirp, dir.string());
  in.progress_mode = 1;
  if (!engine_state().initialized) initialize_engine();
  // A negative start time serves as a marker: it survives only if the set-up leaves the clock
  // alone.
  engine_state().timer_start_seconds = -1;
  vb::mg_setup_run(in, rec, run);
  EXPECT_EQ(engine_state().timer_start_seconds, -1) << "the set-up starts no clock";

  struct Seen {
    std::string path, text;
    double start = -1;
  } seen{(dir / "Timer.txt").string()};
  vb::MgRecords whole;
  vb::mg_alloc_records(&whole);
  vb::mg_create_record_arrays(&whole);
  vb::MgRunState wholeRun;
  vb::MgLoopHooks hooks;
  hooks.context = &seen;
  // The lambda captures nothing and reaches `seen` through the context pointer, so `seen` must
  // outlive the call to mg_run.
  hooks.checkpoint = [](void* context, const char* mark) {
    if (std::string(mark) != "002\n") return;  // after the set-up, before the observed sample
    auto* s = static_cast<Seen*>(context);
    std::ifstream f(s->path, std::ios::binary);
    s->text.assign(std::istreambuf_iterator<char>(f), {});
    // The file and the clock are read while the run is stopped at this mark, because later steps
    // may change both.
    s->start = engine_state().timer_start_seconds;
  };
  vb::mg_run(in, whole, wholeRun, hooks);
  EXPECT_EQ(seen.text, "Estimating the original sample ...\n");
  // `start` begins at -1, so this also fails if the mark is never reached.
  EXPECT_GE(seen.start, 0) << "the clock runs from the end of the set-up";
  vb::mg_free_records(&whole);
  fs::remove_all(dir);
}

}  // namespace
