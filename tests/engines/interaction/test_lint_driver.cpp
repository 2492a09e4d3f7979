// The interaction run up to the end of its sample loop: the input copy, the
// set-up rules, the refused inputs, the choice of the path penalty, the stop
// rule, stored and reused samples and the threads of the sample runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/run_rules.h>
#include <velmora/runtime/linalg/products.h>
#include <velmora/runtime/stats/reductions.h>

#include "lint_als.h"
#include "lint_driver_fixture.h"
#include "lint_labels.h"
#include "lint_setup.h"
#include "mg_fit.h"

namespace {

using namespace velmora::testing;

// Equal index and equal state words mean that both streams continue with the same numbers. Tests
// compare a copy taken before a run with the state after it to show that nothing was drawn.
bool same_stream(const RandomState& a, const RandomState& b) {
  return a.index == b.index && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

// ---- input copy ------------------------------------------------------------------

TEST(LintInputCopy, GridPairsAndNames) {
  const double Z[6] = {1, 2, 3, 4, 5, 6}, W[3] = {99, 99, 99}, C[3] = {99, 99, 99}, B[4] = {0, 0, 0, 0};
  const double IA[2] = {1, 1}, one[1] = {1};
  // Each null pointer in the call below is paired with a size that contains a 0, so there are no
  // elements to read behind it.
  const int32_t Z_size[2] = {2, 3}, G_size[2] = {0, 1}, W_size[2] = {3, 1}, C_size[2] = {1, 3},
                B_size[2] = {2, 2}, IA_size[2] = {1, 2}, L_size[2] = {1, 1}, grid_size[2] = {1, 0},
                dirp_size[2] = {1, 5}, nmdl_size[2] = {1, 0}, nz_size[2] = {1, 3}, nr_size[2] = {1, 2},
                s3[3] = {0, 0, 0}, s2[2] = {0, 0};
  // Blank-separated lists with a trailing blank, which must not produce an empty last name. They
  // are arrays rather than literals because the splitting works in place.
  char nz[] = "ab abcdef cd ", nr[] = "eta xi ";
  vi::LintInputs in;
  vi::lint_unpack_inputs(Z, Z_size, nullptr, G_size, W, W_size, C, C_size, B, B_size, IA, IA_size, one,
                         L_size, nullptr, grid_size, one, L_size, 100, 50, 1e-6, 0, -9999, 2, 0, 0, 4,
                         "timer", dirp_size, "", nmdl_size, nz, nz_size, nr, nr_size, nullptr, s3, nullptr,
                         s3, nullptr, s3, nullptr, s2, nullptr, s2, &in);
  EXPECT_EQ(values(in.IA), (std::vector<double>{1, 1}));
  // An empty grid stands for {0} from here on.
  EXPECT_EQ(cols(in.lambda_B_grid.get()), 1);
  EXPECT_EQ(values(in.lambda_B_grid), std::vector<double>{0});
  EXPECT_EQ(in.lnorm, 2);
  EXPECT_EQ(in.nfold, 4);
  EXPECT_EQ(element_count(in.Vartype.get()), 0);
  EXPECT_EQ(in.indicator_names, (std::vector<std::string>{"ab", "abcdef", "cd"}));
  // The component names are split in place, as the indicator names are.
  EXPECT_EQ(in.component_names, (std::vector<std::string>{"eta", "xi"}));
  EXPECT_EQ(text(in.dirp), "timer");
  EXPECT_EQ(model_name(in.nmdl), "M01");
}

TEST(LintLabels, TermsNameTheirComponents) {
  EXPECT_EQ(vi::lint_term_label(1, 2), "r1 x r2");
  // Component numbers are rounded and held to the 16-bit signed range: 2.5 becomes 3, 40000
  // becomes 32767, -40000 becomes -32768, and NaN becomes 0.
  EXPECT_EQ(vi::lint_term_label(2.5, 40000), "r3 x r32767");
  EXPECT_EQ(vi::lint_term_label(kNaN, -40000), "r0 x r-32768");
  LintRun r;
  vi::lint_setup_run(r.in, r.rec, r.run);
  EXPECT_EQ(r.run.labels, (std::vector<std::string>{"r1", "r2", "r3", "r1 x r2"}));
  // Names given label the components and terms, as the other engines' reports do;
  // a term without a name of its own is named by its components.
  struct Case {
    std::vector<std::string> given, labels;
  };
  // The default model has three components and the term 1 x 2. With three names the term is joined
  // from two of them, a fourth name replaces that, and with the first name alone the term falls
  // back to r1 x r2 instead of mixing eta with r2.
  const Case cases[] = {{{"eta", "xi", "zeta"}, {"eta", "xi", "zeta", "eta x xi"}},
                        {{"eta", "xi", "zeta", "EtaXi"}, {"eta", "xi", "zeta", "EtaXi"}},
                        {{"eta"}, {"eta", "r2", "r3", "r1 x r2"}}};
  for (const Case& c : cases) {
    LintRun named;
    named.in.component_names = c.given;
    vi::lint_setup_run(named.in, named.rec, named.run);
    EXPECT_EQ(named.run.labels, c.labels);
  }
  // Without given names the indicators are numbered, z9 being the last of nine.
  EXPECT_EQ(r.in.indicator_names.size(), 9u);
  EXPECT_EQ(r.in.indicator_names[8], "z9");
}

// ---- set-up ---------------------------------------------------------------------

struct SetupCase {
  const char* name;
  double nbt = 100, moption = 0, ceps = 1e-8;
  // Third dimension of the sample arrays handed in: 0 for none, 1 for an empty array that asks for
  // storing, and a larger count for samples to be reused.
  int32_t shared_k = 0;
  bool two_components = false;
  // Number of samples the run is expected to settle on, which can differ from nbt.
  int want_est = 100;
  double want_ceps = 1e-8;
  bool store = false, reuse = false;
};

TEST(LintSetup, ToleranceCountAndSharingMode) {
  // The sample count is rounded and held between 0 and 65535, so 65536 gives 65535, -3 gives 0 and
  // 10.5 gives 11. Stored samples override it: 250 of them win over an nbt of 100. A store request
  // under moption 2 is not honoured. A tolerance of exactly 100 is kept, while 100.25 is replaced.
  const SetupCase cases[] = {
      {"store request", 100, 0, 1e-8, 1, false, 100, 1e-8, true, false},
      {"store request, moption 2", 100, 2, 1e-8, 1, false, 100, 1e-8, false, false},
      {"250 stored samples", 100, 0, 1e-8, 250, false, 250, 1e-8, false, true},
      {"nbt 65536", 65536, 0, 1e-8, 0, false, 65535, 1e-8},
      {"nbt -3", -3, 0, 1e-8, 0, false, 0, 1e-8},
      {"nbt 10.5 rounds away", 10.5, 0, 1e-8, 0, false, 11, 1e-8},
      {"ceps 100 stays", 100, 0, 100, 0, false, 100, 100},
      {"ceps 100.25, J = 6, P = 2", 100, 0, 100.25, 0, true, 100, 2.0},
  };
  for (const SetupCase& c : cases) {
    LintModel m;
    if (c.two_components) {
      m.P = 2;
      // With two components the product term is number 3, so the path 3 to 2 leads from the term.
      m.paths = {{1, 2}, {3, 2}};
    }
    LintRun r(m, c.nbt, 300, c.ceps);
    const int32_t N = m.N, J = m.J();
    // Reuse needs the samples, the out-of-bag samples and their counts together. The smaller
    // values give an array without elements, whose third dimension alone carries the request.
    if (c.shared_k >= 10) {
      put(r.in.boot_samples, {N, J, c.shared_k}, std::vector<double>(size_t(N) * J * c.shared_k, 0));
      put(r.in.oob_samples, {N, J, c.shared_k}, std::vector<double>(size_t(N) * J * c.shared_k, 0));
      put(r.in.oob_count, {c.shared_k, 1}, std::vector<double>(size_t(c.shared_k), 0));
    } else {
      put(r.in.boot_samples, {0, 0, c.shared_k}, {});
    }
    r.in.moption = c.moption;
    vi::lint_setup_run(r.in, r.rec, r.run);
    EXPECT_DOUBLE_EQ(r.run.ceps, c.want_ceps) << c.name;
    EXPECT_EQ(r.run.est, c.want_est) << c.name;
    EXPECT_EQ(r.run.store_samples, c.store) << c.name;
    EXPECT_EQ(r.run.reuse_samples, c.reuse) << c.name;
    // Storing and reusing exclude each other in these cases, and either one turns sharing on.
    EXPECT_EQ(r.run.share_series, c.store || c.reuse) << c.name;
    // One count sizes every series and store.
    EXPECT_EQ(rows(r.run.W_replicates.get()), c.want_est) << c.name;
    EXPECT_EQ(element_count(r.run.OPE_series.get()), c.want_est) << c.name;
    EXPECT_EQ(cols(r.rec.etc.MatW), c.want_est) << c.name;
    EXPECT_EQ(r.rec.etc.boot_samples_z->size[2], c.store ? c.want_est : 0) << c.name;
  }
}

TEST(LintSetup, ListwiseDeletionByTheMissingCode) {
  for (const double code : {-9999.0, kNaN}) {
    LintRun r;
    r.in.moption = 1;
    r.in.missing_value = code;
    // Row 3 holds the number -9999 and row 5 a NaN. Whichever of them is the missing code removes
    // its own row, and the other stays in the data as an ordinary value.
    elem(r.in.Z.get(), 3, 1) = -9999;
    elem(r.in.Z.get(), 5, 2) = kNaN;
    vi::lint_setup_run(r.in, r.rec, r.run);
    // Only the cells that hold the code remove their row.
    EXPECT_EQ(r.run.N, 99) << code;
    EXPECT_EQ(rows(r.run.grouped_data.get()), 99) << code;
    // 99 rows of 9 indicators, 891 cells.
    EXPECT_EQ(r.run.d0, 99.0 * 9) << code;
    // With the code -9999 row 3 goes and the NaN of row 5 moves up to row 4; with the code NaN row
    // 5 goes and row 3 keeps its place.
    const double kept = code == -9999 ? elem(r.run.grouped_data.get(), 4, 2) : elem(r.run.grouped_data.get(), 3, 1);
    EXPECT_TRUE(code == -9999 ? std::isnan(kept) : kept == -9999) << code;
  }
}

// J = 3: two indicators of component 1, one of component 2, the term 1 x 2.
LintModel small_model() {
  // The callers replace Z, W and C to get down to three indicators, because per = 2 gives both
  // components two.
  LintModel m;
  m.P = 2;
  m.per = 2;
  m.paths = {{1, 2}, {3, 2}};
  return m;
}

TEST(LintSetup, RandomStartsDrawWeightsThenLoadingsAndPaths) {
  LintModel m = small_model();
  LintRun r(m);
  const std::vector<double> z = values(r.in.Z);
  // Values are stored column after column, so the first 3 N of them are the first three
  // indicators.
  put(r.in.Z, {m.N, 3}, std::vector<double>(z.begin(), z.begin() + m.N * 3));
  // 99 marks a free entry. Read by columns, indicators 1 and 2 belong to component 1 and indicator
  // 3 to component 2.
  put(r.in.W, {3, 2}, {99, 99, 0, 0, 0, 99});
  put(r.in.C, {2, 3}, {99, 0, 99, 0, 0, 99});
  r.in.ini_flag = 1;
  // The engine has to be set up before the stream is copied, otherwise the copy would hold a state
  // from before the initialization.
  if (!engine_state().initialized) initialize_engine();
  const RandomState before = engine_state().random;
  vi::lint_setup_run(r.in, r.rec, r.run);
  // Puts the stream back to where set-up found it, so that the two calls below draw the same
  // numbers again: 3 for the weights, then 5 for the loadings and paths.
  engine_state().random = before;
  ArrayHolder<double> first(1), second(1);
  uniform_column(3, first);
  uniform_column(5, second);
  EXPECT_EQ(elem(r.run.start_W.get(), 1, 1), first->data[0]);
  EXPECT_EQ(elem(r.run.start_W.get(), 2, 1), first->data[1]);
  EXPECT_EQ(elem(r.run.start_W.get(), 3, 2), first->data[2]);
  // A (3 x 6): loadings (1,1), (1,2), (2,3), then the paths 1 -> 2 and term -> 2.
  const DynArrayF64* A = r.run.start_A;
  // Columns 1 to 3 of A belong to the indicators and column 3 + k to component k, so paths into
  // component 2 stand in column 5. Row 3 is the product term.
  const double want[5] = {elem(A, 1, 1), elem(A, 1, 2), elem(A, 2, 3), elem(A, 1, 5), elem(A, 3, 5)};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(want[k], second->data[k]) << k;
  // The extended weights use the same column layout: the weight of indicator 3 for component 2
  // lies in column 3 + 2 = 5.
  EXPECT_EQ(elem(r.run.ext_start_W.get(), 3, 5), first->data[2]);
}

TEST(LintSetup, EqualityLabelsAndParameterCount) {
  LintModel m = small_model();
  LintRun r(m);
  const std::vector<double> z = values(r.in.Z);
  put(r.in.Z, {m.N, 3}, std::vector<double>(z.begin(), z.begin() + m.N * 3));
  put(r.in.W, {3, 2}, {99, 99, 0, 0, 0, 99});
  // The two loadings of component 1 share the label 1; one free loading
  // and two free paths.
  put(r.in.C, {2, 3}, {1, 0, 1, 0, 0, 99});
  vi::lint_setup_run(r.in, r.rec, r.run);
  const DynArrayF64* E = r.run.parameter_matrix;
  ASSERT_EQ(rows(E), 5);
  // The two loadings with one label are tied by averaging, hence 1/2 in each cell of their 2 x 2
  // block. A free coefficient keeps a 1 on the diagonal.
  EXPECT_EQ(elem(E, 1, 1), 0.5);
  EXPECT_EQ(elem(E, 2, 1), 0.5);
  EXPECT_EQ(elem(E, 2, 2), 0.5);
  EXPECT_EQ(elem(E, 5, 5), 1);
  // Three weights, three free coefficients and one for the shared label, however many loadings
  // carry it.
  EXPECT_EQ(r.run.parameter_count, 3 + 3 + 1);
  EXPECT_EQ(r.rec.ini.parameter_count, 7);
  // The label keeps its value as the start of its loadings.
  EXPECT_EQ(elem(r.run.start_A.get(), 1, 1), 1);
  // Subscripts as engine_basic's report reads them: loadings [group,
  // component, indicator], paths [group, from, to], sources ascending.
  EXPECT_EQ(values(r.run.labels_C), (std::vector<double>{1, 1, 1, 1, 1, 2, 1, 2, 3}));
  EXPECT_EQ(values(r.run.labels_B), (std::vector<double>{1, 1, 1, 3, 2, 2}));
}

TEST(LintSetup, LoadtypeZeroClearsItsLoadings) {
  LintRun r;
  // Component 3 gives up its three loadings, so 6 of 9 remain and the last indicator has none.
  put(r.in.Loadtype, {1, 3}, {1, 1, 0});
  vi::lint_setup_run(r.in, r.rec, r.run);
  EXPECT_EQ(r.run.KL, 6);
  EXPECT_EQ(rows(r.run.labels_C.get()), 6);
  EXPECT_TRUE(r.run.no_loading->data[8]);
  EXPECT_FALSE(r.run.no_loading->data[0]);
  // No path enters components 1 and 2 and the term.
  EXPECT_EQ((std::vector<uint8_t>(r.run.no_incoming->data, r.run.no_incoming->data + 4)),
            (std::vector<uint8_t>{1, 1, 0, 1}));
  EXPECT_EQ(rows(r.run.incidence.get()), 3);
  EXPECT_EQ(cols(r.run.incidence.get()), 4);
  EXPECT_EQ(rows(r.rec.ini.B), 4);
  EXPECT_EQ(rows(r.rec.ini.C), 3);
  EXPECT_EQ(rows(r.rec.table.CORF), 6);
  EXPECT_EQ(rows(r.rec.table.HTMT), 3);
}

// ---- refusals ----------------------------------------------------------------------

struct Refusal {
  const char* name;
  // Spoils one input of an otherwise valid run before it starts. The lambdas below capture
  // nothing, which lets them convert to this plain function pointer.
  void (*change)(vi::LintInputs*);
};

TEST(LintSetup, RefusedInputsEstimateNothing) {
  const Refusal cases[] = {
      {"two groups",
       [](vi::LintInputs* in) {
         std::vector<double> G(100);
         for (int r = 0; r < 100; ++r) G[size_t(r)] = r % 2 + 1;
         put(in->G, {100, 1}, G);
       }},
      {"a term of component 0", [](vi::LintInputs* in) { in->IA->data[0] = 0; }},
      {"a term of component P + 1", [](vi::LintInputs* in) { in->IA->data[1] = 4; }},
      {"B one row short",
       [](vi::LintInputs* in) { put(in->B, {3, 4}, std::vector<double>(12, 0)); }},
      {"no row left",
       [](vi::LintInputs* in) {
         in->moption = 1;
         // Puts one missing code into each of the 100 rows, moving through columns 1 to 9, so
         // listwise deletion leaves nothing. Row 8 gets it in column 9, row 9 in column 1.
         for (int32_t r = 1; r <= 100; ++r) elem(in->Z.get(), r, 1 + r % 9) = -9999;
       }},
  };
  if (!engine_state().initialized) initialize_engine();
  for (const Refusal& c : cases) {
    LintRun r;
    // Random starts would draw from the stream, so an unchanged stream at the end shows that the
    // refusal comes before any draw.
    r.in.ini_flag = 1;
    c.change(&r.in);
    const RandomState before = engine_state().random;
    ::testing::internal::CaptureStdout();
    r.go();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A refusal prints exactly one line, counted by its newline.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
    EXPECT_TRUE(r.run.refused) << c.name;
    EXPECT_FALSE(r.rec.ini.converged) << c.name;
    // The record reads as not estimated: NaN for the scalars and arrays without elements, rather
    // than zeros that could pass for results.
    EXPECT_TRUE(std::isnan(r.rec.ini.iterations) && std::isnan(r.rec.ini.FIT)) << c.name;
    EXPECT_EQ(element_count(r.rec.ini.R2M), 0) << c.name;
    EXPECT_EQ(element_count(r.rec.ini.W), 0) << c.name;
    EXPECT_TRUE(same_stream(before, engine_state().random)) << c.name;
  }
}

// ---- the loop ----------------------------------------------------------------------

TEST(LintLoop, WithoutPenaltyNothingIsCrossValidated) {
  // Both values of lnorm mean no path penalty, so even a grid of three values leads to no fits for
  // a choice.
  for (const double lnorm : {0.0, 3.0}) {
    LintRun r;
    r.in.lnorm = lnorm;
    put(r.in.lambda_B_grid, {1, 3}, {0, 0.1, 0.2});
    r.go();
    const double* c = r.rec.ini.cv_choice;
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0);
    EXPECT_TRUE(std::isnan(c[3]) && std::isnan(c[4]));
    // No penalty is expressed by an empty penalty type.
    EXPECT_EQ(r.run.penalty_size[0], 0);
    // The table keeps its set-up contents.
    ASSERT_EQ(rows(r.rec.ini.cv_table.get()), 3);
    EXPECT_TRUE(std::isnan(r.rec.ini.cv_table->data[0]));
    EXPECT_TRUE(r.rec.ini.converged);
  }
}

TEST(LintLoop, SeveralGridValuesAreCrossValidated) {
  LintRun r;
  r.in.lnorm = 2;
  put(r.in.lambda_B_grid, {1, 3}, {0, 0.05, 0.5});
  r.go();
  const vi::LintIniRecord& ini = r.rec.ini;
  ASSERT_EQ(rows(ini.cv_table.get()), 3);
  // The chosen row counts from 1, as elem does, so it can index the table directly. Columns 3 and
  // 4 hold the penalty and its error.
  const double row = ini.cv_choice[4];
  ASSERT_TRUE(row >= 1 && row <= 3);
  EXPECT_EQ(ini.cv_choice[3], elem(ini.cv_table.get(), int32_t(row), 4));
  EXPECT_EQ(ini.cv_choice[2], elem(ini.cv_table.get(), int32_t(row), 3));
  // The chosen value has to reach the state from which the later fits take their penalty.
  EXPECT_EQ(r.run.lambda_B, ini.cv_choice[2]);
}

// itmax 0: the observed sample is one pass that cannot converge, so the
// loop ends there whatever B is, without a draw.
TEST(LintLoop, NonConvergedObservedSampleDrawsNothing) {
  LintRun r(LintModel{}, 20, 0);
  if (!engine_state().initialized) initialize_engine();
  const RandomState before = engine_state().random;
  r.go();
  EXPECT_FALSE(r.rec.ini.converged);
  EXPECT_EQ(r.rec.ini.iterations, 1);
  EXPECT_TRUE(r.run.stop);
  EXPECT_TRUE(same_stream(before, engine_state().random));
  // The series keep the length of the 20 requested samples although none was run; their entries
  // stay 0.
  EXPECT_EQ(element_count(r.run.FIT_series.get()), 20);
  for (const DynArrayF64* s : {r.run.FIT_series.get(), r.run.OPE_series.get(), r.run.W_replicates.get(),
                               r.run.B_replicates.get(), r.run.HTMT_replicates.get()})
    EXPECT_TRUE(all_zero(s));
  // The quality block ran on the last estimates all the same.
  EXPECT_FALSE(std::isnan(r.rec.ini.FIT));
  EXPECT_FALSE(std::isnan(elem(r.rec.ini.AVE, 1, 1)));
}

// The ALS of sample b from the observed estimates, on the data it stored.
// X receives the sample.
void refit_sample(const LintRun& r, int32_t b, ArrayHolder<double>& W, ArrayHolder<double>& A,
                  ArrayHolder<double>& X) {
  // Repeats the fit of one bootstrap pass outside the run. Callers compare the result exactly or
  // almost so, which requires the same data, starting values, patterns, tolerance, iteration limit
  // and penalty as the pass itself.
  const vi::LintRunState& run = r.run;
  const vi::LintIniRecord& ini = r.rec.ini;
  ArrayHolder<double> V, F, e;
  const DynArrayF64* stored = r.rec.etc.boot_samples_z;
  const int64_t N = stored->size[0], J = stored->size[1];
  resize_2d(X.get(), N, J);
  // Samples lie one behind the other and b counts from 1: with 100 rows and 9 indicators sample 2
  // starts at element 900.
  for (int64_t k = 0; k < N * J; ++k) X->data[k] = stored->data[(b - 1) * N * J + k];
  put(W, {rows(ini.W), cols(ini.W)}, values(ini.W));
  // Rebuilds the A of the estimation from the reported loadings and paths. Loadings fill the first
  // J columns and paths the NP columns after them; the loading rows of product terms stay 0. With
  // J = 9 and NP = 4 the path 2 to 3 goes to (9 + 3 - 1) * 4 + 1 = 45.
  std::vector<double> a(size_t(run.NP) * run.T, 0);
  for (int32_t j = 1; j <= run.J; ++j)
    for (int32_t p = 1; p <= run.P; ++p) a[size_t(j - 1) * run.NP + p - 1] = elem(ini.C, p, j);
  for (int32_t k = 1; k <= run.NP; ++k)
    for (int32_t q = 1; q <= run.NP; ++q) a[size_t(run.J + k - 1) * run.NP + q - 1] = elem(ini.B, q, k);
  put(A, {run.NP, run.T}, a);
  // The run is const, so the fit works on a copy of the extended starting weights.
  put(V, {rows(run.ext_start_W.get()), cols(run.ext_start_W.get())}, values(run.ext_start_W));
  // The call has to deliver these values too, but the comparisons need just W and A.
  double f = 0, it = 0, dec = 0;
  vi::lint_als_interaction(X, run.block_W_pattern, run.stacked_A_pattern, W, A, V, run.layout, run.IA,
                           run.incidence, run.parameter_matrix, run.J, run.P, run.itmax, run.ceps,
                           &run.penalty_type, run.penalty_size, run.lambda_B, r.in.loc_scale, F, &f, e, &it,
                           &dec);
}

// For callers that have no use for the sample's data.
void refit_sample(const LintRun& r, int32_t b, ArrayHolder<double>& W, ArrayHolder<double>& A) {
  ArrayHolder<double> X;
  refit_sample(r, b, W, A, X);
}

// lnorm 1 with the grid {0.3}: no cross-validation, and every fit of the
// run, the stored bootstrap samples' included, uses 0.3.
TEST(LintLoop, OneGridValueServesEveryFitAndStoredSamplesAreTheFittedData) {
  LintRun r(LintModel{}, 10);
  r.in.lnorm = 1;
  put(r.in.lambda_B_grid, {1, 1}, {0.3});
  // An empty array with third dimension 1 asks the run to keep its samples, without which there
  // would be nothing to refit.
  put(r.in.boot_samples, {0, 0, 1}, {});
  r.go();
  const vi::LintIniRecord& ini = r.rec.ini;
  ASSERT_TRUE(ini.converged);
  ASSERT_TRUE(r.run.store_samples);
  // The single value is recorded as the choice, while its error stays NaN because no fold was
  // fitted.
  EXPECT_EQ(ini.cv_choice[2], 0.3);
  EXPECT_TRUE(std::isnan(ini.cv_choice[3]));
  ASSERT_EQ(rows(ini.cv_table.get()), 1);
  EXPECT_EQ(elem(ini.cv_table.get(), 1, 1), 0);
  EXPECT_EQ(elem(ini.cv_table.get(), 1, 2), 0);
  EXPECT_EQ(elem(ini.cv_table.get(), 1, 3), 0.3);
  EXPECT_TRUE(std::isnan(elem(ini.cv_table.get(), 1, 4)));
  const vi::LintEtcRecord& etc = r.rec.etc;
  EXPECT_EQ(etc.boot_samples_z->size[2], 10);
  for (int32_t b = 1; b <= 10; ++b) {
    ArrayHolder<double> W, A;
    refit_sample(r, b, W, A);
    // pos_W lists the places of the free weights in W, counted from 1 along the columns, and row b
    // of the replicates holds them in that order. Equality is exact, so the pass must start from
    // the observed estimates just as the refit does.
    for (int64_t m = 0; m < element_count(r.run.pos_W.get()); ++m)
      EXPECT_EQ(elem(r.run.W_replicates.get(), b, m + 1), W->data[r.run.pos_W->data[m] - 1]) << b;
    // With a single group its out-of-bag count is the count of the whole sample.
    EXPECT_EQ(elem(etc.oob_count, b, 1), elem(etc.oob_group_counts, 1, b));
  }
  EXPECT_FALSE(all_zero(r.run.OPE_series));
  EXPECT_FALSE(all_zero(r.run.HTMT_replicates));
}

// Components 1 and 2 leading into 3, with the given product terms, each of
// them leading into component 3 too.
LintModel model_with_terms(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  LintModel m;
  m.pairs = pairs;
  m.paths = {{1, 3}, {2, 3}};
  // Terms are numbered after the components: with P = 3 the pairs {1, 2} and {2, 3} become 4 and
  // 5, and both get a path into 3.
  for (int32_t t = 0; t < int32_t(pairs.size()); ++t) m.paths.push_back({m.P + t + 1, m.P});
  return m;
}

// A bootstrap pass takes GFI and SRMR from the moments of its z-scores: they
// agree, up to rounding, with what the fit forms from the rows of the stored
// sample and the refitted estimates alone, with and without product terms,
// and with a penalty that needs the scores' rows.
TEST(LintLoop, FitValuesOfAPassEqualThoseFormedFromItsSample) {
  struct Case { const char* name; std::vector<std::pair<int32_t, int32_t>> pairs; double lnorm, lambda; };
  const Case cases[] = {{"no terms", {}, 0, 0},
                        {"two terms under ridge", {{1, 2}, {2, 3}}, 2, 0.2},
                        {"one term under lasso", {{1, 2}}, 1, 0.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LintModel m = model_with_terms(c.pairs);
    LintRun r(m, 6);
    r.in.lnorm = c.lnorm;
    // A grid of one value fixes the penalty without cross-validation, so the run and the refit use
    // the same one.
    put(r.in.lambda_B_grid, {1, 1}, {c.lambda});
    put(r.in.boot_samples, {0, 0, 1}, {});
    r.go();
    ASSERT_TRUE(r.rec.ini.converged);
    const vi::LintRunState& run = r.run;
    for (int32_t b = 1; b <= 6; ++b) {
      ArrayHolder<double> W, A, X;
      refit_sample(r, b, W, A, X);
      // A new scratch for each sample, so that nothing computed for an earlier one can enter the
      // values compared.
      velmora::basic::MgFitScratch fresh;
      double gfi = 0, srmr = 0;
      velmora::basic::mg_fit_gfi_srmr(X, W, A, run.J, run.P, 1, run.row_ranges->data, run.row_ranges->size, &gfi,
                             &srmr, nullptr, fresh, velmora::basic::MgMomentDivisor::group_rows);
      // The tolerance is relative to the value, which leaves room for the different order of
      // summation and little else.
      EXPECT_NEAR(elem(run.GFI_series.get(), b, 1), gfi, 1e-13 * std::fabs(gfi)) << b;
      EXPECT_NEAR(elem(run.SRMR_series.get(), b, 1), srmr, 1e-13 * std::fabs(srmr)) << b;
      // Keeps the comparison from passing on two zeros.
      EXPECT_GT(srmr, 0.0);
    }
  }
}

// The observed sample's GFI, SRMR and residual correlations come from the
// estimation's Z'Z and its products with the components' weights, and its
// indicator correlations and their correlations with the components' scores
// from the same product: they agree with those summed over the rows, with
// and without product terms, and where two indicators are all but one
// (their residuals are left to the rows).
TEST(LintLoop, ObservedFitFromTheProductsAsFromTheRows) {
  struct Case { const char* name; std::vector<std::pair<int32_t, int32_t>> pairs; bool nearly_explained; };
  const Case cases[] = {{"no terms", {}, false}, {"two terms", {{1, 2}, {2, 3}}, false},
                        {"indicators their component all but explains", {{1, 2}}, true}};
  // An expected NaN has to be met by a NaN, since a comparison by distance fails for it; other
  // values may differ by 1e-13 in absolute terms.
  auto expect_close = [](double got, double want, const char* what, int64_t k) {
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << what << " " << k;
    else EXPECT_NEAR(got, want, 1e-13) << what << " " << k;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LintModel m = model_with_terms(c.pairs);
    LintRun r(m);
    // Makes indicators 2 and 3 equal to indicator 1 up to at most 3e-6, so that almost nothing is
    // left in their residuals. In row 1 indicator 2 gets 1e-6 * (2 - 3) = -1e-6.
    if (c.nearly_explained)
      for (int32_t i = 1; i <= m.N; ++i)
        for (int32_t j = 2; j <= 3; ++j) elem(r.in.Z.get(), i, j) = elem(r.in.Z.get(), i, 1) + 1e-6 * ((i * j) % 7 - 3);
    r.go();
    ASSERT_TRUE(r.rec.ini.converged);
    const vi::LintRunState& run = r.run;
    velmora::basic::MgFitScratch fresh;
    ArrayHolder<double> corr;
    double gfi = 0, srmr = 0;
    velmora::basic::mg_fit_gfi_srmr(run.est_data, run.Wb, run.Ab, run.J, run.P, 1, run.row_ranges->data,
                                    run.row_ranges->size, &gfi, &srmr, corr, fresh,
                                    velmora::basic::MgMomentDivisor::group_rows);
    expect_close(run.GFI, gfi, "GFI", 0);
    expect_close(run.SRMR, srmr, "SRMR", 0);
    // Fatal on purpose: the loop below indexes both arrays by the size of one.
    ASSERT_EQ(element_count(run.pass_residual_corr.get()), element_count(corr.get()));
    for (int64_t k = 0; k < element_count(corr.get()); ++k)
      expect_close(run.pass_residual_corr->data[k], corr->data[k], "residual correlation", k);
    ArrayHolder<double> R, ZF;
    column_correlations(run.grouped_data, R);
    // Z'F divided by the number of rows is a correlation when both sides have mean 0 and mean
    // square 1, which is how it is read below.
    matmul_tn(run.est_data, run.F, ZF);
    const vi::LintIniRecord& ini = r.rec.ini;
    for (int32_t i = 1; i <= run.J; ++i) {
      // Covers the part below the diagonal, where each pair of indicators occurs once.
      for (int32_t j = 1; j < i; ++j) expect_close(elem(ini.corr_corres, i, j), elem(R.get(), i, j), "correlation", i);
      for (int32_t p = 1; p <= run.P; ++p)
        expect_close(elem(ini.corZr, i, p), elem(ZF.get(), i, p) / double(m.N), "indicator-score correlation", i);
    }
  }
}

TEST(LintLoop, ReuseRunReadsTheStoredSamples) {
  LintRun first(LintModel{}, 12);
  put(first.in.boot_samples, {0, 0, 1}, {});
  first.go();
  ASSERT_TRUE(first.run.store_samples);
  const vi::LintEtcRecord& etc = first.rec.etc;
  // Asks for no samples of its own. The 12 expected below come from the third dimension of the
  // stored arrays.
  LintRun second(LintModel{}, 0);
  // The chain head's Etc 14, 15 and 12; the raw samples and the group
  // counts are never read.
  copy_matrix(etc.boot_samples_z->data, etc.boot_samples_z->size, 3, second.in.boot_samples);
  copy_matrix(etc.oob_samples_z->data, etc.oob_samples_z->size, 3, second.in.oob_samples);
  copy_matrix(etc.oob_count->data, etc.oob_count->size, 2, second.in.oob_count);
  const RandomState before = engine_state().random;
  second.go();
  ASSERT_TRUE(second.run.reuse_samples);
  EXPECT_EQ(second.run.est, 12);
  EXPECT_TRUE(same_stream(before, engine_state().random));
  // The replicates must be equal to the last bit, because the second run fits the same data from
  // the same starts.
  for (auto pick : {&vi::LintRunState::W_replicates, &vi::LintRunState::B_replicates,
                    &vi::LintRunState::CORF_replicates, &vi::LintRunState::HTMT_replicates})
    EXPECT_EQ(values((second.run.*pick).get()), values((first.run.*pick).get()));
  EXPECT_EQ(values(second.run.OPE_series), values(first.run.OPE_series));
  EXPECT_EQ(values(second.run.FIT_series), values(first.run.FIT_series));
}

// The draws are taken in sample order on the calling thread, so the series
// do not depend on the number of threads.
TEST(LintLoop, ThreadsGiveTheSeriesOfOneThread) {
  if (!engine_state().initialized) initialize_engine();
  const int threads[] = {1, 2, 3, 4, 8};
  std::vector<std::vector<double>> series[5];
  for (int k = 0; k < 5; ++k) {
    LintRun r(LintModel{}, 9);
    // Samples with a missing cell under moption 2, so the comparison across threads also covers
    // data that are not complete.
    r.in.moption = 2;
    elem(r.in.Z.get(), 4, 2) = -9999;
    const RandomState start = engine_state().random;
    vi::lint_setup_run(r.in, r.rec, r.run);
    // Set between set-up and loop, since the thread count belongs to the run state; this is why
    // the two steps are called one by one here.
    r.run.threads = threads[k];
    vi::lint_sample_loop(r.in, r.rec, r.run);
    // Rewinds the stream so that the next thread count meets the same draws. Without it the series
    // would differ for reasons unrelated to threads.
    engine_state().random = start;
    for (const DynArrayF64* s : {r.run.FIT_series.get(), r.run.SRMR_series.get(), r.run.OPE_series.get(),
                                 r.run.OPEs_series.get(), r.run.W_replicates.get(), r.run.C_replicates.get(),
                                 r.run.CORF_replicates.get(), r.run.HTMT_replicates.get()})
      series[k].push_back(values(s));
    // Guards against series that agree because no sample was run.
    EXPECT_FALSE(all_zero(r.run.B_replicates));
  }
  for (int k = 1; k < 5; ++k) EXPECT_EQ(series[k], series[0]) << threads[k] << " threads";
}

// ---- fresh processes ------------------------------------------------------------------

// Writes the records of one run with random starts and bootstrap samples
// when the driving test below asks for it.
TEST(LintFreshProcess, WritesItsRecords) {
  // In an ordinary run the variable is absent and the test skips itself; the driving test sets it
  // for its child processes.
  const char* path = std::getenv("VELMORA_LINT_RECORDS");
  if (path == nullptr) GTEST_SKIP() << "run by FreshProcessesGiveTheSameRecords";
  LintRun r(LintModel{}, 6);
  r.in.ini_flag = 1;
  r.go();
  std::ofstream out(path);
  // 17 significant digits identify a double uniquely, so equal text means equal numbers.
  out.precision(17);
  for (const DynArrayF64* a : {r.rec.ini.W, r.rec.ini.C, r.rec.ini.B, r.rec.ini.AVE, r.rec.ini.HTMT,
                               r.rec.ini.fsquared, r.rec.ini.VIFs, r.rec.ini.Z_imp, r.run.W_replicates.get(),
                               r.run.OPE_series.get(), r.run.HTMT_replicates.get()})
    for (const double v : values(a)) out << v << '\n';
  out << r.rec.ini.FIT << ' ' << r.rec.ini.iterations << '\n';
}

TEST(LintFreshProcess, FreshProcessesGiveTheSameRecords) {
  char self[4096] = {};
  // readlink writes no terminating zero. The cleared buffer and the length reduced by one make
  // sure that one follows the path.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string text[2];
  for (int k = 0; k < 2; ++k) {
    const std::string file = ::testing::TempDir() + "lint_records_" + std::to_string(k) + ".txt";
    // The assignment in front of the command sets the variable for the child alone, and the filter
    // limits the child to the writing test, so it does not start further processes.
    const std::string command = "VELMORA_LINT_RECORDS=" + file +
                                " '" + std::string(self) + "' --gtest_filter=LintFreshProcess.WritesItsRecords > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    text[k] = all.str();
    std::remove(file.c_str());
  }
  // A child that skipped its test would also exit with 0, and two empty texts would be equal; the
  // minimum length rules that out.
  EXPECT_GT(text[0].size(), 1000u);
  EXPECT_EQ(text[0], text[1]);
}

}  // namespace
